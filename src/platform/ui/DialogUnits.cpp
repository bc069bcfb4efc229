/*
 * Measures a font once, at construction, into the two base units used for scaling.
 */
#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>

namespace platform::ui {

DialogUnits::DialogUnits() : DialogUnits(DialogFont()) {}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding half of 52 makes the integer division round to nearest: a width of 300 gives 326 / 52
    // = 6.
    m_baseX = (letters + 26) / 52;
    m_baseY = metrics.height();
    if (m_baseX < 1) m_baseX = 1;
    if (m_baseY < 1) m_baseY = 1;
}

QFont DialogUnits::DialogFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(kDialogFontPixels);
    return font;
}

}  // namespace platform::ui
