// Draws the program's artwork at build time: the Dashboard's bitmaps by
// resource id, its pictures again at twice the size for screens of device
// pixel ratio 2 (<id>@2x.png), the program icon at every size, and a contact
// sheet to review them by eye. The build names the ids and sizes it compiles
// in; a missing or unexpected picture fails the build rather than a later load.
//
// usage: vistrelo_draw_art OUTPUT_FOLDER --bitmaps ID... --pictures2x ID... --icons SIZE...
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QImageWriter>

#include "art/ContactSheet.h"
#include "art/DashboardArt.h"
#include "art/ProgramIcon.h"

namespace {

bool Write(const QImage& image, const QString& path) {
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        std::fprintf(stderr, "vistrelo_draw_art: %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

std::set<int> Numbers(int& i, int argc, char** argv) {
    std::set<int> out;
    for (; i < argc && argv[i][0] != '-'; ++i) out.insert(std::atoi(argv[i]));
    return out;
}

template <typename Map>
bool SameKeys(const Map& drawn, const std::set<int>& wanted, const char* what) {
    std::set<int> have;
    for (const auto& entry : drawn) have.insert(entry.first);
    if (have == wanted) return true;
    for (int k : wanted) {
        if (!have.count(k)) std::fprintf(stderr, "vistrelo_draw_art: no drawing for %s %d\n", what, k);
    }
    for (int k : have) {
        if (!wanted.count(k)) std::fprintf(stderr, "vistrelo_draw_art: %s %d is drawn but not built in\n", what, k);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::set<int> ids, ids2x, sizes;
    for (int i = 2; i < argc;) {
        const std::string flag = argv[i++];
        if (flag == "--bitmaps") {
            ids = Numbers(i, argc, argv);
        } else if (flag == "--pictures2x") {
            ids2x = Numbers(i, argc, argv);
        } else if (flag == "--icons") {
            sizes = Numbers(i, argc, argv);
        } else {
            std::fprintf(stderr, "vistrelo_draw_art: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (argc < 2 || ids.empty() || ids2x.empty() || sizes.empty()) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER --bitmaps ID... --pictures2x ID... --icons SIZE...\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("bitmaps") || !out.mkpath("icons")) {
        std::fprintf(stderr, "vistrelo_draw_art: cannot make the folders in %s\n", argv[1]);
        return 1;
    }

    const art::Bitmaps bitmaps = art::DrawDashboardBitmaps();
    const art::Bitmaps pictures2x = art::DrawDashboardPictures(2);
    std::map<int, QImage> icons;
    for (int size : art::kIconSizes) icons[size] = art::DrawProgramIcon(size);
    if (!SameKeys(bitmaps, ids, "bitmap") || !SameKeys(pictures2x, ids2x, "2x picture") ||
        !SameKeys(icons, sizes, "icon size"))
        return 1;

    bool ok = true;
    const auto writeBitmaps = [&](const art::Bitmaps& set, const char* suffix) {
        for (const auto& [id, image] : set) {
            // Opaque RGB: a mask's black must never come from a transparent pixel.
            ok = Write(image.convertToFormat(QImage::Format_RGB888),
                       out.filePath(QString("bitmaps/%1%2.png").arg(id).arg(suffix))) &&
                 ok;
        }
    };
    writeBitmaps(bitmaps, "");
    writeBitmaps(pictures2x, "@2x");
    for (const auto& [size, image] : icons) {
        ok = Write(image, out.filePath(QString("icons/%1-%2.png").arg(art::kProgramIconId).arg(size))) && ok;
    }
    ok = Write(art::DrawContactSheet(bitmaps, icons), out.filePath("contact-sheet.png")) && ok;
    return ok ? 0 : 1;
}
