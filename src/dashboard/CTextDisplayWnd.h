#pragma once
// The Dashboard's one-line text box: bold text centred over a fade from the
// accent colour at both edges to the background colour in the middle. It
// passes every click on to its parent, so the Dashboard is dragged and its
// menu opened from the box as from its own background.
//
// Colours are 0x00BBGGRR values, as in the window tables.
// Thread rule: GUI thread only. Lock rule: none.
#include <QImage>
#include <QRect>
#include <string>

#include "platform/ui/CWnd.h"

class CTextDisplayWnd : public platform::ui::CWnd {
public:
    static constexpr const char* kInitialText = "Text Box";
    static constexpr const char* kTooltip = "Right click to show system menu.";
    static constexpr int kFontPoints = 8;
    static constexpr const char* kFontFamily = "Arial";

    CTextDisplayWnd();

    // rect: the box in the parent's coordinates, right and bottom outside.
    bool Create(platform::ui::CWnd* parent, const QRect& rect, int id, unsigned background, unsigned textColour,
                unsigned accent);

    void SetText(const std::string& text);
    void SetTextColor(unsigned colour) { m_textColour = colour; }
    void SetAccentColor(unsigned colour) { m_accent = colour; }

    const std::string& Text() const { return m_text; }
    unsigned TextColor() const { return m_textColour; }
    unsigned AccentColor() const { return m_accent; }
    unsigned BackgroundColor() const { return m_background; }
    int Id() const { return m_id; }

    // What the box shows at its current size, `scale` device pixels to a logical one.
    QImage Render(int scale = 1) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_id = 0;
    unsigned m_background = 0;
    unsigned m_textColour = 0;
    unsigned m_accent = 0;
    std::string m_text = kInitialText;
};
