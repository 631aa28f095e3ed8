import QtQuick

// What a clip shows where the waveform item cannot be made.
Rectangle { color: Qt.rgba(1, 1, 1, 0.06) }
