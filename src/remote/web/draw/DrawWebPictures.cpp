// Draws the web client's pictures at build time in the Dashboard's look (the
// shared art style) and writes the panel page's image map from the same
// geometry, so the clickable areas always match the buttons on the picture.
//
// usage: remote_web_draw OUTPUT_FOLDER PANEL_TEMPLATE PANEL_PAGE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "art/ArtStyle.h"
#include "art/ProgramIcon.h"
#include "snapshot/JpegFile.h"

namespace {

using art::Glyph;
using art::Look;

// The panel and the title picture share this width. The wells in kColumns run from 6 to 254,
// leaving 6 pixels on both sides.
constexpr int kPanelWidth = 260;
constexpr int kPanelHeight = 140;
constexpr int kTitleHeight = 26;
constexpr int kTitleIconSize = 22;
constexpr int kPictureQuality = 92;
constexpr int kKnobWidth = 24;
// Even, so that the two-row groove of DrawKnob, rows 5 and 6, lies exactly in the middle.
constexpr int kKnobHeight = 12;
constexpr int kTrackWidth = 12;
constexpr int kTrackCap = 6;
constexpr double kFaceRadius = 5.5;
// WritePanelPage puts the areas in place of this text, so the template must contain it letter for
// letter.
constexpr const char* kAreasMark = "<!--PANEL_AREAS-->";

// With Text, DrawPanel paints the button's text and skips its glyph, so the Glyph::Home in the
// "Zoom Home" row isn't drawn.
enum class Mark { Glyph, Text };

// One row drives both the drawing and the clickable area, so moving a button here moves both.
// Areas writes name, action and hover into HTML attributes without escaping, so they must hold no
// quote marks. The rectangles don't overlap, so their order doesn't matter.
struct Button {
    const char* name;     // the area's alt text
    const char* action;   // the panel script's function
    const char* hover;    // key of the panel script's hover text
    int x0, y0, x1, y1;   // x1, y1 just outside
    Mark mark;
    Glyph glyph;          // with Mark::Glyph
    const char* text;     // with Mark::Text
    int scale;
};

// The pan/tilt pad on the left, then the zoom, focus and record columns.
// Focus out is towards near (the Dashboard's flower), focus in towards far.
constexpr Button kButtons[] = {
    {"Rec", "Rec", "rec", 218, 30, 250, 60, Mark::Glyph, Glyph::RecordDot, "", 2},
    {"Snapshot", "Snapshot", "snapshot", 218, 66, 250, 96, Mark::Glyph, Glyph::Camera, "", 2},
    {"Zoom Out", "ZoomOut", "zoom_out", 122, 102, 160, 132, Mark::Glyph, Glyph::ZoomOut, "", 2},
    {"Zoom In", "ZoomIn", "zoom_in", 122, 30, 160, 60, Mark::Glyph, Glyph::ZoomIn, "", 2},
    {"Zoom Home", "ZoomHome", "zoom_home", 122, 66, 160, 96, Mark::Text, Glyph::Home, "1X", 2},
    {"Focus Out", "FocusOut", "focus_out", 170, 102, 208, 132, Mark::Glyph, Glyph::Flower, "", 2},
    {"Focus In", "FocusIn", "focus_in", 170, 30, 208, 60, Mark::Glyph, Glyph::Mountain, "", 2},
    {"Change Focus Type", "FocusTypeChange", "focus_type", 170, 66, 208, 96, Mark::Glyph, Glyph::Auto, "", 2},
    {"Home", "Homee", "home", 47, 68, 73, 94, Mark::Glyph, Glyph::Home, "", 2},
    {"Pan Left", "Left", "pan_left", 12, 66, 42, 96, Mark::Glyph, Glyph::ArrowLeft, "", 3},
    {"Tilt Down", "Down", "tilt_down", 45, 102, 75, 132, Mark::Glyph, Glyph::ArrowDown, "", 3},
    {"Tilt Up", "Up", "tilt_up", 45, 30, 75, 60, Mark::Glyph, Glyph::ArrowUp, "", 3},
    {"Pan Right", "Right", "pan_right", 78, 66, 108, 96, Mark::Glyph, Glyph::ArrowRight, "", 3},
};

struct Column {
    const char* label;
    int x0, x1;  // the well's columns, x1 just outside
};

// The wells are set apart from the buttons' rectangles and must be kept around them by hand. The
// ZOOM well, 118 to 164, leaves 4 pixels beside its buttons at 122 to 160; rows 26 to 136 do the
// same for buttons at 30 to 132.
constexpr Column kColumns[] = {{"PAN/TILT", 6, 114}, {"ZOOM", 118, 164}, {"FOCUS", 166, 212}, {"REC", 214, 254}};
constexpr int kLabelTop = 10;
constexpr int kLabelScale = 2;
constexpr int kWellTop = 26;
constexpr int kWellBottom = 136;

// Paints from back to front: panel, wells with their labels, then button faces with their marks.
// Another order would cover the finer parts.
QImage DrawPanel() {
    QImage c(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
    art::PaintPanel(c, art::Tint::Standard);
    for (const Column& col : kColumns) {
        art::PaintWell(c, art::Shape::Rounded(col.x1 - col.x0, kWellBottom - kWellTop, 6.5), QPoint(col.x0, kWellTop));
        // Centres the label on its well: for ZOOM the middle is (118 + 164) / 2 = 141, less half
        // the text's width.
        const int x = (col.x0 + col.x1) / 2 - art::TextWidth(col.label, kLabelScale) / 2;
        art::PaintText(c, col.label, QPoint(x, kLabelTop), kLabelScale, art::kLabel, QColor(6, 7, 12));
    }
    const art::FaceColours f = art::FaceFor(Look::Normal);
    for (const Button& b : kButtons) {
        // A QRect built from two points includes both, hence the -1: columns 218 to 250 become
        // 218..249, 32 wide.
        const QRect area(QPoint(b.x0, b.y0), QPoint(b.x1 - 1, b.y1 - 1));
        art::PaintFace(c, art::Shape::Rounded(area.width(), area.height(), kFaceRadius), area.topLeft(), Look::Normal);
        if (b.mark == Mark::Text) {
            const int w = art::TextWidth(b.text, b.scale);
            // Text is taken as 5 dots high. QRect::center rounds down on even sizes and the -1
            // makes up for it: for rows 66..95 the centre is 80, the text starts at 80 - 4 = 76
            // and fills 76..85, with 10 rows free above and below.
            art::PaintText(c, b.text, area.center() - QPoint(w / 2 - 1, 5 * b.scale / 2 - 1), b.scale, f.glyph,
                           f.glyphShadow);
            continue;
        }
        // The record dot and the camera get their own accent colour, and the dot its own main
        // colour too; the other glyphs use the face's glyph colour for both.
        const QColor accent = b.glyph == Glyph::RecordDot ? QColor(255, 150, 140)
                              : b.glyph == Glyph::Camera  ? art::kLamp
                                                          : f.glyph;
        const QColor main = b.glyph == Glyph::RecordDot ? art::kRecordRed : f.glyph;
        art::PaintGlyph(c, b.glyph, art::CentredGlyph(b.glyph, area, b.scale), b.scale, main, accent, f.glyphShadow);
    }
    return c;
}

QImage DrawTitle() {
    QImage c(kPanelWidth, kTitleHeight, QImage::Format_RGB32);
    art::PaintPanel(c, art::Tint::Standard);
    const char* title = "VISTRELO";
    constexpr int kTitleScale = 3;
    const int w = art::TextWidth(title, kTitleScale);
    // Centres icon, 6 pixel gap and text as one group; x is where the text starts. With text 100
    // wide, x is (260 - 100 + 28) / 2 = 94 and the icon starts at 66, leaving 66 pixels on either
    // side.
    const int x = (kPanelWidth - w + kTitleIconSize + 6) / 2;
    art::PaintText(c, title, QPoint(x, (kTitleHeight - 5 * kTitleScale) / 2), kTitleScale, QColor(236, 240, 255),
                   QColor(6, 7, 12));
    QPainter p(&c);
    p.drawImage(QPoint(x - kTitleIconSize - 6, (kTitleHeight - kTitleIconSize) / 2),
                art::DrawProgramIcon(kTitleIconSize));
    return c;
}

QImage DrawKnob() {
    QImage c(kKnobWidth, kKnobHeight, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing it first leaves the corners outside the
    // rounded face transparent in the PNG.
    c.fill(Qt::transparent);
    art::PaintFace(c, art::Shape::Rounded(kKnobWidth, kKnobHeight, 4), QPoint(0, 0), Look::Normal);
    const art::FaceColours f = art::FaceFor(Look::Normal);
    // A grip groove across the middle.
    for (int x = 6; x < kKnobWidth - 6; ++x) {
        // QColor::rgb gives full alpha, so the groove is opaque. It spans columns 6..17, a dark
        // line above a light one.
        c.setPixel(x, kKnobHeight / 2 - 1, f.outline.rgb());
        c.setPixel(x, kKnobHeight / 2, f.light.rgb());
    }
    return c;
}

// The track's ends: the halves of a round well, open towards the middle,
// which the page fills with the well's colours.
QImage DrawTrackCap(bool top) {
    QImage whole(kTrackWidth, 2 * kTrackCap, QImage::Format_ARGB32);
    whole.fill(Qt::transparent);
    // A radius of half the width makes the 12 x 12 well a circle. Both caps are cut from the same
    // picture, rows 0..5 and 6..11, so they match.
    art::PaintWell(whole, art::Shape::Rounded(kTrackWidth, 2 * kTrackCap, kTrackWidth / 2.0), QPoint(0, 0));
    return whole.copy(0, top ? 0 : kTrackCap, kTrackWidth, kTrackCap);
}

std::string Areas() {
    std::ostringstream out;
    for (const Button& b : kButtons) {
        // Area coordinates name the last pixel inside, so Rec becomes 218,30,249,59, the same
        // rectangle DrawPanel fills. "return false" keeps the browser from following the "#" link
        // after the click.
        out << "  <area shape=\"rect\" coords=\"" << b.x0 << "," << b.y0 << "," << b.x1 - 1 << ","
            << b.y1 - 1 << "\" href=\"#\" alt=\"" << b.name << "\" onclick=\"" << b.action
            << "(); return false;\" onmouseover=\"ShowHover('" << b.hover << "');\">\n";
    }
    return out.str();
}

bool WritePng(const std::string& path, const QImage& image) {
    return QImageWriter(QString::fromStdString(path), "png").write(image);
}

// Qt's JPEG plugin when this Qt has it, else our own writer.
bool WriteJpegPicture(const std::string& path, const QImage& picture) {
    if (QImageWriter::supportedImageFormats().contains("jpeg")) {
        QImageWriter writer(QString::fromStdString(path), "jpeg");
        writer.setQuality(kPictureQuality);
        return writer.write(picture);
    }
    // RGB888 has 3 bytes a pixel in red, green, blue order, but QImage pads each line to a
    // multiple of 4 bytes. Copying width * 3 bytes a line leaves the padding out: a width of 261
    // has 783 bytes of pixels in a line of 784.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<unsigned char> rows;
    for (int y = 0; y < rgb.height(); ++y) {
        const unsigned char* line = rgb.constScanLine(y);
        rows.insert(rows.end(), line, line + rgb.width() * 3);
    }
    snapshot::WriteJpeg(path.c_str(), nullptr, 0, rows.data(), static_cast<std::uint32_t>(rgb.width()),
                        static_cast<std::uint32_t>(rgb.height()), 1, kPictureQuality);
    // Success is judged by the file itself: it must open and hold at least one byte.
    std::ifstream check(path, std::ios::binary);
    return check.good() && check.peek() != std::ifstream::traits_type::eof();
}

bool WritePanelPage(const std::string& templatePath, const std::string& pagePath) {
    std::ifstream in(templatePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    const auto mark = page.find(kAreasMark);
    // Catches a template that can't be opened as well as one without the mark. The page is opened
    // only after this test, so a bad template leaves an existing page untouched.
    if (!in || mark == std::string::npos) {
        std::fprintf(stderr, "remote_web_draw: no %s in %s\n", kAreasMark, templatePath.c_str());
        return false;
    }
    // Only the first mark is replaced.
    page.replace(mark, std::string(kAreasMark).size(), Areas());
    std::ofstream out(pagePath, std::ios::binary);
    out << page;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // for Qt's image plugins
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER PANEL_TEMPLATE PANEL_PAGE\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = WriteJpegPicture(folder + "/panel.jpg", DrawPanel());
    // The write stands before "&& ok" so that it runs even after an earlier failure; the other
    // order would skip the remaining files.
    ok = WriteJpegPicture(folder + "/panel_title.jpg", DrawTitle()) && ok;
    ok = WritePng(folder + "/zoom_slider_button.png", DrawKnob()) && ok;
    ok = WritePng(folder + "/slider-images-track-top.png", DrawTrackCap(true)) && ok;
    ok = WritePng(folder + "/slider-images-track-bottom.png", DrawTrackCap(false)) && ok;
    ok = WritePanelPage(argv[2], argv[3]) && ok;
    if (!ok) {
        std::fprintf(stderr, "remote_web_draw: could not write the pictures into %s\n", folder.c_str());
    }
    // 0 when everything was written, 1 when a file failed, 2 above for a wrong argument count.
    return ok ? 0 : 1;
}
