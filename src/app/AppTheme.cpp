#include "AppTheme.h"

#include <QColor>

namespace AppTheme {

namespace {
const QColor kDisabledText(0x6c, 0x74, 0x79);
}

QPalette palette()
{
    // setColor(role, colour) sets every colour group at once, so disabled and
    // inactive widgets keep the same dark theme.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1a, 0x1d, 0x21));
    p.setColor(QPalette::WindowText, QColor(0xec, 0xf0, 0xf1));
    p.setColor(QPalette::Base, QColor(0x2a, 0x2d, 0x31));
    p.setColor(QPalette::AlternateBase, QColor(0x34, 0x38, 0x3d));
    p.setColor(QPalette::ToolTipBase, QColor(0x1a, 0x1d, 0x21));
    p.setColor(QPalette::ToolTipText, QColor(0xec, 0xf0, 0xf1));
    p.setColor(QPalette::Text, QColor(0xec, 0xf0, 0xf1));
    p.setColor(QPalette::Button, QColor(0x34, 0x38, 0x3d));
    p.setColor(QPalette::ButtonText, QColor(0xec, 0xf0, 0xf1));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Link, QColor(0xe7, 0x4c, 0x3c));
    p.setColor(QPalette::Highlight, QColor(0xe7, 0x4c, 0x3c));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0x3c, 0x41, 0x46));
    p.setColor(QPalette::Mid, QColor(0x1f, 0x22, 0x26));
    p.setColor(QPalette::Dark, QColor(0x11, 0x14, 0x18));
    // Disabled is dimmer, as everywhere on the desktop. Left as the enabled
    // colours, a disabled menu item read like an enabled one, and the style
    // draws disabled text over a 1 px shadow in the Light colour, which was
    // the default near-white: disabled items came out brighter and bolder.
    p.setColor(QPalette::Light, QColor(0x4f, 0x54, 0x5c));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledText);
    p.setColor(QPalette::Disabled, QPalette::Light, QColor(0x1a, 0x1d, 0x21));
    return p;
}

QString styleSheet()
{
    return QStringLiteral(
        "QPushButton { color: #ecf0f1; background-color: #34383d; border: 1px solid #4f545c;"
        " padding: 4px 12px; border-radius: 4px; min-height: 18px; }"
        "QPushButton:hover { background-color: #3e4248; border-color: #e74c3c; }"
        "QPushButton:pressed { background-color: #2a2d31; }"
        "QPushButton:disabled { color: #666; background-color: #2a2d31; border-color: #2a2d31; }"
        "QLineEdit { color: #1a1d21; background-color: #ffffff; }");
}

} // namespace AppTheme
