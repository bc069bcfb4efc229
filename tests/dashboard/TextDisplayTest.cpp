// The text box's fade, its text placement and the grey video display.
#include "dashboard/CTextDisplayWnd.h"
#include "dashboard/CVideoDisplay.h"
#include "dashboard/DashboardFixture.h"

using namespace test;

namespace {

// The box becomes a child of host. It is declared after host and so destroyed first; otherwise
// host would delete a member as its child.
class TextBox : public DashboardTest {
protected:
    Host host;
    CTextDisplayWnd box;

    // The Dashboard's box: (15, 4) to (110, 13).
    void Make(unsigned background, unsigned text, unsigned accent) {
        host.resize(136, 114);
        box.Create(&host, QRect(QPoint(15, 4), QSize(95, 9)), 4, background, text, accent);
    }
    // The columns that hold ink of the given colour (the glyphs are smoothed,
    // so a pixel counts when it is nearer to the colour than to black).
    std::vector<int> ColumnsWith(const QImage& image, QRgb colour) {
        // All three channels must differ by less than 96. For white ink on black, a smoothed grey
        // of 160 counts (255 - 160 = 95) and 159 does not.
        const auto near = [colour](QRgb p) {
            return std::abs(qRed(p) - qRed(colour)) < 96 && std::abs(qGreen(p) - qGreen(colour)) < 96 &&
                   std::abs(qBlue(p) - qBlue(colour)) < 96;
        };
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (near(image.pixel(x, y))) {
                    columns.push_back(x);
                    // One hit is enough, so each column is listed once and in rising order.
                    // Callers rely on this when they take front() and back() as the outermost ink.
                    break;
                }
        return columns;
    }
};

TEST_F(TextBox, FadesFromTheAccentAtBothEdgesByThePerChannelIntegerRule) {
    // Accent 0x00BBGGRR 0x40FF80: red 0x80, green 0xFF, blue 0x40; background dark red.
    Make(0x000020, 0xFFFFFF, 0x40FF80);
    box.SetText("");
    const QImage image = box.Render();
    ASSERT_EQ(image.size(), QSize(95, 9));
    EXPECT_EQ(box.Id(), 4);
    const int half = 95 / 2;  // 47: columns 0..46 and 48..94
    // The fraction is taken in double and the cast drops the rest. Red at column 23 is 0x80 +
    // (0x20 - 0x80) * 23 / 46 = 128 - 48 = 80.
    const auto expected = [](int from, int to, int x, int first, int last) {
        return static_cast<int>(from + (to - from) * (static_cast<double>(x - first) / (last - first)));
    };
    for (int x = 0; x < half; ++x) {
        const QRgb pixel = image.pixel(x, 4);
        ASSERT_EQ(qRed(pixel), expected(0x80, 0x20, x, 0, half - 1)) << "column " << x;
        ASSERT_EQ(qGreen(pixel), expected(0xFF, 0, x, 0, half - 1)) << "column " << x;
        ASSERT_EQ(qBlue(pixel), expected(0x40, 0, x, 0, half - 1)) << "column " << x;
    }
    // The right half runs the other way, from background at column 48 to accent at column 94,
    // again over 46 steps.
    for (int x = 95 - half; x < 95; ++x) {
        const QRgb pixel = image.pixel(x, 0);
        ASSERT_EQ(qGreen(pixel), expected(0, 0xFF, x, 95 - half, 94)) << "column " << x;
    }
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x80, 0xFF, 0x40));
    EXPECT_EQ(image.pixel(94, 8), qRgb(0x80, 0xFF, 0x40));
    EXPECT_EQ(image.pixel(half, 3), qRgb(0x20, 0, 0)) << "the odd middle column keeps the background";
    EXPECT_EQ(qGreen(image.pixel(23, 0)), 127) << "255 - 255 * 23 / 46 = 127.5, truncated";
}

TEST_F(TextBox, AnAccentEqualToTheBackgroundIsAPlainBox) {
    // With equal colours every to - from is 0, so the fade has no effect. 0x336699 is blue 0x33,
    // green 0x66, red 0x99, hence the swapped order in qRgb below.
    Make(0x336699, 0xFFFFFF, 0x336699);
    box.SetText("");
    const QImage image = box.Render();
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) ASSERT_EQ(image.pixel(x, y), qRgb(0x99, 0x66, 0x33));
    EXPECT_EQ(CTextDisplayWnd().Text(), "Text Box");
}

TEST_F(TextBox, TextIsCentredOnOneLineAndALongOneIsCutAtBothSides) {
    Make(0, 0xFFFFFF, 0);
    const QRgb white = qRgb(255, 255, 255);
    box.SetText("100%");
    std::vector<int> ink = ColumnsWith(box.Render(), white);
    ASSERT_FALSE(ink.empty()) << "the text is drawn in its colour";
    // The last column is 94, so ink from 30 to 64 would leave 30 free on both sides. The tolerance
    // of 2 leaves room for rounding and for the glyphs' own side space.
    const int left = ink.front(), right = 94 - ink.back();
    EXPECT_LE(std::abs(left - right), 2) << "centred: " << left << " free on the left, " << right << " on the right";

    box.SetText("a zoom text far longer than the box can hold");
    ink = ColumnsWith(box.Render(), white);
    ASSERT_FALSE(ink.empty());
    // The four bounds mirror each other: 2 to 6 on the left matches 94 - 6 = 88 to 94 - 2 = 92 on
    // the right.
    EXPECT_LE(ink.front(), 6) << "it runs to the narrowed left edge";
    EXPECT_GE(ink.front(), 2) << "and no further";
    EXPECT_GE(ink.back(), 88);
    EXPECT_LE(ink.back(), 92);

    // This is red in 0x00BBGGRR. White ink left over from before would not match, because its
    // green and blue are 255 away.
    box.SetTextColor(0x0000FF);
    EXPECT_FALSE(ColumnsWith(box.Render(), qRgb(255, 0, 0)).empty()) << "a new text colour shows at the next draw";
}

TEST_F(TextBox, ClicksTravelOnToTheParent) {
    Make(0, 0xFFFFFF, 0);
    // Qt hands a mouse press that a child ignores to its parent, so this count shows that the box
    // accepts neither press.
    struct Parent : Host {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } parent;
    parent.resize(136, 114);
    CTextDisplayWnd child;
    child.Create(&parent, QRect(15, 4, 95, 9), 4, 0, 0, 0);
    Press(&child, {5, 5}, Qt::RightButton);
    Press(&child, {5, 5});
    EXPECT_EQ(parent.presses, 2);
}

TEST_F(TextBox, TheVideoDisplayIsAPlainGreyWindow) {
    Host parent;
    parent.resize(200, 200);
    CVideoDisplay display;
    display.Create(&parent, QRect(10, 10, 160, 120));
    EXPECT_EQ(display.geometry(), QRect(10, 10, 160, 120));
    // The sampled pixel is the centre of the 160 by 120 window.
    EXPECT_EQ(display.grab().toImage().pixel(80, 60), qRgb(0x64, 0x64, 0x64));
}

}  // namespace
