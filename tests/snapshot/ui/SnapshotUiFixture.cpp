/*
 * Sets up Qt for the dialog tests and supplies the test picture they grab and look for.
 * PatternColour alone defines the picture: PatternFrame turns it into bytes and ShowsPattern
 * compares an image with it, so a change there reaches both. The fixture builds the application,
 * then the pump, then the message box presenter, and takes them down in reverse.
 */
#include "SnapshotUiFixture.h"

#include <algorithm>
#include <cstdlib>

namespace test {

namespace {
const QColor kBars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
constexpr int kBarCount = 8;

// QApplication keeps the reference to argc, so it must be a member that outlives the application.
// The font setting has to be in place before construction.
QApplication* MakeApplication(int& argc, char** argv) {
    // Geometry and text sizes as on a 96 dpi screen, whatever the machine reports.
    qputenv("QT_FONT_DPI", "96");
    return new QApplication(argc, argv);
}
}  // namespace

QColor PatternColour(int x, int y, int width, int height) {
    // With a width of 320, x = 100 gives 100 * 8 / 320 = 2, cyan. The min keeps x at or past the
    // width on the last bar.
    if (y < height / 2) return kBars[std::min(kBarCount - 1, x * kBarCount / width)];
    const int grey = width > 1 ? x * 255 / (width - 1) : 0;
    return QColor(grey, grey, grey);
}

std::vector<std::uint8_t> PatternFrame(int width, int height) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Row 0 in memory is the bottom of the picture.
        std::uint8_t* row = frame.data() + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const QColor c = PatternColour(x, y, width, height);
            row[x * 3 + 0] = static_cast<std::uint8_t>(c.blue());
            row[x * 3 + 1] = static_cast<std::uint8_t>(c.green());
            row[x * 3 + 2] = static_cast<std::uint8_t>(c.red());
        }
    }
    return frame;
}

::testing::AssertionResult ShowsPattern(const QImage& image, QPoint origin, int width, int height,
                                        int tolerance) {
    std::vector<QPoint> samples;
    // Bar centres, x = 20 to 300 for a width of 320, keep clear of the edges where JPEG blurs
    // colours.
    for (int bar = 0; bar < kBarCount; ++bar) samples.emplace_back((2 * bar + 1) * width / (2 * kBarCount), height / 4);
    for (int step = 0; step < 4; ++step) samples.emplace_back((2 * step + 1) * width / 8, height * 3 / 4);
    for (const QPoint& at : samples) {
        const QColor want = PatternColour(at.x(), at.y(), width, height);
        const QPoint pixel = origin + at;
        if (!image.valid(pixel)) return ::testing::AssertionFailure() << "sample outside the image at " << pixel.x() << "," << pixel.y();
        const QColor got = image.pixelColor(pixel);
        if (std::abs(got.red() - want.red()) > tolerance || std::abs(got.green() - want.green()) > tolerance ||
            std::abs(got.blue() - want.blue()) > tolerance)
            return ::testing::AssertionFailure()
                   << "at " << at.x() << "," << at.y() << " want " << want.name().toStdString() << " got "
                   << got.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

SnapshotUiTest::SnapshotUiTest() : app(MakeApplication(argc, argv)), pump(new platform::QtMessagePump) {
    // Answers at once, so no box blocks a test.
    platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& request) {
        boxes.push_back(request);
        return platform::IDOK;
    });
}

SnapshotUiTest::~SnapshotUiTest() {
    platform::SetMessageBoxPresenter({});
    delete pump;
    delete app;
}

}  // namespace test
