import QtQuick

// The items of one menu of the menu bar, in their order, as the menu makes
// them on first use (AppMenu.entries).
QtObject {
    default property list<QtObject> items
    // Items of the list this build does without: destroyed unshown, so the
    // menu holds no empty rows.
    property list<QtObject> leaveOut
}
