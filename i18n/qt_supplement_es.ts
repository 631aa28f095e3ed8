<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<!-- Qt's own texts its Spanish catalogue (qtbase_es) lacks: Qt 6 moved the
     file dialog's folder and drive types to a context of their own, which
     the catalogue does not have yet. Installed beside Qt's when Spanish is
     shown. -->
<context>
    <name>QAbstractFileIconProvider</name>
    <message>
        <source>Folder</source>
        <comment>All other platforms</comment>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Unidad</translation>
    </message>
</context>
</TS>
