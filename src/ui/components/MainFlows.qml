import QtQuick

// Filled in by its own view; the window already hosts it here.
Item {
    property var appRoot
}
