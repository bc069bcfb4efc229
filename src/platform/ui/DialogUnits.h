#pragma once
// Dialog units to pixels. The rule, used for every dialog of the program:
// the dialog font is the application's font at a pixel size of
// kDialogFontPixels (8 points at 96 dots per inch, so the layout does not
// depend on the screen's reported resolution); its horizontal base unit is
// the average width of the 52 letters A-Z a-z, rounded to the nearest pixel,
// and its vertical base unit is the font's line height. One dialog unit is a
// quarter of the horizontal base unit across and an eighth of the vertical
// one down; pixels = units * base / 4 (or / 8), rounded to nearest.
#include <QFont>
#include <QRect>

namespace platform::ui {

inline constexpr int kDialogFontPixels = 11;

class DialogUnits {
public:
    // The base units of the dialog font (DialogFont()).
    DialogUnits();
    explicit DialogUnits(const QFont& font);

    static QFont DialogFont();

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    int X(int units) const { return Scale(units, m_baseX, 4); }
    int Y(int units) const { return Scale(units, m_baseY, 8); }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

private:
    static int Scale(int units, int base, int divisor) {
        const long long product = static_cast<long long>(units) * base;
        return static_cast<int>((product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor);
    }
    int m_baseX = 6;
    int m_baseY = 13;
};

}  // namespace platform::ui
