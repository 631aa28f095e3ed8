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
    <message>
        <source>Efectos de pista</source>
        <translation>Track effects</translation>
    </message>
    <message>
        <source>Efecto master</source>
        <translation>Master effect</translation>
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
<context>
    <name>JobBusyBadge</name>
    <message>
        <source>%1 %2 %</source>
        <translation>%1 %2 %</translation>
    </message>
    <message>
        <source>Después: «%1»</source>
        <translation>Next: “%1”</translation>
    </message>
</context>
<context>
    <name>TrackModel</name>
    <message>
        <source>Eliminar clics (De-Clicker)</source>
        <translation>Remove clicks (De-Clicker)</translation>
    </message>
</context>
<context>
    <name>JobRunner</name>
    <message>
        <source>«%1» no puede empezar mientras se ejecuta «%2».</source>
        <translation>“%1” cannot start while “%2” is running.</translation>
    </message>
</context>
<context>
    <name>UndoManager</name>
    <message>
        <source>La pista %1 está ocupada: espera a que termine la operación en curso.</source>
        <translation>Track %1 is busy: wait for the running operation to finish.</translation>
    </message>
    <message>
        <source>Espera a que termine «%1».</source>
        <translation>Wait for “%1” to finish.</translation>
    </message>
    <message>
        <source>Dividir en %1 s</source>
        <translation>Split at %1 s</translation>
    </message>
    <message>
        <source>Eliminar región</source>
        <translation>Delete region</translation>
    </message>
    <message>
        <source>Borrar regiones</source>
        <translation>Delete regions</translation>
    </message>
    <message>
        <source>Eliminar clips (ripple)</source>
        <translation>Delete clips (ripple)</translation>
    </message>
    <message>
        <source>Eliminar clips</source>
        <translation>Delete clips</translation>
    </message>
    <message>
        <source>Mover clips</source>
        <translation>Move clips</translation>
    </message>
    <message>
        <source>Mover clips a otra pista</source>
        <translation>Move clips to another track</translation>
    </message>
    <message>
        <source>Recortar clip</source>
        <translation>Trim clip</translation>
    </message>
    <message>
        <source>Eliminar silencios</source>
        <translation>Remove gaps</translation>
    </message>
    <message>
        <source>Unir clips</source>
        <translation>Merge clips</translation>
    </message>
    <message>
        <source>Unir toda la pista</source>
        <translation>Merge whole track</translation>
    </message>
    <message>
        <source>Mover múltiples clips a otras pistas</source>
        <translation>Move multiple clips to other tracks</translation>
    </message>
    <message>
        <source>Mover múltiples clips</source>
        <translation>Move multiple clips</translation>
    </message>
    <message>
        <source>Eliminar múltiples clips (ripple)</source>
        <translation>Delete multiple clips (ripple)</translation>
    </message>
    <message>
        <source>Eliminar múltiples clips</source>
        <translation>Delete multiple clips</translation>
    </message>
    <message>
        <source>Pegar clips (ripple)</source>
        <translation>Paste clips (ripple)</translation>
    </message>
    <message>
        <source>Pegar clips</source>
        <translation>Paste clips</translation>
    </message>
    <message>
        <source>Copiar y pegar clips (ripple)</source>
        <translation>Copy and paste clips (ripple)</translation>
    </message>
    <message>
        <source>Copiar y pegar clips</source>
        <translation>Copy and paste clips</translation>
    </message>
    <message>
        <source>Copiar y pegar múltiples clips (ripple)</source>
        <translation>Copy and paste multiple clips (ripple)</translation>
    </message>
    <message>
        <source>Copiar y pegar múltiples clips</source>
        <translation>Copy and paste multiple clips</translation>
    </message>
    <message>
        <source>Pegar múltiples clips (ripple)</source>
        <translation>Paste multiple clips (ripple)</translation>
    </message>
    <message>
        <source>Pegar múltiples clips</source>
        <translation>Paste multiple clips</translation>
    </message>
    <message>
        <source>Pegar portapapeles (ripple)</source>
        <translation>Paste clipboard (ripple)</translation>
    </message>
    <message>
        <source>Pegar portapapeles</source>
        <translation>Paste clipboard</translation>
    </message>
    <message>
        <source>Pista %1</source>
        <translation>Track %1</translation>
    </message>
    <message>
        <source>Capítulo %1</source>
        <translation>Chapter %1</translation>
    </message>
    <message>
        <source>Añadir capítulo</source>
        <translation>Add chapter</translation>
    </message>
    <message>
        <source>Eliminar capítulo</source>
        <translation>Delete chapter</translation>
    </message>
    <message>
        <source>Mover capítulo</source>
        <translation>Move chapter</translation>
    </message>
    <message>
        <source>Renombrar capítulo</source>
        <translation>Rename chapter</translation>
    </message>
    <message>
        <source>Eliminar todos los capítulos</source>
        <translation>Delete all chapters</translation>
    </message>
    <message>
        <source>Renombrar pista</source>
        <translation>Rename track</translation>
    </message>
    <message>
        <source>Cambiar volumen</source>
        <translation>Change volume</translation>
    </message>
    <message>
        <source>Cambiar panorama</source>
        <translation>Change pan</translation>
    </message>
    <message>
        <source>Mover pista</source>
        <translation>Move track</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Solo</source>
        <translation>Solo</translation>
    </message>
    <message>
        <source>Armar</source>
        <translation>Arm</translation>
    </message>
    <message>
        <source>Añadir pista</source>
        <translation>Add track</translation>
    </message>
    <message>
        <source>Eliminar pista</source>
        <translation>Delete track</translation>
    </message>
    <message>
        <source>Cambiar fades</source>
        <translation>Change fades</translation>
    </message>
    <message>
        <source>Ganancia de clip</source>
        <translation>Clip gain</translation>
    </message>
    <message>
        <source>Añadir nodo de envolvente</source>
        <translation>Add envelope node</translation>
    </message>
    <message>
        <source>Eliminar nodo envolvente</source>
        <translation>Delete envelope node</translation>
    </message>
    <message>
        <source>Modificar envolvente</source>
        <translation>Modify envelope</translation>
    </message>
    <message>
        <source>Quitar automatización de volumen</source>
        <translation>Remove volume automation</translation>
    </message>
    <message>
        <source>Limpiar audio</source>
        <translation>Clear audio</translation>
    </message>
    <message>
        <source>Truncar silencio</source>
        <translation>Truncate silence</translation>
    </message>
    <message>
        <source>Noise Reduction</source>
        <translation>Noise Reduction</translation>
    </message>
    <message>
        <source>Normalizar pista</source>
        <translation>Normalize track</translation>
    </message>
    <message>
        <source>Nivelar pistas</source>
        <translation>Level tracks</translation>
    </message>
    <message>
        <source>Normalizar clip a pico</source>
        <translation>Normalize clip to peak</translation>
    </message>
    <message>
        <source>Normalizar pista a pico</source>
        <translation>Normalize track to peak</translation>
    </message>
    <message>
        <source>Normalización dinámica de clip</source>
        <translation>Dynamic clip normalization</translation>
    </message>
    <message>
        <source>Normalización dinámica</source>
        <translation>Dynamic normalization</translation>
    </message>
    <message>
        <source>Grabar toma</source>
        <translation>Record take</translation>
    </message>
    <message>
        <source>Importar audio</source>
        <translation>Import audio</translation>
    </message>
</context>
<context>
    <name>ChapterModel</name>
    <message>
        <source>Capítulo %1</source>
        <translation>Chapter %1</translation>
    </message>
</context>
<context>
    <name>ProjectIO</name>
    <message>
        <source>Abriendo proyecto… %1 %</source>
        <translation>Opening project… %1 %</translation>
    </message>
    <message>
        <source>Ya se está abriendo un proyecto</source>
        <translation>A project is already being opened</translation>
    </message>
    <message>
        <source>Ya se está guardando el proyecto</source>
        <translation>The project is already being saved</translation>
    </message>
    <message>
        <source>No se puede abrir el proyecto: hacen falta %1 libres en la carpeta temporal %2 y solo hay %3.</source>
        <translation>Cannot open the project: it needs %1 free in the temporary folder %2 and only %3 are free.</translation>
    </message>
    <message>
        <source>No se puede extraer el proyecto %1 en %2: hacen falta %3 libres y solo hay %4</source>
        <translation>Cannot extract the project %1 into %2: it needs %3 free and only %4 are free</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 kB</source>
        <translation>%1 kB</translation>
    </message>
    <message>
        <source>(sin guardar)</source>
        <translation>(unsaved)</translation>
    </message>
    <message>
        <source>TrackModel no disponible</source>
        <translation>TrackModel not available</translation>
    </message>
    <message>
        <source>No se indicó ruta de guardado</source>
        <translation>No save path specified</translation>
    </message>
    <message>
        <source>Fallo al abrir el archivo de guardado</source>
        <translation>Failed to open save file</translation>
    </message>
    <message>
        <source>No pude crear directorio temporal</source>
        <translation>Could not create temporary directory</translation>
    </message>
    <message>
        <source>No se pudo abrir el archivo de recuperación</source>
        <translation>Could not open recovery file</translation>
    </message>
    <message>
        <source>Error al copiar archivo de recuperación %1: %2</source>
        <translation>Error copying recovery file %1: %2</translation>
    </message>
    <message>
        <source>No se pudo abrir el archivo</source>
        <translation>Could not open file</translation>
    </message>
    <message>
        <source>Archivo inválido o corrupto</source>
        <translation>Invalid or corrupted file</translation>
    </message>
    <message>
        <source>JSON inválido: %1</source>
        <translation>Invalid JSON: %1</translation>
    </message>
    <message>
        <source>No se puede abrir ni crear un proyecto mientras se graba</source>
        <translation>Cannot open or create a project while recording</translation>
    </message>
    <message>
        <source>No se puede abrir el proyecto %1: %2</source>
        <translation>Cannot open the project %1: %2</translation>
    </message>
    <message>
        <source>%1 no es un archivo de proyecto</source>
        <translation>%1 is not a project file</translation>
    </message>
    <message>
        <source>No se pudo guardar el proyecto: %1</source>
        <translation>The project could not be saved: %1</translation>
    </message>
    <message>
        <source>No se pudo guardar el proyecto: no se pudo leer el archivo original de una fuente (%1)</source>
        <translation>The project could not be saved: the original file of a source could not be read (%1)</translation>
    </message>
    <message>
        <source>pista %1</source>
        <translation>track %1</translation>
    </message>
    <message>
        <source>«%1» (%2)</source>
        <translation>“%1” (%2)</translation>
    </message>
    <message>
        <source>No se pudo leer el audio de estas fuentes: %1. Sus clips se mantienen en silencio y al guardar se conservan los archivos originales sin cambios.</source>
        <translation>The audio of these sources could not be read: %1. Their clips are kept as silence, and saving keeps the original files unchanged.</translation>
    </message>
    <message>
        <source>No se puede crear la carpeta %1</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>No se puede abrir la carpeta %1: %2</source>
        <translation>Cannot open the folder %1: %2</translation>
    </message>
    <message>
        <source>El proyecto %1 está incompleto: el archivo termina antes de tiempo</source>
        <translation>The project %1 is incomplete: the file ends early</translation>
    </message>
    <message>
        <source>No se puede leer el proyecto %1: %2</source>
        <translation>Cannot read the project %1: %2</translation>
    </message>
    <message>
        <source>El proyecto %1 está dañado: una cabecera no es válida (posición %2)</source>
        <translation>The project %1 is damaged: a header is not valid (offset %2)</translation>
    </message>
    <message>
        <source>El proyecto %1 está dañado: la entrada %2 no tiene un tamaño válido</source>
        <translation>The project %1 is damaged: the entry %2 has no valid size</translation>
    </message>
    <message>
        <source>El proyecto %1 contiene una entrada con un nombre no permitido: %2</source>
        <translation>The project %1 holds an entry with a forbidden name: %2</translation>
    </message>
    <message>
        <source>El proyecto %1 contiene un enlace: %2</source>
        <translation>The project %1 holds a link: %2</translation>
    </message>
    <message>
        <source>El proyecto %1 contiene una entrada que no es un archivo: %2</source>
        <translation>The project %1 holds an entry that is not a file: %2</translation>
    </message>
    <message>
        <source>El proyecto %1 no es válido: project.json es demasiado grande (%2 bytes)</source>
        <translation>The project %1 is not valid: project.json is too large (%2 bytes)</translation>
    </message>
    <message>
        <source>No se puede crear el archivo %1: %2</source>
        <translation>Cannot create the file %1: %2</translation>
    </message>
    <message>
        <source>No se puede extraer %1 del proyecto: %2</source>
        <translation>Cannot extract %1 from the project: %2</translation>
    </message>
    <message>
        <source>%1 no es un proyecto: falta project.json</source>
        <translation>%1 is not a project: project.json is missing</translation>
    </message>
    <message>
        <source>El proyecto %1 no es válido: project.json está vacío</source>
        <translation>The project %1 is not valid: project.json is empty</translation>
    </message>
    <message>
        <source>No se pudo cambiar el título de %1: %2</source>
        <translation>The title of %1 could not be changed: %2</translation>
    </message>
    <message>
        <source>Abriendo proyecto…</source>
        <translation>Opening project…</translation>
    </message>
    <message>
        <source>Guardando proyecto…</source>
        <translation>Saving project…</translation>
    </message>
    <message>
        <source>Guardando copia de seguridad…</source>
        <translation>Saving backup…</translation>
    </message>
    <message>
        <source>Nuevo proyecto</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>Recuperando sesión…</source>
        <translation>Recovering session…</translation>
    </message>
</context>
<context>
    <name>ExportManager</name>
    <message>
        <source>Sin modelo de pistas</source>
        <translation>No track model</translation>
    </message>
    <message>
        <source>No hay pistas</source>
        <translation>No tracks</translation>
    </message>
    <message>
        <source>Ninguna pista contiene audio</source>
        <translation>No track contains audio</translation>
    </message>
    <message>
        <source>No se puede abrir el archivo para escribir: %1</source>
        <translation>Cannot open file for writing: %1</translation>
    </message>
    <message>
        <source>Error escribiendo el archivo WAV: %1</source>
        <translation>Error writing the WAV file: %1</translation>
    </message>
    <message>
        <source>El audio es demasiado largo para un archivo WAV (más de 4 GiB); elige otro formato.</source>
        <translation>The audio is too long for a WAV file (over 4 GiB); choose another format.</translation>
    </message>
    <message>
        <source>No se pudo crear el archivo M4A nativo (error: %1).</source>
        <translation>Could not create native M4A file (error: %1).</translation>
    </message>
    <message>
        <source>No se pudo configurar el formato del cliente en CoreAudio (error: %1).</source>
        <translation>Could not configure client format in CoreAudio (error: %1).</translation>
    </message>
    <message>
        <source>Error escribiendo datos de audio (error: %1).</source>
        <translation>Error writing audio data (error: %1).</translation>
    </message>
    <message>
        <source>Error al cerrar el archivo de audio (error: %1).</source>
        <translation>Error closing audio file (error: %1).</translation>
    </message>
    <message>
        <source>ffmpeg no encontrado. Instala ffmpeg o coloca el binario en la carpeta de la aplicación para exportar a %1.</source>
        <translation>ffmpeg not found. Install ffmpeg or place the binary in the application folder to export to %1.</translation>
    </message>
    <message>
        <source>Formato no soportado: %1</source>
        <translation>Unsupported format: %1</translation>
    </message>
    <message>
        <source>No se pudo iniciar ffmpeg: %1</source>
        <translation>Could not start ffmpeg: %1</translation>
    </message>
    <message>
        <source>Error escribiendo a ffmpeg: %1</source>
        <translation>Error writing to ffmpeg: %1</translation>
    </message>
    <message>
        <source>ffmpeg no terminó a tiempo</source>
        <translation>ffmpeg did not terminate in time</translation>
    </message>
    <message>
        <source>ffmpeg devolvió error:
%1</source>
        <translation>ffmpeg returned error:
%1</translation>
    </message>
    <message>
        <source>No se pudo mover el archivo exportado a su destino: %1</source>
        <translation>Could not move the exported file to its destination: %1</translation>
    </message>
    <message>
        <source>Ya hay una exportación en curso</source>
        <translation>An export is already running</translation>
    </message>
    <message>
        <source>Exportando episodio…</source>
        <translation>Exporting episode…</translation>
    </message>
</context>
<context>
    <name>AppMenuBar</name>
    <message>
        <source>&amp;Archivo</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Nuevo proyecto</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>Abrir proyecto…</source>
        <translation>Open project…</translation>
    </message>
    <message>
        <source>Recuperar sesión no guardada…</source>
        <translation>Recover unsaved session…</translation>
    </message>
    <message>
        <source>Guardar</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Guardar como…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Importar audio…</source>
        <translation>Import audio…</translation>
    </message>
    <message>
        <source>Exportar episodio…</source>
        <translation>Export episode…</translation>
    </message>
    <message>
        <source>Biblioteca de podcasts</source>
        <translation>Podcast library</translation>
    </message>
    <message>
        <source>Preferencias…</source>
        <translation>Preferences…</translation>
    </message>
    <message>
        <source>Atajos de teclado…</source>
        <translation>Keyboard shortcuts…</translation>
    </message>
    <message>
        <source>Salir</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>&amp;Editar</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>Deshacer</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Rehacer</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Copiar pistas / clips seleccionados</source>
        <translation>Copy selected tracks / clips</translation>
    </message>
    <message>
        <source>Pegar pistas / clips</source>
        <translation>Paste tracks / clips</translation>
    </message>
    <message>
        <source>Duplicar clips seleccionados</source>
        <translation>Duplicate selected clips</translation>
    </message>
    <message>
        <source>E&amp;fectos</source>
        <translation>E&amp;ffects</translation>
    </message>
    <message>
        <source>Utilidades</source>
        <translation>Utilities</translation>
    </message>
    <message>
        <source>Trim / Ganancia…</source>
        <translation>Trim / Gain…</translation>
    </message>
    <message>
        <source>Inversión de fase…</source>
        <translation>Phase invert…</translation>
    </message>
    <message>
        <source>Mono mixer…</source>
        <translation>Mono mixer…</translation>
    </message>
    <message>
        <source>Stereo widener…</source>
        <translation>Stereo widener…</translation>
    </message>
    <message>
        <source>Filtros</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>Filtro paso alto…</source>
        <translation>High-pass filter…</translation>
    </message>
    <message>
        <source>Filtro paso bajo…</source>
        <translation>Low-pass filter…</translation>
    </message>
    <message>
        <source>Filtro notch…</source>
        <translation>Notch filter…</translation>
    </message>
    <message>
        <source>Ecualizador…</source>
        <translation>Equalizer…</translation>
    </message>
    <message>
        <source>Reducción de ruido</source>
        <translation>Noise reduction</translation>
    </message>
    <message>
        <source>Noise Reduction (Spectral)…</source>
        <translation>Noise Reduction (Spectral)…</translation>
    </message>
    <message>
        <source>Deep Denoise (AI)…</source>
        <translation>Deep Denoise (AI)…</translation>
    </message>
    <message>
        <source>Puerta de ruido…</source>
        <translation>Noise gate…</translation>
    </message>
    <message>
        <source>De-esser…</source>
        <translation>De-esser…</translation>
    </message>
    <message>
        <source>Truncar silencio…</source>
        <translation>Truncate silence…</translation>
    </message>
    <message>
        <source>Dinámica</source>
        <translation>Dynamics</translation>
    </message>
    <message>
        <source>Compresor…</source>
        <translation>Compressor…</translation>
    </message>
    <message>
        <source>Expander…</source>
        <translation>Expander…</translation>
    </message>
    <message>
        <source>Limitador…</source>
        <translation>Limiter…</translation>
    </message>
    <message>
        <source>Automatización</source>
        <translation>Automation</translation>
    </message>
    <message>
        <source>Auto-gain…</source>
        <translation>Auto-gain…</translation>
    </message>
    <message>
        <source>Autoduck…</source>
        <translation>Autoduck…</translation>
    </message>
    <message>
        <source>He&amp;rramientas</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>Transcripción local (Whisper)…</source>
        <translation>Local transcription (Whisper)…</translation>
    </message>
    <message>
        <source>Transcribir pista seleccionada</source>
        <translation>Transcribe selected track</translation>
    </message>
    <message>
        <source>Auto-transcribir al mostrar manuscrito</source>
        <translation>Auto-transcribe when showing manuscript</translation>
    </message>
    <message>
        <source>Mostrar Manuscrito</source>
        <translation>Show Manuscript</translation>
    </message>
    <message>
        <source>Ocultar Manuscrito</source>
        <translation>Hide Manuscript</translation>
    </message>
    <message>
        <source>Capítulos</source>
        <translation>Chapters</translation>
    </message>
    <message>
        <source>Editor de capítulos…</source>
        <translation>Chapter editor…</translation>
    </message>
    <message>
        <source>Añadir capítulo en cursor</source>
        <translation>Add chapter at playhead</translation>
    </message>
    <message>
        <source>Eliminar todos los capítulos</source>
        <translation>Delete all chapters</translation>
    </message>
    <message>
        <source>Exportar capítulos JSON (Podcasting 2.0)</source>
        <translation>Export chapters JSON (Podcasting 2.0)</translation>
    </message>
    <message>
        <source>Ay&amp;uda</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Buscar actualizaciones…</source>
        <translation>Check for updates…</translation>
    </message>
    <message>
        <source>Acerca de Morv Editor…</source>
        <translation>About Morv Editor…</translation>
    </message>
</context>
<context>
    <name>HeaderBar</name>
    <message>
        <source>Limpiar pistas seleccionadas</source>
        <translation>Clean selected tracks</translation>
    </message>
    <message>
        <source>Limpiar Pista</source>
        <translation>Clean Track</translation>
    </message>
    <message>
        <source>Eliminar espacios en pistas seleccionadas</source>
        <translation>Remove gaps in selected tracks</translation>
    </message>
    <message>
        <source>Eliminar espacios en pista %1</source>
        <translation>Remove gaps in track %1</translation>
    </message>
    <message>
        <source>Eliminar espacios en todas las pistas</source>
        <translation>Remove gaps in all tracks</translation>
    </message>
    <message>
        <source>Deshacer: %1 (%2+Z)</source>
        <translation>Undo: %1 (%2+Z)</translation>
    </message>
    <message>
        <source>Nada que deshacer</source>
        <translation>Nothing to undo</translation>
    </message>
    <message>
        <source>Rehacer: %1 (%2+Shift+Z)</source>
        <translation>Redo: %1 (%2+Shift+Z)</translation>
    </message>
    <message>
        <source>Nada que rehacer</source>
        <translation>Nothing to redo</translation>
    </message>
    <message>
        <source>Insertar Pista (%1+Enter)</source>
        <translation>Insert Track (%1+Enter)</translation>
    </message>
    <message>
        <source>Nuevo Proyecto (%1+N)</source>
        <translation>New Project (%1+N)</translation>
    </message>
    <message>
        <source>Abrir Proyecto (%1+O)</source>
        <translation>Open Project (%1+O)</translation>
    </message>
    <message>
        <source>Guardar Proyecto (%1+S)</source>
        <translation>Save Project (%1+S)</translation>
    </message>
    <message>
        <source>Importar Audio</source>
        <translation>Import Audio</translation>
    </message>
    <message>
        <source>Exportar Audio</source>
        <translation>Export Audio</translation>
    </message>
    <message>
        <source>Publicar en MorvPod</source>
        <translation>Publish on MorvPod</translation>
    </message>
    <message>
        <source>Cortar</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>Copiar (%1+C)</source>
        <translation>Copy (%1+C)</translation>
    </message>
    <message>
        <source>Pegar (%1+V)</source>
        <translation>Paste (%1+V)</translation>
    </message>
    <message>
        <source>Split (S)</source>
        <translation>Split (S)</translation>
    </message>
    <message>
        <source>Zoom In (%1++)</source>
        <translation>Zoom In (%1++)</translation>
    </message>
    <message>
        <source>Zoom Out (%1+-)</source>
        <translation>Zoom Out (%1+-)</translation>
    </message>
    <message>
        <source>Ver todo el proyecto (%1+0)</source>
        <translation>Fit whole project (%1+0)</translation>
    </message>
    <message>
        <source>Ripple ON</source>
        <translation>Ripple ON</translation>
    </message>
    <message>
        <source>Ripple OFF</source>
        <translation>Ripple OFF</translation>
    </message>
</context>
<context>
    <name>OutputDeviceCombo</name>
    <message>
        <source>Dispositivo de salida</source>
        <translation>Output device</translation>
    </message>
</context>
<context>
    <name>RightSidePanel</name>
    <message>
        <source>Capítulos</source>
        <translation>Chapters</translation>
    </message>
    <message>
        <source>Exportar</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Editar Episodio</source>
        <translation>Edit Episode</translation>
    </message>
    <message>
        <source>Publicar en MorvPod</source>
        <translation>Publish on MorvPod</translation>
    </message>
    <message>
        <source>Cerrar pestaña actual</source>
        <translation>Close current tab</translation>
    </message>
</context>
<context>
    <name>ChapterEditor</name>
    <message>
        <source>Capítulos</source>
        <translation>Chapters</translation>
    </message>
    <message>
        <source>Añadir capítulo en cursor</source>
        <translation>Add chapter at playhead</translation>
    </message>
    <message>
        <source> capítulos</source>
        <translation> chapters</translation>
    </message>
    <message>
        <source>+ Añadir en cursor</source>
        <translation>+ Add at playhead</translation>
    </message>
    <message>
        <source>Imagen del capítulo</source>
        <translation>Chapter image</translation>
    </message>
    <message>
        <source>Imágenes (*.jpg *.jpeg *.png *.webp)</source>
        <translation>Images (*.jpg *.jpeg *.png *.webp)</translation>
    </message>
    <message>
        <source>Cambiar imagen del capítulo</source>
        <translation>Change chapter image</translation>
    </message>
    <message>
        <source>Link:</source>
        <translation>Link:</translation>
    </message>
    <message>
        <source>https://ejemplo.com (opcional)</source>
        <translation>https://example.com (optional)</translation>
    </message>
    <message>
        <source>Ir al capítulo</source>
        <translation>Go to chapter</translation>
    </message>
    <message>
        <source>Eliminar</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Eliminar todos</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>Exportar JSON</source>
        <translation>Export JSON</translation>
    </message>
</context>
<context>
    <name>ExportDialog</name>
    <message>
        <source>Exportar episodio</source>
        <translation>Export episode</translation>
    </message>
    <message>
        <source>Ya hay una exportación en curso</source>
        <translation>An export is already running</translation>
    </message>
    <message>
        <source>Frecuencia de muestreo: %1 Hz</source>
        <translation>Sample rate: %1 Hz</translation>
    </message>
    <message>
        <source>Profundidad WAV: %1 bits</source>
        <translation>WAV bit depth: %1 bits</translation>
    </message>
    <message>
        <source>Seleccionar portada</source>
        <translation>Select artwork</translation>
    </message>
    <message>
        <source>Imágenes (*.jpg *.jpeg *.png *.webp)</source>
        <translation>Images (*.jpg *.jpeg *.png *.webp)</translation>
    </message>
    <message>
        <source>Iniciando…</source>
        <translation>Starting…</translation>
    </message>
    <message>
        <source>Mezclando pistas…</source>
        <translation>Mixing tracks…</translation>
    </message>
    <message>
        <source>Procesando audio…</source>
        <translation>Processing audio…</translation>
    </message>
    <message>
        <source>Normalizando audio…</source>
        <translation>Normalizing audio…</translation>
    </message>
    <message>
        <source>Escribiendo archivo…</source>
        <translation>Writing file…</translation>
    </message>
    <message>
        <source>¡Exportación completada!</source>
        <translation>Export completed!</translation>
    </message>
    <message>
        <source>Error al exportar</source>
        <translation>Error exporting</translation>
    </message>
</context>
<context>
    <name>Library</name>
    <message>
        <source>Biblioteca de podcasts</source>
        <translation>Podcast library</translation>
    </message>
    <message>
        <source>Ir al editor</source>
        <translation>Go to editor</translation>
    </message>
    <message>
        <source>Recuperar sesión no guardada</source>
        <translation>Recover unsaved session</translation>
    </message>
    <message>
        <source>Ya existe un podcast con ese nombre.</source>
        <translation>A podcast with that name already exists.</translation>
    </message>
    <message>
        <source>No se pudo crear el podcast.</source>
        <translation>The podcast could not be created.</translation>
    </message>
    <message>
        <source>No hay ningún podcast abierto.</source>
        <translation>No podcast is open.</translation>
    </message>
    <message>
        <source>Ya existe un episodio con ese nombre.</source>
        <translation>An episode with that name already exists.</translation>
    </message>
    <message>
        <source>No se pudo crear el episodio.</source>
        <translation>The episode could not be created.</translation>
    </message>
    <message>
        <source>No hay ningún episodio elegido.</source>
        <translation>No episode is chosen.</translation>
    </message>
    <message>
        <source>No se pudo renombrar el episodio.</source>
        <translation>The episode could not be renamed.</translation>
    </message>
    <message>
        <source>Seleccionar portada</source>
        <translation>Select artwork</translation>
    </message>
    <message>
        <source>Imágenes (*.jpg *.jpeg *.png *.webp)</source>
        <translation>Images (*.jpg *.jpeg *.png *.webp)</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Online (MorvPod)</source>
        <translation>Online (MorvPod)</translation>
    </message>
    <message>
        <source>No has iniciado sesión en MorvPod. Conéctate para sincronizar y publicar episodios en tu instancia remota.</source>
        <translation>You are not logged in to MorvPod. Connect to sync and publish episodes to your remote instance.</translation>
    </message>
    <message>
        <source>Iniciar sesión</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>No se pudo copiar «%1» a la carpeta del podcast: la portada sigue como estaba.</source>
        <translation>“%1” could not be copied into the podcast's folder: the cover stays as it was.</translation>
    </message>
</context>
<context>
    <name>TranscriptionPanel</name>
    <message>
        <source>Manuscrito</source>
        <translation>Manuscript</translation>
    </message>
    <message>
        <source>- Pista %1</source>
        <translation>- Track %1</translation>
    </message>
    <message>
        <source>Buscar...</source>
        <translation>Search...</translation>
    </message>
    <message>
        <source>Copiar todo el texto</source>
        <translation>Copy all text</translation>
    </message>
    <message>
        <source>Cerrar Manuscrito (Ctrl+M)</source>
        <translation>Close Transcript (Ctrl+M)</translation>
    </message>
    <message>
        <source>Transcribiendo… %1%</source>
        <translation>Transcribing… %1%</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Sobrescribir transcripción</source>
        <translation>Overwrite transcript</translation>
    </message>
    <message>
        <source>Esta pista ya tiene una transcripción generada.</source>
        <translation>This track already has a generated transcript.</translation>
    </message>
    <message>
        <source>¿Deseas volver a transcribirla? Se eliminará la transcripción anterior permanentemente.</source>
        <translation>Do you want to re-transcribe it? The previous transcript will be permanently deleted.</translation>
    </message>
</context>
<context>
    <name>ChapterJsonDialog</name>
    <message>
        <source>Exportar capítulos JSON</source>
        <translation>Export chapters JSON</translation>
    </message>
    <message>
        <source>JSON (*.json)</source>
        <translation>JSON (*.json)</translation>
    </message>
    <message>
        <source>No se pudo escribir el archivo de capítulos:
%1</source>
        <translation>Could not write the chapters file:
%1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>Ruler</name>
    <message>
        <source>Selección</source>
        <translation>Selection</translation>
    </message>
    <message>
        <source>Añadir capítulo aquí</source>
        <translation>Add chapter here</translation>
    </message>
    <message>
        <source>Añadir capítulo en cursor</source>
        <translation>Add chapter at playhead</translation>
    </message>
    <message>
        <source>Editor de capítulos…</source>
        <translation>Chapter editor…</translation>
    </message>
</context>
<context>
    <name>TimelineView</name>
    <message>
        <source>No hay pistas.</source>
        <translation>No tracks.</translation>
    </message>
    <message>
        <source>Pulsa «+ Añadir pista» o arrastra un archivo de audio aquí.</source>
        <translation>Press “+ Add track” or drag an audio file here.</translation>
    </message>
</context>
<context>
    <name>TrackHeader</name>
    <message>
        <source>Canal %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>Canales %1/%2</source>
        <translation>Channels %1/%2</translation>
    </message>
    <message>
        <source> (copia)</source>
        <translation> (copy)</translation>
    </message>
    <message>
        <source>Nombre de la pista</source>
        <translation>Track name</translation>
    </message>
    <message>
        <source>Eliminar pista</source>
        <translation>Delete track</translation>
    </message>
    <message>
        <source>Desarmar (no grabar)</source>
        <translation>Disarm (don't record)</translation>
    </message>
    <message>
        <source>Armar para grabar</source>
        <translation>Arm for recording</translation>
    </message>
    <message>
        <source>Silenciar</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Solo</source>
        <translation>Solo</translation>
    </message>
    <message>
        <source>Efectos de pista</source>
        <translation>Track effects</translation>
    </message>
    <message>
        <source>Opciones de pista</source>
        <translation>Track options</translation>
    </message>
    <message>
        <source>Dispositivo de entrada</source>
        <translation>Input device</translation>
    </message>
    <message>
        <source>Estéreo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Modo: estéreo o mono (un solo canal del dispositivo)</source>
        <translation>Mode: stereo or mono (a single device channel)</translation>
    </message>
    <message>
        <source>Canal físico del dispositivo (mono)</source>
        <translation>Physical device channel (mono)</translation>
    </message>
    <message>
        <source>Par de canales del dispositivo (estéreo)</source>
        <translation>Device channel pair (stereo)</translation>
    </message>
    <message>
        <source>Añadir Pista</source>
        <translation>Add Track</translation>
    </message>
    <message>
        <source>Duplicar Pista</source>
        <translation>Duplicate Track</translation>
    </message>
    <message>
        <source>Eliminar Pista</source>
        <translation>Delete Track</translation>
    </message>
</context>
<context>
    <name>ClipArea</name>
    <message>
        <source>Lista para grabar — pulsa ● Grabar en la barra superior</source>
        <translation>Ready to record — press ● Record in the top bar</translation>
    </message>
    <message>
        <source>Sin audio — arma la pista (●) para poder grabar</source>
        <translation>No audio — arm the track (●) to record</translation>
    </message>
    <message>
        <source>Soltar para importar</source>
        <translation>Drop to import</translation>
    </message>
</context>
<context>
    <name>ClipItem</name>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
</context>
<context>
    <name>ClipDragGhost</name>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
</context>
<context>
    <name>ClipContextMenu</name>
    <message>
        <source>Seleccionar pista</source>
        <translation>Select track</translation>
    </message>
    <message>
        <source>Eliminar selección  (Supr)</source>
        <translation>Delete selection  (Del)</translation>
    </message>
    <message>
        <source>Quitar selección  (Esc)</source>
        <translation>Clear selection  (Esc)</translation>
    </message>
    <message>
        <source>Dividir clip en el cursor  (S)</source>
        <translation>Split clip at cursor  (S)</translation>
    </message>
    <message>
        <source>Quitar Fade In (%1 s)</source>
        <translation>Remove Fade In (%1 s)</translation>
    </message>
    <message>
        <source>Fade In (0.50 s)</source>
        <translation>Fade In (0.50 s)</translation>
    </message>
    <message>
        <source>Ajustar Fade In</source>
        <translation>Set Fade In</translation>
    </message>
    <message>
        <source>Personalizado...</source>
        <translation>Custom...</translation>
    </message>
    <message>
        <source>Quitar Fade Out (%1 s)</source>
        <translation>Remove Fade Out (%1 s)</translation>
    </message>
    <message>
        <source>Fade Out (0.50 s)</source>
        <translation>Fade Out (0.50 s)</translation>
    </message>
    <message>
        <source>Ajustar Fade Out</source>
        <translation>Set Fade Out</translation>
    </message>
    <message>
        <source>Quitar automatización de volumen</source>
        <translation>Remove volume automation</translation>
    </message>
    <message>
        <source>Borrar audio de esta pista</source>
        <translation>Clear this track's audio</translation>
    </message>
    <message>
        <source>Eliminar espacios de esta pista</source>
        <translation>Remove gaps in this track</translation>
    </message>
    <message>
        <source>Eliminar espacios de todas las pistas</source>
        <translation>Remove gaps in all tracks</translation>
    </message>
    <message>
        <source>Normalizar</source>
        <translation>Normalize</translation>
    </message>
    <message>
        <source>Clip dinámicamente (%1 LUFS)</source>
        <translation>Clip dynamically (%1 LUFS)</translation>
    </message>
    <message>
        <source>Clip a pico (-1.0 dB)</source>
        <translation>Clip to peak (-1.0 dB)</translation>
    </message>
    <message>
        <source>Pista dinámicamente (%1 LUFS)</source>
        <translation>Track dynamically (%1 LUFS)</translation>
    </message>
    <message>
        <source>Pista a pico (-1.0 dB)</source>
        <translation>Track to peak (-1.0 dB)</translation>
    </message>
    <message>
        <source>Autodetectar y eliminar zumbido (Hum)</source>
        <translation>Detect and remove hum</translation>
    </message>
    <message>
        <source>Eliminar clics (De-Clicker)...</source>
        <translation>Remove clicks (De-Clicker)...</translation>
    </message>
    <message>
        <source>Unir clips (mantener selección)</source>
        <translation>Merge clips (keep selection)</translation>
    </message>
    <message>
        <source>Unir clips (deseleccionar)</source>
        <translation>Merge clips (deselect)</translation>
    </message>
    <message>
        <source>Unir todos los clips de la pista</source>
        <translation>Merge all clips of the track</translation>
    </message>
    <message>
        <source>Mover pista arriba</source>
        <translation>Move track up</translation>
    </message>
    <message>
        <source>Mover pista abajo</source>
        <translation>Move track down</translation>
    </message>
    <message>
        <source>Zumbido detectado y atenuado a %1 Hz.</source>
        <translation>Hum detected and attenuated at %1 Hz.</translation>
    </message>
</context>
<context>
    <name>ClipFadeDialog</name>
    <message>
        <source>Ajustar Fade In</source>
        <translation>Set Fade In</translation>
    </message>
    <message>
        <source>Ajustar Fade Out</source>
        <translation>Set Fade Out</translation>
    </message>
    <message>
        <source>Duración del Fade In (segundos):</source>
        <translation>Fade In length (seconds):</translation>
    </message>
    <message>
        <source>Duración del Fade Out (segundos):</source>
        <translation>Fade Out length (seconds):</translation>
    </message>
    <message>
        <source>- 0.5s</source>
        <translation>- 0.5s</translation>
    </message>
    <message>
        <source>- 0.1s</source>
        <translation>- 0.1s</translation>
    </message>
    <message>
        <source>+ 0.1s</source>
        <translation>+ 0.1s</translation>
    </message>
    <message>
        <source>+ 0.5s</source>
        <translation>+ 0.5s</translation>
    </message>
</context>
<context>
    <name>ClipDeclickWindow</name>
    <message>
        <source>Eliminar clics (De-Clicker)</source>
        <translation>Remove clicks (De-Clicker)</translation>
    </message>
    <message>
        <source>De-Clicker Heurístico</source>
        <translation>Heuristic De-Clicker</translation>
    </message>
    <message>
        <source>Reconstruye picos y chasquidos usando interpolación spline cúbica de Hermite.</source>
        <translation>Rebuilds spikes and clicks using cubic Hermite spline interpolation.</translation>
    </message>
    <message>
        <source>Sensibilidad:</source>
        <translation>Sensitivity:</translation>
    </message>
    <message>
        <source>Baja</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Alta</source>
        <translation>High</translation>
    </message>
    <message>
        <source>Umbral (dB):</source>
        <translation>Threshold (dB):</translation>
    </message>
    <message>
        <source>Aplicar De-Clicker</source>
        <translation>Apply De-Clicker</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>De-Clicker completado: se repararon %1 clics en el rango seleccionado.</source>
        <translation>De-Clicker done: %1 clicks repaired in the selected range.</translation>
    </message>
</context>
<context>
    <name>TransportBar</name>
    <message>
        <source>Ir al inicio (Home)</source>
        <translation>Go to start (Home)</translation>
    </message>
    <message>
        <source>Pausar (Espacio)</source>
        <translation>Pause (Space)</translation>
    </message>
    <message>
        <source>Reproducir (Espacio)</source>
        <translation>Play (Space)</translation>
    </message>
    <message>
        <source>Detener</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Grabar (%1+R)</source>
        <translation>Record (%1+R)</translation>
    </message>
    <message>
        <source>Arma al menos una pista</source>
        <translation>Arm at least one track</translation>
    </message>
    <message>
        <source>Ir al final (End)</source>
        <translation>Go to end (End)</translation>
    </message>
    <message>
        <source>FX %1</source>
        <translation>FX %1</translation>
    </message>
    <message>
        <source>FX</source>
        <translation>FX</translation>
    </message>
    <message>
        <source>%1 efectos master activos — click para ver</source>
        <translation>%1 active master effects — click to view</translation>
    </message>
    <message>
        <source>Efectos master — click para abrir</source>
        <translation>Master effects — click to open</translation>
    </message>
    <message>
        <source>Trim / Ganancia…</source>
        <translation>Trim / Gain…</translation>
    </message>
    <message>
        <source>Filtro paso alto…</source>
        <translation>High-pass filter…</translation>
    </message>
    <message>
        <source>Filtro paso bajo…</source>
        <translation>Low-pass filter…</translation>
    </message>
    <message>
        <source>Ecualizador…</source>
        <translation>Equalizer…</translation>
    </message>
    <message>
        <source>Noise Reduction (Spectral)…</source>
        <translation>Noise Reduction (Spectral)…</translation>
    </message>
    <message>
        <source>Deep Denoise…</source>
        <translation>Deep Denoise…</translation>
    </message>
    <message>
        <source>De-esser…</source>
        <translation>De-esser…</translation>
    </message>
    <message>
        <source>Puerta de ruido…</source>
        <translation>Noise gate…</translation>
    </message>
    <message>
        <source>Compresor…</source>
        <translation>Compressor…</translation>
    </message>
    <message>
        <source>Limitador…</source>
        <translation>Limiter…</translation>
    </message>
    <message>
        <source>Auto-gain…</source>
        <translation>Auto-gain…</translation>
    </message>
    <message>
        <source>Auto-duck…</source>
        <translation>Auto-duck…</translation>
    </message>
</context>
<context>
    <name>SpeedSelector</name>
    <message>
        <source>Velocidad: click para cambiar, doble-click para 1x</source>
        <translation>Speed: click to change, double-click for 1x</translation>
    </message>
</context>
<context>
    <name>AutoDuckPanel</name>
    <message>
        <source>💡 Asigna pistas manualmente o usa Auto-detectar.</source>
        <translation>💡 Assign tracks manually or use Auto-detect.</translation>
    </message>
    <message>
        <source>VOZ (Control)</source>
        <translation>VOICE (Control)</translation>
    </message>
    <message>
        <source>MÚSICA (Objetivo)</source>
        <translation>MUSIC (Target)</translation>
    </message>
</context>
<context>
    <name>DeepDenoisePanel</name>
    <message>
        <source>✓ Modelo IA cargado y listo.</source>
        <translation>✓ AI model loaded and ready.</translation>
    </message>
    <message>
        <source>Descargando modelo: %1%</source>
        <translation>Downloading model: %1%</translation>
    </message>
    <message>
        <source>⚠ Faltan los pesos del modelo (~20MB).</source>
        <translation>⚠ Missing model weights (~20MB).</translation>
    </message>
    <message>
        <source>Descargar</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Reducción (dB)</source>
        <translation>Reduction (dB)</translation>
    </message>
</context>
<context>
    <name>EqualizerPanel</name>
    <message>
        <source>Ecualizador</source>
        <translation>Equalizer</translation>
    </message>
</context>
<context>
    <name>FxWindows</name>
    <message>
        <source>Trim / Ganancia</source>
        <translation>Trim / Gain</translation>
    </message>
    <message>
        <source>Mono Mixer</source>
        <translation>Mono Mixer</translation>
    </message>
    <message>
        <source>Stereo Widener</source>
        <translation>Stereo Widener</translation>
    </message>
    <message>
        <source>Filtro Paso Bajo</source>
        <translation>Low Pass Filter</translation>
    </message>
    <message>
        <source>Filtro Notch</source>
        <translation>Notch Filter</translation>
    </message>
    <message>
        <source>De-esser</source>
        <translation>De-esser</translation>
    </message>
    <message>
        <source>Expander</source>
        <translation>Expander</translation>
    </message>
    <message>
        <source>Auto-Gain</source>
        <translation>Auto-Gain</translation>
    </message>
    <message>
        <source>Filtro Paso Alto</source>
        <translation>High Pass Filter</translation>
    </message>
    <message>
        <source>Puerta de Ruido</source>
        <translation>Noise Gate</translation>
    </message>
    <message>
        <source>Autoduck</source>
        <translation>Autoduck</translation>
    </message>
    <message>
        <source>Ecualizador</source>
        <translation>Equalizer</translation>
    </message>
    <message>
        <source>Inversión de Fase</source>
        <translation>Phase Invert</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>⟁ L Invertido</source>
        <translation>⟁ L Inverted</translation>
    </message>
    <message>
        <source>⟁ R Invertido</source>
        <translation>⟁ R Inverted</translation>
    </message>
    <message>
        <source>L Normal</source>
        <translation>L Normal</translation>
    </message>
    <message>
        <source>R Normal</source>
        <translation>R Normal</translation>
    </message>
    <message>
        <source>Invierte la polaridad de los canales seleccionados. Útil para corregir problemas de fase en grabaciones multi-micrófono.</source>
        <translation>Inverts the polarity of selected channels. Useful for correcting phase issues in multi-mic recordings.</translation>
    </message>
    <message>
        <source>Limitador Master</source>
        <translation>Master Limiter</translation>
    </message>
    <message>
        <source>Compresor</source>
        <translation>Compressor</translation>
    </message>
    <message>
        <source>Deep Denoise</source>
        <translation>Deep Denoise</translation>
    </message>
    <message>
        <source>Truncar silencio</source>
        <translation>Truncate silence</translation>
    </message>
    <message>
        <source>%1 regiones de silencio procesadas.</source>
        <translation>%1 silence regions processed.</translation>
    </message>
    <message>
        <source>Pista objetivo:</source>
        <translation>Target track:</translation>
    </message>
    <message>
        <source>Todas las pistas</source>
        <translation>All tracks</translation>
    </message>
    <message>
        <source>Pista %1: %2</source>
        <translation>Track %1: %2</translation>
    </message>
    <message>
        <source>Sin nombre</source>
        <translation>Untitled</translation>
    </message>
</context>
<context>
    <name>NoiseGatePanel</name>
    <message>
        <source>Puerta de Ruido</source>
        <translation>Noise Gate</translation>
    </message>
    <message>
        <source>CERRADO</source>
        <translation>CLOSED</translation>
    </message>
    <message>
        <source>ABIERTO</source>
        <translation>OPEN</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>NoiseReductionWindow</name>
    <message>
        <source>Noise Reduction</source>
        <translation>Noise Reduction</translation>
    </message>
    <message>
        <source>Perfil capturado.</source>
        <translation>Profile captured.</translation>
    </message>
    <message>
        <source>Error al capturar.</source>
        <translation>Error capturing.</translation>
    </message>
    <message>
        <source>Efecto aplicado correctamente.</source>
        <translation>Effect applied successfully.</translation>
    </message>
    <message>
        <source>Error al aplicar.</source>
        <translation>Error applying.</translation>
    </message>
    <message>
        <source>Tiempo Real</source>
        <translation>Real-Time</translation>
    </message>
    <message>
        <source>Avanzado</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>Smoothing: valores altos = más suave. Bajos = más agresivo.</source>
        <translation>Smoothing: high values = smoother. Low = more aggressive.</translation>
    </message>
    <message>
        <source>Sin perfil capturado</source>
        <translation>No profile captured</translation>
    </message>
    <message>
        <source>Paso 1: Capturar perfil de ruido</source>
        <translation>Step 1: Capture noise profile</translation>
    </message>
    <message>
        <source>Pista:</source>
        <translation>Track:</translation>
    </message>
    <message>
        <source>Pista %1</source>
        <translation>Track %1</translation>
    </message>
    <message>
        <source>Clip:</source>
        <translation>Clip:</translation>
    </message>
    <message>
        <source>Rango (s):</source>
        <translation>Range (s):</translation>
    </message>
    <message>
        <source>Capturar</source>
        <translation>Get noise profile</translation>
    </message>
    <message>
        <source>Paso 2: Parámetros y Aplicación</source>
        <translation>Step 2: Parameters and Application</translation>
    </message>
    <message>
        <source>Sensibilidad</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>Aplicar Noise Reduction</source>
        <translation>Apply Noise Reduction</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Reducción</source>
        <translation>Reduction</translation>
    </message>
</context>
<context>
    <name>TrackFxDialog</name>
    <message>
        <source>FX: Pista %1</source>
        <translation>FX: Track %1</translation>
    </message>
    <message>
        <source>Efectos</source>
        <translation>Effects</translation>
    </message>
    <message>
        <source>Guardar</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Cargar</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>Selecciona un efecto de la lista para ver sus parámetros.</source>
        <translation>Select an effect from the list to view its parameters.</translation>
    </message>
    <message>
        <source>💡 Asigna pistas manualmente o usa Auto-detectar (voz=siguiente pista, música=esta pista).</source>
        <translation>💡 Assign tracks manually or use Auto-detect (voice=next track, music=this track).</translation>
    </message>
    <message>
        <source>Compresor</source>
        <translation>Compressor</translation>
    </message>
    <message>
        <source>Reductor de Ruido</source>
        <translation>Noise Reduction</translation>
    </message>
    <message>
        <source>Utiliza el botón 'Capturar' en el menú principal para crear el perfil de ruido inicial.</source>
        <translation>Use the 'Capture' button in the main menu to create the initial noise profile.</translation>
    </message>
    <message>
        <source>Guardar preset</source>
        <translation>Save preset</translation>
    </message>
    <message>
        <source>Nombre del preset:</source>
        <translation>Preset name:</translation>
    </message>
    <message>
        <source>Mi preset</source>
        <translation>My preset</translation>
    </message>
    <message>
        <source>Cargar preset</source>
        <translation>Load preset</translation>
    </message>
    <message>
        <source>No hay presets guardados.</source>
        <translation>No saved presets.</translation>
    </message>
    <message>
        <source>Selecciona un preset:</source>
        <translation>Select a preset:</translation>
    </message>
    <message>
        <source>Reducción</source>
        <translation>Reduction</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TrackSelector</name>
    <message>
        <source>— Ninguna —</source>
        <translation>— None —</translation>
    </message>
    <message>
        <source>Sin nombre</source>
        <translation>Untitled</translation>
    </message>
</context>
<context>
    <name>TruncateSilencePanel</name>
    <message>
        <source>Truncar silencio</source>
        <translation>Truncate silence</translation>
    </message>
    <message>
        <source>⚠  Elimina silencios del clip. Configura y pulsa Procesar.</source>
        <translation>⚠  Removes silences from the clip. Configure and press Process.</translation>
    </message>
    <message>
        <source>Procesar</source>
        <translation>Process</translation>
    </message>
</context>
<context>
    <name>EffectWindowPlaceholder</name>
    <message>
        <source>Pista %1</source>
        <translation>Track %1</translation>
    </message>
    <message>
        <source>Cadena master</source>
        <translation>Master chain</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>MainFlows</name>
    <message>
        <source>No se puede abrir ni crear un proyecto mientras se graba</source>
        <translation>A project cannot be opened or created while recording</translation>
    </message>
    <message>
        <source>No se puede guardar mientras se graba</source>
        <translation>The project cannot be saved while recording</translation>
    </message>
    <message>
        <source>Abrir proyecto</source>
        <translation>Open project</translation>
    </message>
    <message>
        <source>Proyectos Morv (*.morvproj)</source>
        <translation>Morv projects (*.morvproj)</translation>
    </message>
    <message>
        <source>Guardar proyecto como</source>
        <translation>Save project as</translation>
    </message>
    <message>
        <source>Importar audio</source>
        <translation>Import audio</translation>
    </message>
    <message>
        <source>Audio (*.wav *.mp3 *.flac *.ogg *.opus *.m4a *.aac);;Todos los archivos (*)</source>
        <translation>Audio (*.wav *.mp3 *.flac *.ogg *.opus *.m4a *.aac);;All files (*)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Información</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>CloseConfirmDialog</name>
    <message>
        <source>Guardar cambios</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>El proyecto tiene cambios sin guardar.
¿Deseas guardar antes de salir?</source>
        <translation>The project has unsaved changes.
Do you want to save before quitting?</translation>
    </message>
    <message>
        <source>Guardar</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Descartar</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DiscardConfirmDialog</name>
    <message>
        <source>Cambios sin guardar</source>
        <translation>Unsaved changes</translation>
    </message>
    <message>
        <source>El proyecto tiene cambios sin guardar. ¿Qué hacemos?</source>
        <translation>The project has unsaved changes. What shall we do?</translation>
    </message>
</context>
<context>
    <name>DeleteConfirmDialog</name>
    <message>
        <source>Eliminar pistas</source>
        <translation>Delete tracks</translation>
    </message>
    <message>
        <source>Eliminar pista</source>
        <translation>Delete track</translation>
    </message>
    <message>
        <source>¿Eliminar las pistas seleccionadas y todo su audio?</source>
        <translation>Delete the selected tracks and all their audio?</translation>
    </message>
    <message>
        <source>¿Eliminar la pista y todo su audio?</source>
        <translation>Delete the track and all its audio?</translation>
    </message>
</context>
<context>
    <name>RecoveryDialog</name>
    <message>
        <source>Recuperar grabación</source>
        <translation>Recover recording</translation>
    </message>
    <message>
        <source>Se ha detectado una sesión de grabación no guardada de un cierre inesperado anterior.
¿Deseas recuperarla?</source>
        <translation>An unsaved recording session from an earlier unexpected shutdown was found.
Do you want to recover it?</translation>
    </message>
    <message>
        <source>Recuperar</source>
        <translation>Recover</translation>
    </message>
    <message>
        <source>No ahora</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>Descartar copia</source>
        <translation>Discard backup</translation>
    </message>
</context>
<context>
    <name>MessageWindow</name>
    <message>
        <source>Aceptar</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>TagLib (capítulos MP3)</source>
        <translation>TagLib (MP3 chapters)</translation>
    </message>
    <message>
        <source>Whisper (transcripción)</source>
        <translation>Whisper (transcription)</translation>
    </message>
    <message>
        <source>MorvPod (biblioteca online)</source>
        <translation>MorvPod (online library)</translation>
    </message>
    <message>
        <source>Acerca de Morv Editor</source>
        <translation>About Morv Editor</translation>
    </message>
    <message>
        <source>Versión %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Editor de podcast multipista</source>
        <translation>Multitrack podcast editor</translation>
    </message>
    <message>
        <source>Opciones de compilación</source>
        <translation>Build options</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ShortcutsDialog</name>
    <message>
        <source>Transporte</source>
        <translation>Transport</translation>
    </message>
    <message>
        <source>Espacio</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Reproducir / Pausar</source>
        <translation>Play / Pause</translation>
    </message>
    <message>
        <source>Grabar / Detener grabación</source>
        <translation>Record / Stop recording</translation>
    </message>
    <message>
        <source>Inicio</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Ir al inicio</source>
        <translation>Go to start</translation>
    </message>
    <message>
        <source>Fin</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Ir al final</source>
        <translation>Go to end</translation>
    </message>
    <message>
        <source>Izquierda / Derecha</source>
        <translation>Left / Right</translation>
    </message>
    <message>
        <source>Mover cursor ±1 s</source>
        <translation>Move cursor ±1 s</translation>
    </message>
    <message>
        <source>Shift+Izquierda / Derecha</source>
        <translation>Shift+Left / Right</translation>
    </message>
    <message>
        <source>Mover cursor ±5 s</source>
        <translation>Move cursor ±5 s</translation>
    </message>
    <message>
        <source>Alt+Izquierda / Derecha</source>
        <translation>Alt+Left / Right</translation>
    </message>
    <message>
        <source>Mover cursor ±0.1 s</source>
        <translation>Move cursor ±0.1 s</translation>
    </message>
    <message>
        <source>Edición</source>
        <translation>Editing</translation>
    </message>
    <message>
        <source>Dividir clip en el cursor</source>
        <translation>Split clip at cursor</translation>
    </message>
    <message>
        <source>Supr / ⌫</source>
        <translation>Del / ⌫</translation>
    </message>
    <message>
        <source>Eliminar selección</source>
        <translation>Delete selection</translation>
    </message>
    <message>
        <source>Quitar selección</source>
        <translation>Clear selection</translation>
    </message>
    <message>
        <source>Seleccionar todas las pistas</source>
        <translation>Select all tracks</translation>
    </message>
    <message>
        <source>Deshacer</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Rehacer</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Copiar clips seleccionados</source>
        <translation>Copy selected clips</translation>
    </message>
    <message>
        <source>Cortar clips seleccionados</source>
        <translation>Cut selected clips</translation>
    </message>
    <message>
        <source>Pegar clips</source>
        <translation>Paste clips</translation>
    </message>
    <message>
        <source>Duplicar clips seleccionados</source>
        <translation>Duplicate selected clips</translation>
    </message>
    <message>
        <source>Unir clips seleccionados de la pista</source>
        <translation>Join the track&apos;s selected clips</translation>
    </message>
    <message>
        <source>Unir todos los clips de la pista</source>
        <translation>Join all clips of the track</translation>
    </message>
    <message>
        <source>Normalización dinámica de la pista seleccionada (o todas)</source>
        <translation>Dynamic normalization of the selected track (or all)</translation>
    </message>
    <message>
        <source>Añadir marcador de capítulo en el cursor</source>
        <translation>Add chapter marker at cursor</translation>
    </message>
    <message>
        <source>Proyecto</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>Nuevo proyecto</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>Abrir proyecto</source>
        <translation>Open project</translation>
    </message>
    <message>
        <source>Guardar proyecto</source>
        <translation>Save project</translation>
    </message>
    <message>
        <source>Guardar como…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Añadir pista</source>
        <translation>Add track</translation>
    </message>
    <message>
        <source>Salir</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Vista</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Ajustar zoom al contenido</source>
        <translation>Zoom to fit content</translation>
    </message>
    <message>
        <source>Ctrl+Rueda</source>
        <translation>Ctrl+Wheel</translation>
    </message>
    <message>
        <source>Zoom centrado en el cursor</source>
        <translation>Zoom centred on the cursor</translation>
    </message>
    <message>
        <source>Timeline / Ratón</source>
        <translation>Timeline / Mouse</translation>
    </message>
    <message>
        <source>Añadir nodo de envolvente en clip</source>
        <translation>Add envelope node on clip</translation>
    </message>
    <message>
        <source>Alt+Click nodo</source>
        <translation>Alt+Click node</translation>
    </message>
    <message>
        <source>Eliminar nodo de envolvente</source>
        <translation>Delete envelope node</translation>
    </message>
    <message>
        <source>Shift+Arrastre</source>
        <translation>Shift+Drag</translation>
    </message>
    <message>
        <source>Seleccionar región en pista</source>
        <translation>Select region on track</translation>
    </message>
    <message>
        <source>Atajos de teclado</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Preferencias</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>IDIOMA / LANGUAGE</source>
        <translation>IDIOMA / LANGUAGE</translation>
    </message>
    <message>
        <source>Idioma de la aplicación:</source>
        <translation>Application language:</translation>
    </message>
    <message>
        <source>Automático (según el sistema)</source>
        <translation>Automatic (system)</translation>
    </message>
    <message>
        <source>NORMALIZACIÓN DINÁMICA</source>
        <translation>DYNAMIC NORMALIZATION</translation>
    </message>
    <message>
        <source>Normalización automática y dinámica</source>
        <translation>Automatic dynamic normalization</translation>
    </message>
    <message>
        <source>Analiza LUFS por clip (EBU R128) al parar la grabación y ajusta cada clip al nivel objetivo. Incluye limitador de picos (-1 dBTP) para evitar saturación.</source>
        <translation>Measures each clip&apos;s LUFS (EBU R128) when recording stops and brings every clip to the target level. Includes a peak limiter (-1 dBTP) to avoid clipping.</translation>
    </message>
    <message>
        <source>EDICIÓN</source>
        <translation>EDITING</translation>
    </message>
    <message>
        <source>Modo ripple por defecto (imán activado al iniciar)</source>
        <translation>Ripple mode by default (magnet on at start)</translation>
    </message>
    <message>
        <source>Devolver el cursor a la posición de inicio al detener la reproducción</source>
        <translation>Return the cursor to the start position when playback stops</translation>
    </message>
    <message>
        <source>EXPORTACIÓN / PROYECTO</source>
        <translation>EXPORT / PROJECT</translation>
    </message>
    <message>
        <source>Sample rate:</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>48000 Hz (recomendado)</source>
        <translation>48000 Hz (recommended)</translation>
    </message>
    <message>
        <source>44100 Hz (CD)</source>
        <translation>44100 Hz (CD)</translation>
    </message>
    <message>
        <source>Bit depth (WAV):</source>
        <translation>Bit depth (WAV):</translation>
    </message>
    <message>
        <source>16 bits (PCM)</source>
        <translation>16 bits (PCM)</translation>
    </message>
    <message>
        <source>24 bits (PCM)</source>
        <translation>24 bits (PCM)</translation>
    </message>
    <message>
        <source>32 bits (float)</source>
        <translation>32 bits (float)</translation>
    </message>
    <message>
        <source>Carpeta de proyectos:</source>
        <translation>Projects folder:</translation>
    </message>
    <message>
        <source>(usa %1)</source>
        <translation>(uses %1)</translation>
    </message>
    <message>
        <source>Elegir…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Quitar</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Carpeta por defecto para proyectos</source>
        <translation>Default folder for projects</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ChapterMarkers</name>
    <message>
        <source>Renombrar capítulo</source>
        <translation>Rename chapter</translation>
    </message>
    <message>
        <source>Ir al capítulo</source>
        <translation>Go to chapter</translation>
    </message>
    <message>
        <source>Eliminar capítulo</source>
        <translation>Delete chapter</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Guardar</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>OnlineLibrary</name>
    <message>
        <source>%1 resultados</source>
        <translation>%1 results</translation>
    </message>
    <message>
        <source>Abrir episodio en el navegador</source>
        <translation>Open episode in browser</translation>
    </message>
    <message>
        <source>Anterior</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Buscar episodios…</source>
        <translation>Search episodes…</translation>
    </message>
    <message>
        <source>Cerrar sesión</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Conectar con MorvPod</source>
        <translation>Connect to MorvPod</translation>
    </message>
    <message>
        <source>Contraseña</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Editar episodio en MorvPod</source>
        <translation>Edit episode in MorvPod</translation>
    </message>
    <message>
        <source>Editar</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Este podcast no tiene episodios todavía.</source>
        <translation>This podcast does not have episodes yet.</translation>
    </message>
    <message>
        <source>Inicia sesión en tu instancia para publicar episodios.</source>
        <translation>Log in to your instance to publish episodes.</translation>
    </message>
    <message>
        <source>Inicia sesión para sincronizar y publicar episodios en tu instancia remota.</source>
        <translation>Log in to sync and publish episodes to your remote instance.</translation>
    </message>
    <message>
        <source>Iniciar sesión</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>No has iniciado sesión en MorvPod</source>
        <translation>You are not logged in to MorvPod</translation>
    </message>
    <message>
        <source>No tienes podcasts en esta instancia.
Crea uno desde el panel web de MorvPod.</source>
        <translation>You have no podcasts in this instance.
Create one from the MorvPod web panel.</translation>
    </message>
    <message>
        <source>Podcasts en MorvPod</source>
        <translation>Podcasts on MorvPod</translation>
    </message>
    <message>
        <source>Página %1 de %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>Refrescar</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Siguiente</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Sin resultados para «%1».</source>
        <translation>No results for «%1».</translation>
    </message>
    <message>
        <source>URL de la plataforma</source>
        <translation>Platform URL</translation>
    </message>
    <message>
        <source>Usuario o email</source>
        <translation>Username or email</translation>
    </message>
    <message>
        <source>Ver</source>
        <translation>View</translation>
    </message>
    <message>
        <source>borrador</source>
        <translation>draft</translation>
    </message>
    <message>
        <source>tu_usuario</source>
        <translation>your_username</translation>
    </message>
    <message>
        <source>← Volver</source>
        <translation>← Back</translation>
    </message>
    <message>
        <source>Podcasts</source>
        <translation>Podcasts</translation>
    </message>
</context>
<context>
    <name>PublishWindow</name>
    <message>
        <source>%1 capítulos (con imágenes locales se suben al servidor)</source>
        <translation>%1 chapters (local images will be uploaded to server)</translation>
    </message>
    <message>
        <source>Adjuntar transcripción…</source>
        <translation>Attach transcript…</translation>
    </message>
    <message>
        <source>Adjuntos detectados</source>
        <translation>Detected attachments</translation>
    </message>
    <message>
        <source>Asigna una portada exclusiva para este episodio. Si no seleccionas ninguna, se usará la portada por defecto del podcast o las portadas de los capítulos.</source>
        <translation>Assign an exclusive cover for this episode. If none is selected, the default podcast cover or chapter covers will be used.</translation>
    </message>
    <message>
        <source>Autor / podcaster</source>
        <translation>Author / podcaster</translation>
    </message>
    <message>
        <source>Bonus (Extra)</source>
        <translation>Bonus (Extra)</translation>
    </message>
    <message>
        <source>Cambiar portada…</source>
        <translation>Change cover…</translation>
    </message>
    <message>
        <source>Cambiar transcripción…</source>
        <translation>Change transcript…</translation>
    </message>
    <message>
        <source>Cambiar…</source>
        <translation>Change…</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Conecta con MorvPod para publicar</source>
        <translation>Connect to MorvPod to publish</translation>
    </message>
    <message>
        <source>Contraseña</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Descripción / notas</source>
        <translation>Description / notes</translation>
    </message>
    <message>
        <source>Disponible en: %1</source>
        <translation>Available at: %1</translation>
    </message>
    <message>
        <source>Episodio publicado.</source>
        <translation>Episode published.</translation>
    </message>
    <message>
        <source>Episodio</source>
        <translation>Episode</translation>
    </message>
    <message>
        <source>Error al publicar</source>
        <translation>Error publishing</translation>
    </message>
    <message>
        <source>Exportando MP3 con capítulos…</source>
        <translation>Exporting MP3 with chapters…</translation>
    </message>
    <message>
        <source>Falta el título del episodio.</source>
        <translation>Episode title is missing.</translation>
    </message>
    <message>
        <source>Fecha y hora</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>Full (Completo)</source>
        <translation>Full</translation>
    </message>
    <message>
        <source>Imágenes (*.jpg *.jpeg *.png *.webp)</source>
        <translation>Images (*.jpg *.jpeg *.png *.webp)</translation>
    </message>
    <message>
        <source>Iniciar sesión</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>No se pudo exportar: %1</source>
        <translation>Could not export: %1</translation>
    </message>
    <message>
        <source>Podcast destino</source>
        <translation>Target podcast</translation>
    </message>
    <message>
        <source>Por defecto
del podcast</source>
        <translation>Default
podcast cover</translation>
    </message>
    <message>
        <source>Portada del episodio (opcional)</source>
        <translation>Episode cover (optional)</translation>
    </message>
    <message>
        <source>Programar publicación</source>
        <translation>Schedule publication</translation>
    </message>
    <message>
        <source>Publicado correctamente</source>
        <translation>Published successfully</translation>
    </message>
    <message>
        <source>Publicando episodio…</source>
        <translation>Publishing episode…</translation>
    </message>
    <message>
        <source>Publicar</source>
        <translation>Publish</translation>
    </message>
    <message>
        <source>Quitar</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Selecciona un podcast destino primero.</source>
        <translation>Select a target podcast first.</translation>
    </message>
    <message>
        <source>Seleccionar podcast</source>
        <translation>Select podcast</translation>
    </message>
    <message>
        <source>Seleccionar portada del episodio</source>
        <translation>Select episode cover</translation>
    </message>
    <message>
        <source>Seleccionar portada…</source>
        <translation>Select cover…</translation>
    </message>
    <message>
        <source>Seleccionar transcripción</source>
        <translation>Select transcript</translation>
    </message>
    <message>
        <source>Sin capítulos</source>
        <translation>No chapters</translation>
    </message>
    <message>
        <source>Sin transcripción</source>
        <translation>No transcript</translation>
    </message>
    <message>
        <source>Subiendo a MorvPod…</source>
        <translation>Uploading to MorvPod…</translation>
    </message>
    <message>
        <source>Subtítulos (*.srt *.vtt)</source>
        <translation>Subtitles (*.srt *.vtt)</translation>
    </message>
    <message>
        <source>Temporada</source>
        <translation>Season</translation>
    </message>
    <message>
        <source>Tipo de episodio</source>
        <translation>Episode type</translation>
    </message>
    <message>
        <source>Trailer</source>
        <translation>Trailer</translation>
    </message>
    <message>
        <source>Transcripción adjunta: %1</source>
        <translation>Attached transcript: %1</translation>
    </message>
    <message>
        <source>Título</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Usuario</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Editar Episodio</source>
        <translation>Edit Episode</translation>
    </message>
    <message>
        <source>Publicar en MorvPod</source>
        <translation>Publish on MorvPod</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
</context>
<context>
    <name>ExportForm</name>
    <message>
        <source>Exportar episodio</source>
        <translation>Export episode</translation>
    </message>
    <message>
        <source>Formato:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>⚠️ ffmpeg no está instalado. Para exportar a este formato debes instalar ffmpeg o seleccionar M4A o WAV (nativos sin dependencias).</source>
        <translation>⚠️ ffmpeg is not installed. To export to this format you must install ffmpeg or select M4A or WAV (native without dependencies).</translation>
    </message>
    <message>
        <source>Sample rate:</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>Bit depth:</source>
        <translation>Bit depth:</translation>
    </message>
    <message>
        <source>Normalizar a LUFS</source>
        <translation>Normalize to LUFS</translation>
    </message>
    <message>
        <source>Objetivo:</source>
        <translation>Target:</translation>
    </message>
    <message>
        <source>METADATOS</source>
        <translation>METADATA</translation>
    </message>
    <message>
        <source>Título:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>Podcaster:</source>
        <translation>Podcaster:</translation>
    </message>
    <message>
        <source>Podcast:</source>
        <translation>Podcast:</translation>
    </message>
    <message>
        <source>Temporada:</source>
        <translation>Season:</translation>
    </message>
    <message>
        <source>Episodio:</source>
        <translation>Episode:</translation>
    </message>
    <message>
        <source>Descripción:</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>Portada:</source>
        <translation>Artwork:</translation>
    </message>
    <message>
        <source>sin
portada</source>
        <translation>no
artwork</translation>
    </message>
    <message>
        <source>Elegir…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Quitar</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Exportar…</source>
        <translation>Export…</translation>
    </message>
</context>
<context>
    <name>ExportProgressView</name>
    <message>
        <source>Tiempo: %1:%2</source>
        <translation>Time: %1:%2</translation>
    </message>
    <message>
        <source>Exportar episodio</source>
        <translation>Export episode</translation>
    </message>
    <message>
        <source>Archivo de salida:</source>
        <translation>Output file:</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>MorvPodClient</name>
    <message>
        <source>URL inválida</source>
        <translation>Invalid URL</translation>
    </message>
    <message>
        <source>No se pudo iniciar sesión</source>
        <translation>Could not log in</translation>
    </message>
    <message>
        <source>El servidor no devolvió token</source>
        <translation>Server did not return a token</translation>
    </message>
    <message>
        <source>Tu sesión en MorvPod ha expirado. Por favor, inicia sesión de nuevo.</source>
        <translation>Your MorvPod session has expired. Please log in again.</translation>
    </message>
    <message>
        <source>No has iniciado sesión</source>
        <translation>You are not logged in</translation>
    </message>
    <message>
        <source>Error de red: %1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>Respuesta no es JSON: %1</source>
        <translation>Response is not JSON: %1</translation>
    </message>
    <message>
        <source>Archivo de audio no encontrado</source>
        <translation>Audio file not found</translation>
    </message>
    <message>
        <source>Error al publicar</source>
        <translation>Error publishing</translation>
    </message>
    <message>
        <source>Error al actualizar</source>
        <translation>Error updating</translation>
    </message>
    <message>
        <source>Identificador no válido: &quot;%1&quot;</source>
        <translation>Invalid identifier: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>La respuesta de MorvPod es demasiado grande (más de %1 MiB).</source>
        <translation>The reply from MorvPod is too large (over %1 MiB).</translation>
    </message>
    <message>
        <source>MorvPod no respondió en %1 s.</source>
        <translation>MorvPod did not respond within %1 s.</translation>
    </message>
    <message>
        <source>MorvPod no respondió en %1 s después de recibir el episodio entero: comprueba en MorvPod si llegó antes de volver a intentarlo.</source>
        <translation>MorvPod did not respond within %1 s after receiving the whole episode: check on MorvPod whether it arrived before you try again.</translation>
    </message>
    <message>
        <source>La subida se detuvo: no se movió ningún dato en %1 s. El episodio no llegó entero a MorvPod; puedes volver a intentarlo.</source>
        <translation>The upload stalled: no data moved for %1 s. The episode did not reach MorvPod in full; you can try again.</translation>
    </message>
    <message>
        <source>el servidor cerró la conexión sin responder</source>
        <translation>the server closed the connection without answering</translation>
    </message>
    <message>
        <source>No se pudo conectar con MorvPod: %1</source>
        <translation>Could not connect to MorvPod: %1</translation>
    </message>
    <message>
        <source>La conexión con MorvPod se cortó: %1</source>
        <translation>The connection to MorvPod was cut: %1</translation>
    </message>
    <message>
        <source>La conexión se cortó durante la subida, después de enviar el episodio entero: comprueba en MorvPod si llegó antes de volver a intentarlo. (%1)</source>
        <translation>The connection was cut during the upload, after the whole episode was sent: check on MorvPod whether it arrived before you try again. (%1)</translation>
    </message>
    <message>
        <source>La conexión se cortó durante la subida: el episodio no llegó entero a MorvPod; puedes volver a intentarlo. (%1)</source>
        <translation>The connection was cut during the upload: the episode did not reach MorvPod in full; you can try again. (%1)</translation>
    </message>
    <message>
        <source>MorvPod respondió a la subida con una redirección (HTTP %1). Para no enviar el episodio dos veces no se sigue; la subida no se ha hecho.</source>
        <translation>MorvPod answered the upload with a redirect (HTTP %1). It is not followed, so the episode is never sent twice; the upload was not made.</translation>
    </message>
</context>
<context>
    <name>TranscriptionSettings</name>
    <message>
        <source>Transcripción Local (Whisper)</source>
        <translation>Local Transcription (Whisper)</translation>
    </message>
    <message>
        <source>Transcripción Local</source>
        <translation>Local Transcription</translation>
    </message>
    <message>
        <source>⚠ whisper.cpp no encontrado. Instálalo con:
  brew install whisper.cpp
o compílalo desde fuente con -DGGML_METAL=ON</source>
        <translation>⚠ whisper.cpp not found. Install it with:
  brew install whisper.cpp
or compile it from source with -DGGML_METAL=ON</translation>
    </message>
    <message>
        <source>⚠ whisper.cpp no encontrado. Compílalo desde fuente con -DGGML_VULKAN=ON;
en Debian instala antes:
  sudo apt install build-essential cmake libvulkan-dev glslc</source>
        <translation>⚠ whisper.cpp not found. Compile it from source with -DGGML_VULKAN=ON;
on Debian install first:
  sudo apt install build-essential cmake libvulkan-dev glslc</translation>
    </message>
    <message>
        <source>Motor whisper.cpp disponible.</source>
        <translation>whisper.cpp engine available.</translation>
    </message>
    <message>
        <source>GPU: %1 (%2)</source>
        <translation>GPU: %1 (%2)</translation>
    </message>
    <message>
        <source>⚠ Sin aceleración GPU. La transcripción será más lenta.</source>
        <translation>⚠ No GPU acceleration. Transcription will be slower.</translation>
    </message>
    <message>
        <source>Idioma:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Auto-detectar</source>
        <translation>Auto-detect</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>Inglés</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Portugués</source>
        <translation>Portuguese</translation>
    </message>
    <message>
        <source>Francés</source>
        <translation>French</translation>
    </message>
    <message>
        <source>Alemán</source>
        <translation>German</translation>
    </message>
    <message>
        <source>Italiano</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>Japonés</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>Chino</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>Modelos disponibles</source>
        <translation>Available models</translation>
    </message>
    <message>
        <source>Los modelos se descargan desde Hugging Face y se almacenan en:
%1</source>
        <translation>Models are downloaded from Hugging Face and stored in:
%1</translation>
    </message>
    <message>
        <source>Activo ✓</source>
        <translation>Active ✓</translation>
    </message>
    <message>
        <source>Usar</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>Descargar</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Descargando %1…</source>
        <translation>Downloading %1…</translation>
    </message>
    <message>
        <source>Eliminar</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Buscar actualizaciones</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Verificando…</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>Verificando modelos descargados…</source>
        <translation>Checking downloaded models…</translation>
    </message>
    <message>
        <source>Descargando modelo…</source>
        <translation>Downloading model…</translation>
    </message>
    <message>
        <source>Modelo '%1' descargado correctamente.</source>
        <translation>Model '%1' downloaded successfully.</translation>
    </message>
    <message>
        <source>Los modelos Whisper procesan todo el audio localmente. Ningún dato de audio sale de tu máquina.</source>
        <translation>Whisper models process all audio locally. No audio data leaves your machine.</translation>
    </message>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TranscriptionManager</name>
    <message>
        <source>Ya hay una descarga en curso.</source>
        <translation>A download is already in progress.</translation>
    </message>
    <message>
        <source>Modelo desconocido: %1</source>
        <translation>Unknown model: %1</translation>
    </message>
    <message>
        <source>No se pudo iniciar curl. Instálalo con:
  sudo apt install curl</source>
        <translation>Could not start curl. Install it with:
  sudo apt install curl</translation>
    </message>
    <message>
        <source>Error de descarga (código %1). Verifica tu conexión a internet.</source>
        <translation>Download error (code %1). Check your internet connection.</translation>
    </message>
    <message>
        <source>El archivo descargado está incompleto (%1 de %2 bytes).</source>
        <translation>The downloaded file is incomplete (%1 of %2 bytes).</translation>
    </message>
    <message>
        <source>Error al mover el archivo descargado.</source>
        <translation>Error moving downloaded file.</translation>
    </message>
    <message>
        <source>Hay una descarga en curso. Espera a que termine.</source>
        <translation>A download is already in progress. Wait for it to finish.</translation>
    </message>
    <message>
        <source>No hay modelos descargados para verificar.</source>
        <translation>No downloaded models to verify.</translation>
    </message>
    <message>
        <source>Modelos con posible actualización: %1.
Elimínalos y descárgalos de nuevo.</source>
        <translation>Models with possible update: %1.
Delete them and download them again.</translation>
    </message>
    <message>
        <source>Todos los modelos están actualizados.</source>
        <translation>All models are up to date.</translation>
    </message>
    <message>
        <source>Morv se compiló sin soporte de transcripción.
Recompila con -DHAVE_WHISPER=ON y whisper.cpp instalado.</source>
        <translation>Morv was compiled without transcription support.
Recompile with -DHAVE_WHISPER=ON and whisper.cpp installed.</translation>
    </message>
</context>
<context>
    <name>WhisperWorker</name>
    <message>
        <source>Morv se compiló sin soporte de transcripción (whisper.cpp).</source>
        <translation>Morv was compiled without transcription support (whisper.cpp).</translation>
    </message>
</context>
<context>
    <name>LibraryPodcastList</name>
    <message>
        <source>Se detectó una sesión de grabación no guardada pendiente de recuperar.</source>
        <translation>An unsaved recording session was detected pending recovery.</translation>
    </message>
    <message>
        <source>Recuperar audio</source>
        <translation>Recover audio</translation>
    </message>
    <message>
        <source>Descartar copia</source>
        <translation>Discard backup</translation>
    </message>
    <message>
        <source>Mis Podcasts</source>
        <translation>My Podcasts</translation>
    </message>
    <message>
        <source>Nuevo podcast</source>
        <translation>New podcast</translation>
    </message>
    <message>
        <source>Sin autor</source>
        <translation>No author</translation>
    </message>
    <message>
        <source>No hay podcasts todavía.
Crea uno con el botón de arriba, o salta al editor.</source>
        <translation>There are no podcasts yet.
Create one with the button above, or jump to the editor.</translation>
    </message>
    <message>
        <source>Ir al editor (no mostrar esta pantalla de nuevo)</source>
        <translation>Go to editor (do not show this screen again)</translation>
    </message>
</context>
<context>
    <name>LibraryEpisodePage</name>
    <message>
        <source>Volver</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Añadir portada</source>
        <translation>Add artwork</translation>
    </message>
    <message>
        <source>Cambiar portada</source>
        <translation>Change artwork</translation>
    </message>
    <message>
        <source>Nuevo episodio</source>
        <translation>New episode</translation>
    </message>
    <message>
        <source>Recordar preferencias del último episodio</source>
        <translation>Remember settings from last episode</translation>
    </message>
    <message>
        <source>Al crear un episodio nuevo, heredar las pistas, dispositivos,
número de episodio y temporada del último episodio exportado.</source>
        <translation>When creating a new episode, inherit tracks, devices,
episode number and season from the last exported episode.</translation>
    </message>
    <message>
        <source>Episodios</source>
        <translation>Episodes</translation>
    </message>
    <message>
        <source>Abrir</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Renombrar episodio</source>
        <translation>Rename episode</translation>
    </message>
    <message>
        <source>Eliminar episodio</source>
        <translation>Delete episode</translation>
    </message>
    <message>
        <source>No hay episodios en este podcast.
Crea uno con el botón «Nuevo episodio».</source>
        <translation>There are no episodes in this podcast.
Create one with the «New episode» button.</translation>
    </message>
</context>
<context>
    <name>LibraryDialogs</name>
    <message>
        <source>Nuevo podcast</source>
        <translation>New podcast</translation>
    </message>
    <message>
        <source>Nombre del podcast</source>
        <translation>Podcast name</translation>
    </message>
    <message>
        <source>Mi podcast</source>
        <translation>My podcast</translation>
    </message>
    <message>
        <source>Autor / Podcaster</source>
        <translation>Author / Podcaster</translation>
    </message>
    <message>
        <source>Tu nombre</source>
        <translation>Your name</translation>
    </message>
    <message>
        <source>Crear</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Cancelar</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Nuevo episodio</source>
        <translation>New episode</translation>
    </message>
    <message>
        <source>Nombre del episodio</source>
        <translation>Episode name</translation>
    </message>
    <message>
        <source>Episodio 1</source>
        <translation>Episode 1</translation>
    </message>
    <message>
        <source>Eliminar podcast</source>
        <translation>Delete podcast</translation>
    </message>
    <message>
        <source>¿Estás seguro de que quieres eliminar el podcast «%1»?

Se eliminarán todos los episodios y archivos de audio. Esta acción no se puede deshacer.</source>
        <translation>Are you sure you want to delete podcast «%1»?

All episodes and audio files will be deleted. This action cannot be undone.</translation>
    </message>
    <message>
        <source>Sí, eliminar</source>
        <translation>Yes, delete</translation>
    </message>
    <message>
        <source>No, cancelar</source>
        <translation>No, cancel</translation>
    </message>
    <message>
        <source>Eliminar episodio</source>
        <translation>Delete episode</translation>
    </message>
    <message>
        <source>¿Estás seguro de que quieres eliminar el episodio «%1»?

Se eliminarán los archivos de audio. Esta acción no se puede deshacer.</source>
        <translation>Are you sure you want to delete episode «%1»?

Audio files will be deleted. This action cannot be undone.</translation>
    </message>
    <message>
        <source>Renombrar episodio</source>
        <translation>Rename episode</translation>
    </message>
    <message>
        <source>Nuevo nombre</source>
        <translation>New name</translation>
    </message>
    <message>
        <source>Renombrar</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Recuperar sesión no guardada</source>
        <translation>Recover unsaved session</translation>
    </message>
    <message>
        <source>¿Estás seguro de que deseas recuperar la sesión de grabación no guardada?</source>
        <translation>Are you sure you want to recover the unsaved recording session?</translation>
    </message>
    <message>
        <source>Sí, recuperar</source>
        <translation>Yes, recover</translation>
    </message>
    <message>
        <source>Descartar copia de seguridad</source>
        <translation>Discard backup copy</translation>
    </message>
    <message>
        <source>¿Estás seguro de que deseas descartar la copia de seguridad no guardada?

Esta acción no se puede deshacer.</source>
        <translation>Are you sure you want to discard the unsaved backup?

This action cannot be undone.</translation>
    </message>
    <message>
        <source>Sí, descartar</source>
        <translation>Yes, discard</translation>
    </message>
</context>
<context>
    <name>LibraryFiles</name>
    <message>
        <source>El nombre no puede estar vacío.</source>
        <translation>The name cannot be empty.</translation>
    </message>
    <message>
        <source>El nombre no puede contener «/» ni «\».</source>
        <translation>The name cannot contain «/» or «\».</translation>
    </message>
    <message>
        <source>El nombre no puede empezar por un punto.</source>
        <translation>The name cannot start with a dot.</translation>
    </message>
    <message>
        <source>El nombre no puede contener caracteres de control.</source>
        <translation>The name cannot contain control characters.</translation>
    </message>
    <message>
        <source>El nombre es demasiado largo.</source>
        <translation>The name is too long.</translation>
    </message>
</context>
<context>
    <name>MasterFxWindow</name>
    <message>
        <source>Cerrar</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>FileHelper</name>
    <message>
        <source>No se puede leer «%1»: la portada sigue como estaba.</source>
        <translation>“%1” cannot be read: the cover stays as it was.</translation>
    </message>
    <message>
        <source>«%1» no es una imagen JPEG, PNG ni WebP: la portada sigue como estaba.</source>
        <translation>“%1” is not a JPEG, PNG or WebP image: the cover stays as it was.</translation>
    </message>
</context>
</TS>
