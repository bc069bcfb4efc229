// The preview alone: scroll bars, ranges, offsets, and what it draws.
#include "snapshot/ui/CSnapDisplay2.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "SnapshotUiFixture.h"

namespace {

constexpr int kFrameWidth = 320, kFrameHeight = 240;
constexpr int kEdges = 2 * CSnapDisplay2::kEdgeWidth;

class SnapDisplay : public test::SnapshotUiTest {
protected:
    std::vector<std::uint8_t> frame = test::PatternFrame(kFrameWidth, kFrameHeight);
    std::vector<std::uint8_t> other = test::PatternFrame(200, 100);
    // A shown parent, so that resizes reach the preview as they happen.
    QWidget host;
    CSnapDisplay2* display = new CSnapDisplay2(&host);

    void SetUp() override {
        host.resize(800, 600);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Sized so that the drawing area is `width` x `height` with no bars.
    void SetArea(int width, int height) { display->resize(width + kEdges, height + kEdges); }

    QImage Drawn() { return display->grab().toImage(); }
};

TEST_F(SnapDisplay, SmallFrameIsCentredWithoutBars) {
    SetArea(400, 300);
    display->SetImage(frame.data(), kFrameWidth, kFrameHeight);
    EXPECT_FALSE(display->HorizontalBar()->isVisibleTo(display));
    EXPECT_FALSE(display->VerticalBar()->isVisibleTo(display));
    EXPECT_EQ(display->ImageOrigin(), QPoint(40, 30));
    const QImage drawn = Drawn();
    const QPoint edge(CSnapDisplay2::kEdgeWidth, CSnapDisplay2::kEdgeWidth);
    EXPECT_TRUE(test::ShowsPattern(drawn, edge + QPoint(40, 30), kFrameWidth, kFrameHeight, 2));
    EXPECT_EQ(drawn.pixelColor(edge + QPoint(5, 5)), QColor(100, 100, 100));
}

TEST_F(SnapDisplay, WiderFrameScrollsAcrossItsExcess) {
    // 101 pixels too narrow; tall enough that no vertical bar takes width.
    SetArea(kFrameWidth - 101, 400);
    display->SetImage(frame.data(), kFrameWidth, kFrameHeight);
    QScrollBar* bar = display->HorizontalBar();
    ASSERT_TRUE(bar->isVisibleTo(display));
    EXPECT_FALSE(display->VerticalBar()->isVisibleTo(display));
    EXPECT_EQ(display->ClientSize(), QSize(kFrameWidth - 101, 400 - bar->height()));
    EXPECT_EQ(bar->minimum(), -50);
    EXPECT_EQ(bar->maximum(), 50);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->singleStep(), 5);
    EXPECT_EQ(bar->pageStep(), kFrameWidth - 101);
    // -101 / 2 rounds toward zero.
    EXPECT_EQ(display->ImageOrigin().x(), -50);

    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(display->ImageOrigin().x(), -55);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 50);  // clamped
    EXPECT_EQ(display->ImageOrigin().x(), -100);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(display->ImageOrigin().x(), 0);
    // At the left end the first bar shows at the left edge; at the right end the last.
    const QPoint edge(CSnapDisplay2::kEdgeWidth, CSnapDisplay2::kEdgeWidth);
    const int row = display->ImageOrigin().y() + kFrameHeight / 4;
    EXPECT_EQ(Drawn().pixelColor(edge + QPoint(5, row)), test::PatternColour(5, 0, kFrameWidth, kFrameHeight));
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(display->ImageOrigin().x(), -100);
    EXPECT_EQ(Drawn().pixelColor(edge + QPoint(kFrameWidth - 101 - 5, row)),
              test::PatternColour(kFrameWidth - 6, 0, kFrameWidth, kFrameHeight));
    EXPECT_EQ(test::PatternColour(kFrameWidth - 6, 0, kFrameWidth, kFrameHeight), QColor(Qt::black));

    // The same size again keeps the place; another size or a resize resets it.
    bar->setValue(20);
    display->SetImage(frame.data(), kFrameWidth, kFrameHeight);
    EXPECT_EQ(bar->value(), 20);
    display->SetImage(other.data(), 200, 100);
    EXPECT_FALSE(bar->isVisibleTo(display));
    EXPECT_EQ(display->ImageOrigin(), QPoint((kFrameWidth - 101 - 200) / 2, (400 - 100) / 2));
    display->SetImage(frame.data(), kFrameWidth, kFrameHeight);
    bar->setValue(-30);
    SetArea(kFrameWidth - 41, 400);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->minimum(), -20);
    EXPECT_EQ(bar->maximum(), 20);
}

TEST_F(SnapDisplay, OneBarCanCallForTheOther) {
    // The frame is 10 pixels narrower than the area but just fits in height;
    // a horizontal bar it does not need must not appear, and the vertical one
    // appears only when the frame is taller.
    SetArea(kFrameWidth + 10, kFrameHeight);
    display->SetImage(frame.data(), kFrameWidth, kFrameHeight);
    EXPECT_FALSE(display->HorizontalBar()->isVisibleTo(display));
    EXPECT_FALSE(display->VerticalBar()->isVisibleTo(display));

    // Taller by 1: the vertical bar takes more than the 10 spare pixels, so
    // the frame is then too wide as well.
    SetArea(kFrameWidth + 10, kFrameHeight - 1);
    ASSERT_TRUE(display->VerticalBar()->isVisibleTo(display));
    const int extent = display->VerticalBar()->width();
    ASSERT_GT(extent, 10);
    ASSERT_TRUE(display->HorizontalBar()->isVisibleTo(display));
    EXPECT_EQ(display->ClientSize(), QSize(kFrameWidth + 10 - extent, kFrameHeight - 1 - extent));
    const int excessX = extent - 10, excessY = 1 + extent;
    EXPECT_EQ(display->HorizontalBar()->maximum(), excessX / 2);
    EXPECT_EQ(display->VerticalBar()->minimum(), -(excessY / 2));
}

TEST_F(SnapDisplay, NoFrameIsAGreyArea) {
    SetArea(100, 80);
    display->SetImage(nullptr, 10, 10);
    const QImage drawn = Drawn();
    EXPECT_EQ(drawn.pixelColor(50, 40), QColor(100, 100, 100));
    EXPECT_FALSE(display->HorizontalBar()->isVisibleTo(display));
}

}  // namespace
