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
<context>
    <name>UndoManager</name>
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
        <source>Reduction (dB)</source>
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
        <source>Sensitivity</source>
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
</TS>
