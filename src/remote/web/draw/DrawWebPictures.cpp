// Draws the web client's pictures at build time and writes the panel page's
// image map from the same geometry, so the clickable areas always match the
// buttons on the picture.
//
// usage: remote_web_draw OUTPUT_FOLDER PANEL_TEMPLATE PANEL_PAGE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "remote/web/draw/Canvas.h"
#include "remote/web/draw/PngWriter.h"
#include "snapshot/JpegFile.h"

namespace {

using webdraw::Canvas;
using webdraw::Colour;

constexpr int kPanelWidth = 260;
constexpr int kPanelHeight = 140;
constexpr int kTitleHeight = 26;
constexpr int kPictureQuality = 92;
constexpr int kKnobWidth = 24;
constexpr int kKnobHeight = 12;
constexpr int kTrackWidth = 12;
constexpr int kTrackCap = 6;
constexpr const char* kAreasMark = "<!--PANEL_AREAS-->";

constexpr Colour kBackTop{58, 62, 70};
constexpr Colour kBackBottom{24, 26, 30};
constexpr Colour kFace{92, 98, 110};
constexpr Colour kIcon{235, 238, 242};
constexpr Colour kLabel{150, 200, 255};
constexpr Colour kRecRed{230, 40, 30};

enum class Icon { ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Home, Plus, Minus, OneX, FocusPlus,
                  FocusMinus, FocusType, Rec, Camera };

struct Button {
    const char* name;     // the area's alt text
    const char* action;   // the panel script's function
    const char* hover;    // key of the panel script's hover text
    int x0, y0, x1, y1;
    Icon icon;
};

// The pan/tilt pad on the left, then zoom, focus, and record with snapshot.
constexpr Button kButtons[] = {
    {"Rec", "Rec", "rec", 218, 34, 250, 60, Icon::Rec},
    {"Snapshot", "Snapshot", "snapshot", 218, 67, 250, 93, Icon::Camera},
    {"Zoom Out", "ZoomOut", "zoom_out", 122, 100, 160, 126, Icon::Minus},
    {"Zoom In", "ZoomIn", "zoom_in", 122, 34, 160, 60, Icon::Plus},
    {"Zoom Home", "ZoomHome", "zoom_home", 122, 67, 160, 93, Icon::OneX},
    {"Focus Out", "FocusOut", "focus_out", 170, 100, 208, 126, Icon::FocusMinus},
    {"Focus In", "FocusIn", "focus_in", 170, 34, 208, 60, Icon::FocusPlus},
    {"Change Focus Type", "FocusTypeChange", "focus_type", 170, 67, 208, 93, Icon::FocusType},
    {"Home", "Homee", "home", 47, 67, 73, 93, Icon::Home},
    {"Pan Left", "Left", "pan_left", 12, 66, 42, 94, Icon::ArrowLeft},
    {"Tilt Down", "Down", "tilt_down", 45, 100, 75, 126, Icon::ArrowDown},
    {"Tilt Up", "Up", "tilt_up", 45, 34, 75, 60, Icon::ArrowUp},
    {"Pan Right", "Right", "pan_right", 78, 66, 108, 94, Icon::ArrowRight},
};

struct Label {
    const char* text;
    int centreX;
};

constexpr Label kLabels[] = {{"PAN/TILT", 60}, {"ZOOM", 141}, {"FOCUS", 189}, {"REC", 234}};
constexpr int kLabelTop = 12;

void CentredText(Canvas& c, int cx, int cy, const std::string& text, int scale, Colour colour) {
    c.Text(cx - Canvas::TextWidth(text, scale) / 2, cy - 7 * scale / 2, text, scale, colour);
}

void DrawIcon(Canvas& c, const Button& b) {
    const double cx = (b.x0 + b.x1) / 2.0;
    const double cy = (b.y0 + b.y1) / 2.0;
    const int icx = (b.x0 + b.x1) / 2;
    const int icy = (b.y0 + b.y1) / 2;
    switch (b.icon) {
        case Icon::ArrowUp: c.Triangle(cx, cy - 8, cx + 9, cy + 6, cx - 9, cy + 6, kIcon); break;
        case Icon::ArrowDown: c.Triangle(cx - 9, cy - 6, cx + 9, cy - 6, cx, cy + 8, kIcon); break;
        case Icon::ArrowLeft: c.Triangle(cx - 8, cy, cx + 6, cy - 9, cx + 6, cy + 9, kIcon); break;
        case Icon::ArrowRight: c.Triangle(cx - 6, cy - 9, cx + 8, cy, cx - 6, cy + 9, kIcon); break;
        case Icon::Home:
            c.Triangle(cx, cy - 8, cx + 8, cy, cx - 8, cy, kIcon);
            c.Bar(cx - 5, cy, cx + 5, cy + 7, kIcon);
            c.Bar(cx - 1.5, cy + 2, cx + 1.5, cy + 7, kFace);
            break;
        case Icon::Plus:
            c.Bar(cx - 8, cy - 2, cx + 8, cy + 2, kIcon);
            c.Bar(cx - 2, cy - 8, cx + 2, cy + 8, kIcon);
            break;
        case Icon::Minus: c.Bar(cx - 8, cy - 2, cx + 8, cy + 2, kIcon); break;
        case Icon::OneX: CentredText(c, icx, icy, "1X", 2, kIcon); break;
        case Icon::FocusPlus: CentredText(c, icx, icy, "F+", 2, kIcon); break;
        case Icon::FocusMinus: CentredText(c, icx, icy, "F-", 2, kIcon); break;
        case Icon::FocusType: CentredText(c, icx, icy, "A/M", 1, kIcon); break;
        case Icon::Rec:
            c.Disc(cx, cy, 8, kRecRed);
            c.Ring(cx, cy, 9, 1.2, kIcon);
            break;
        case Icon::Camera:
            c.Bar(cx - 10, cy - 5, cx + 10, cy + 8, kIcon);
            c.Bar(cx - 4, cy - 8, cx + 4, cy - 5, kIcon);
            c.Disc(cx, cy + 1.5, 4.5, kFace);
            c.Disc(cx, cy + 1.5, 2.5, kIcon);
            break;
    }
}

Canvas DrawPanel() {
    Canvas c(kPanelWidth, kPanelHeight, kBackBottom);
    c.VerticalGradient(0, 0, kPanelWidth, kPanelHeight, kBackTop, kBackBottom);
    c.RaisedBox(6, 28, 114, 132, 10, Colour{44, 48, 56});  // the pad's well
    for (const Label& l : kLabels) {
        CentredText(c, l.centreX, kLabelTop + 3, l.text, 1, kLabel);
    }
    for (const Button& b : kButtons) {
        c.RaisedBox(b.x0, b.y0, b.x1, b.y1, 5, kFace);
        DrawIcon(c, b);
    }
    return c;
}

Canvas DrawTitle() {
    Canvas c(kPanelWidth, kTitleHeight, kBackTop);
    c.VerticalGradient(0, 0, kPanelWidth, kTitleHeight, Colour{30, 60, 110}, Colour{14, 28, 52});
    CentredText(c, kPanelWidth / 2, kTitleHeight / 2, "VISTRELO", 2, kIcon);
    c.Bar(0, kTitleHeight - 1, kPanelWidth, kTitleHeight, kLabel);
    return c;
}

Canvas DrawKnob() {
    Canvas c(kKnobWidth, kKnobHeight, Colour{0, 0, 0, 0});
    c.RaisedBox(0, 0, kKnobWidth, kKnobHeight, 4, Colour{200, 204, 212});
    c.Bar(4, kKnobHeight / 2.0 - 0.5, kKnobWidth - 4, kKnobHeight / 2.0 + 0.5, Colour{90, 94, 100});
    return c;
}

// The track's ends: a rounded cap, open towards the middle, which the page
// fills with the track's colour.
Canvas DrawTrackCap(bool top) {
    Canvas c(kTrackWidth, kTrackCap, Colour{0, 0, 0, 0});
    const double cy = top ? kTrackCap : 0;
    c.Disc(kTrackWidth / 2.0, cy, kTrackWidth / 2.0, Colour{70, 74, 82});
    c.Disc(kTrackWidth / 2.0, cy, kTrackWidth / 2.0 - 3, Colour{24, 26, 30});
    return c;
}

std::string Areas() {
    std::ostringstream out;
    for (const Button& b : kButtons) {
        out << "  <area shape=\"rect\" coords=\"" << b.x0 << "," << b.y0 << "," << b.x1 - 1 << ","
            << b.y1 - 1 << "\" href=\"#\" alt=\"" << b.name << "\" onclick=\"" << b.action
            << "(); return false;\" onmouseover=\"ShowHover('" << b.hover << "');\">\n";
    }
    return out.str();
}

bool WriteJpegPicture(const std::string& path, const Canvas& c) {
    const auto rgb = c.Rgb();
    snapshot::WriteJpeg(path.c_str(), nullptr, 0, rgb.data(), static_cast<std::uint32_t>(c.Width()),
                        static_cast<std::uint32_t>(c.Height()), 1, kPictureQuality);
    std::ifstream check(path, std::ios::binary);
    return check.good() && check.peek() != std::ifstream::traits_type::eof();
}

bool WritePanelPage(const std::string& templatePath, const std::string& pagePath) {
    std::ifstream in(templatePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    const auto mark = page.find(kAreasMark);
    if (!in || mark == std::string::npos) {
        std::fprintf(stderr, "remote_web_draw: no %s in %s\n", kAreasMark, templatePath.c_str());
        return false;
    }
    page.replace(mark, std::string(kAreasMark).size(), Areas());
    std::ofstream out(pagePath, std::ios::binary);
    out << page;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER PANEL_TEMPLATE PANEL_PAGE\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = WriteJpegPicture(folder + "/panel.jpg", DrawPanel());
    ok = WriteJpegPicture(folder + "/panel_title.jpg", DrawTitle()) && ok;
    const Canvas knob = DrawKnob();
    ok = webdraw::WritePng(folder + "/zoom_slider_button.png", knob.Rgba(), knob.Width(), knob.Height()) && ok;
    const Canvas top = DrawTrackCap(true);
    ok = webdraw::WritePng(folder + "/slider-images-track-top.png", top.Rgba(), top.Width(), top.Height()) && ok;
    const Canvas bottom = DrawTrackCap(false);
    ok = webdraw::WritePng(folder + "/slider-images-track-bottom.png", bottom.Rgba(), bottom.Width(),
                           bottom.Height()) && ok;
    ok = WritePanelPage(argv[2], argv[3]) && ok;
    if (!ok) {
        std::fprintf(stderr, "remote_web_draw: could not write the pictures into %s\n", folder.c_str());
    }
    return ok ? 0 : 1;
}
