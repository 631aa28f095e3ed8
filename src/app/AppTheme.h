#pragma once

#include <QPalette>
#include <QString>

// The dark look shared by the QML scene and the Widgets file dialogs.
namespace AppTheme {
QPalette palette();
QString styleSheet();
}
