<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="es">
<context>
    <name>main</name>
    <message>
        <source>Morv Editor — Biblioteca</source>
        <translation>Morv Editor — Library</translation>
    </message>
    <message>
        <source>(sin guardar)</source>
        <translation>(unsaved)</translation>
    </message>
</context>
<context>
    <name>UpdaterController</name>
    <message>
        <source>Buscar actualizaciones</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Versión instalada: %1</source>
        <translation>Installed version: %1</translation>
    </message>
    <message>
        <source>En Linux las actualizaciones llegan a través del gestor de paquetes del sistema.</source>
        <translation>On Linux, updates arrive through the system's package manager.</translation>
    </message>
    <message>
        <source>Buscando actualizaciones…</source>
        <translation>Checking for updates…</translation>
    </message>
    <message>
        <source>la respuesta es demasiado grande</source>
        <translation>the reply is too large</translation>
    </message>
    <message>
        <source>el servidor no respondió a tiempo</source>
        <translation>the server did not answer in time</translation>
    </message>
    <message>
        <source>No se pudo consultar el canal de actualizaciones: %1</source>
        <translation>The update feed could not be reached: %1</translation>
    </message>
    <message>
        <source>El canal de actualizaciones no es válido: %1</source>
        <translation>The update feed is not valid: %1</translation>
    </message>
    <message>
        <source>Hay una versión más reciente publicada: %1</source>
        <translation>A newer version has been published: %1</translation>
    </message>
    <message>
        <source>Ver la versión nueva</source>
        <translation>See the new version</translation>
    </message>
    <message>
        <source>Tienes la versión más reciente.</source>
        <translation>You have the latest version.</translation>
    </message>
</context>
<context>
    <name>CoreAudioManager</name>
    <message>
        <source>Entrada por defecto</source>
        <translation>Default input</translation>
    </message>
    <message>
        <source>Entrada por defecto (%1)</source>
        <translation>Default input (%1)</translation>
    </message>
    <message>
        <source>Salida por defecto</source>
        <translation>Default output</translation>
    </message>
    <message>
        <source>Salida por defecto (%1)</source>
        <translation>Default output (%1)</translation>
    </message>
    <message>
        <source>Canal %1</source>
        <translation>Channel %1</translation>
    </message>
</context>
</TS>
