// The drawn artwork as the program loads it: from the resources compiled into
// vistrelo_art, with nothing called first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>

#include "art/ArtCatalog.h"

namespace {

QImage Bitmap(int id) { return QImage(QStringLiteral(":/vistrelo/bitmaps/%1.png").arg(id)); }
QImage Bitmap2x(int id) { return QImage(QStringLiteral(":/vistrelo/bitmaps/%1@2x.png").arg(id)); }

// The alpha byte is cut off before the test: opaque black, 0xFF000000, becomes 0 and counts as
// off, while any other colour counts as on. The coordinates must lie inside the mask.
bool On(const QImage& mask, int x, int y) { return (mask.pixel(x, y) & 0xFFFFFF) != 0; }

// The ids of all groups together must equal the catalogue's list, so a bitmap added to the
// resources needs an entry here too.
struct SizeGroup {
    std::vector<int> ids;
    int width, height;
};

// Every bitmap the Dashboard, its buttons and the pad name, by size.
const SizeGroup kSizes[] = {
    {{136, 253}, 136, 114},
    {{137, 138, 271, 272}, 11, 11},
    {{139, 140, 141, 142, 167, 170}, 28, 27},
    {{145, 146, 168, 171, 172, 173, 174}, 15, 20},
    {{155, 156}, 10, 11},
    {{157, 158, 175, 176, 177}, 16, 16},
    {{159, 160, 161, 162, 163, 164, 165, 166}, 30, 29},
    {{178, 179, 180, 181, 182, 183, 184, 185}, 55, 41},
};

// Positions are in pixels of the panel, bitmap 136. A rectangular control has mask 0 and claims
// its whole rectangle; the others claim just the pixels their mask turns on.
struct Control {
    int id;
    int x, y, width, height;
    bool rectangular;
    // At least two entries are needed, because the state test reads the first two without checking
    // the length.
    std::vector<int> pictures;  // normal first
    int mask;
    int disabled;               // 0: no picture of its own
};

// The Dashboard's table; the camera-menu button shares the record button's place.
const Control kControls[] = {
    {0, 123, 4, 11, 11, true, {137, 138}, 0, 0},
    {11, 111, 4, 11, 11, true, {271, 272}, 0, 0},
    {1, 66, 24, 28, 27, false, {139, 140}, 167, 0},
    {2, 101, 24, 28, 27, false, {141, 142}, 170, 0},
    {3, 90, 27, 15, 20, false, {145, 146}, 168, 0},
    {5, 2, 3, 10, 11, true, {155, 156}, 0, 0},
    {6, 37, 80, 16, 16, true, {157, 158}, 0, 0},
    {7, 65, 68, 30, 29, false, {159, 160, 161}, 165, 161},
    {8, 100, 68, 30, 29, false, {162, 163, 164}, 166, 164},
    {9, 90, 72, 15, 20, false, {171, 172, 173}, 174, 173},
    {10, 11, 80, 16, 16, true, {175, 176, 177}, 0, 177},
};

// The lamp position is the top left corner of a 3 by 3 square, counted from the pad's own corner
// and not from the panel's.
struct Zone {
    int mask;
    int lampX, lampY;
};
// The order matters: the zone test records each entry's index and expects 0 left, 1 right, 2 top,
// 3 bottom and 4 in the middle.
const Zone kZones[] = {{183, 8, 19}, {184, 43, 19}, {185, 26, 9}, {181, 26, 29}, {182, 26, 19}};

TEST(ArtResources, EveryBitmapLoadsOpaqueAtItsSize) {
    std::set<int> named;
    for (const SizeGroup& g : kSizes) {
        for (int id : g.ids) {
            SCOPED_TRACE(id);
            named.insert(id);
            const QImage image = Bitmap(id);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), g.width);
            EXPECT_EQ(image.height(), g.height);
            // A transparent pixel would read as black, and black cuts a shape away.
            EXPECT_FALSE(image.hasAlphaChannel());
        }
    }
    // Comparing as sets fails in both directions, for a catalogue id that no group names and for a
    // named id the catalogue lacks.
    const auto built = art::BuiltInBitmapIds();
    EXPECT_EQ(std::set<int>(built.begin(), built.end()), named);
}

// For a screen of device pixel ratio 2 every picture is drawn again at twice
// its size: drawn, not enlarged, and still matching its mask in panel pixels.
TEST(ArtResources, PicturesAreDrawnAgainAtTwiceTheSize) {
    std::set<int> masks;
    for (const Control& c : kControls) {
        if (!c.rectangular) masks.insert(c.mask);
    }
    for (const Zone& z : kZones) masks.insert(z.mask);
    const QImage panel2x = Bitmap2x(136);
    int drawnAnew = 0, pictures = 0;
    for (int id : art::BuiltInBitmapIds()) {
        SCOPED_TRACE(id);
        const QImage dense = Bitmap2x(id);
        if (masks.count(id)) {
            EXPECT_TRUE(dense.isNull()) << "a mask is a window shape in panel pixels";
            continue;
        }
        ++pictures;
        const QImage single = Bitmap(id);
        ASSERT_FALSE(dense.isNull());
        EXPECT_EQ(dense.size(), single.size() * 2);
        EXPECT_FALSE(dense.hasAlphaChannel());
        const QImage enlarged = single.scaled(single.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (dense.convertToFormat(QImage::Format_RGB32) != enlarged.convertToFormat(QImage::Format_RGB32))
            ++drawnAnew;
    }
    EXPECT_EQ(drawnAnew, pictures) << "every picture has detail of its own at 2x";
    for (const Control& c : kControls) {
        if (c.rectangular) continue;
        SCOPED_TRACE(c.id);
        const QImage mask = Bitmap(c.mask);
        for (int id : c.pictures) {
            const QImage picture = Bitmap2x(id);
            int offMask = 0;
            for (int y = 0; y < c.height * 2; ++y) {
                for (int x = 0; x < c.width * 2; ++x) {
                    if (!On(mask, x / 2, y / 2) &&
                        picture.pixel(x, y) != panel2x.pixel(c.x * 2 + x, c.y * 2 + y))
                        ++offMask;
                }
            }
            EXPECT_EQ(offMask, 0) << "picture " << id << " draws where its window's mask cuts it away";
        }
    }
}

TEST(ArtResources, ProgramIconAtEverySize) {
    const auto built = art::BuiltInIconSizes();
    // Vectors compare element by element, so the catalogue must also keep this ascending order.
    EXPECT_EQ(std::vector<int>(built.begin(), built.end()), (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    for (int size : built) {
        SCOPED_TRACE(size);
        const QImage icon(QStringLiteral(":/vistrelo/icons/128-%1.png").arg(size));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        // A clear corner and a solid centre show that the icon kept its alpha channel; a flattened
        // one would give 255 at the corner.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
}

// What lies outside a shaped button's mask is never seen, so it must be the
// panel beneath; the mask's own edge must be drawn, or part of the button
// would be an invisible click target.
TEST(ArtResources, ShapedButtonsAgreeWithTheirMasks) {
    const QImage panel = Bitmap(136);
    for (const Control& c : kControls) {
        if (c.rectangular) continue;
        SCOPED_TRACE(c.id);
        const QImage mask = Bitmap(c.mask);
        ASSERT_FALSE(mask.isNull());
        int on = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) on += On(mask, x, y);
        }
        // Guards against a nearly empty mask. For a 28 by 27 button the limit is 756 / 3 = 252, so
        // at least 253 pixels must be on.
        EXPECT_GT(on, c.width * c.height / 3);
        for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 0}, {0, c.height - 1}, {c.width - 1, c.height - 1}}) {
            EXPECT_FALSE(On(mask, x, y)) << "corner " << x << "," << y;
        }
        for (int id : c.pictures) {
            const QImage picture = Bitmap(id);
            int offShapeMismatch = 0, edgeLikePanel = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    // The picture's own coordinates are shifted by the control's place: pixel (0,
                    // 0) of control 1 is compared with panel pixel (66, 24).
                    const bool same = picture.pixel(x, y) == panel.pixel(c.x + x, c.y + y);
                    // An edge pixel is on and either touches the picture's border or has an off
                    // neighbour to the left, right, above or below. The border tests must come
                    // first, since their short circuit keeps the neighbour reads inside the mask.
                    const bool edge = On(mask, x, y) && (x == 0 || y == 0 || x == c.width - 1 ||
                                                         y == c.height - 1 || !On(mask, x - 1, y) ||
                                                         !On(mask, x + 1, y) || !On(mask, x, y - 1) ||
                                                         !On(mask, x, y + 1));
                    if (!On(mask, x, y) && !same) ++offShapeMismatch;
                    if (edge && same) ++edgeLikePanel;
                }
            }
            EXPECT_EQ(offShapeMismatch, 0) << "picture " << id;
            EXPECT_EQ(edgeLikePanel, 0) << "picture " << id;
        }
    }
}

TEST(ArtResources, ControlsDoNotOverlapOnThePanel) {
    constexpr int kWidth = 136, kHeight = 114;
    // One cell for each panel pixel, holding the id of its last claimant. Free cells are -1
    // because 0 is a real control id.
    std::vector<int> owner(kWidth * kHeight, -1);
    int clashes = 0;
    // The ASSERT inside returns from the lambda only, so a pixel off the panel is reported, never
    // used as an index, and the caller's loop goes on.
    const auto claim = [&](int who, int x, int y) {
        ASSERT_TRUE(x >= 0 && y >= 0 && x < kWidth && y < kHeight) << who << " at " << x << "," << y;
        int& slot = owner[y * kWidth + x];
        if (slot != -1) {
            ++clashes;
            ADD_FAILURE() << "controls " << slot << " and " << who << " share " << x << "," << y;
        }
        slot = who;
    };
    for (const Control& c : kControls) {
        const QImage mask = c.rectangular ? QImage() : Bitmap(c.mask);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (c.rectangular || On(mask, x, y)) claim(c.id, c.x + x, c.y + y);
                // Ends the test at the fourth shared pixel, as two overlapping shapes would
                // otherwise report every pixel they share.
                if (clashes > 3) return;
            }
        }
    }
    // The pad's 55 by 41 area starts at (5, 18) on the panel. The label 100 is used by no row of
    // the table, so a failure message stays unambiguous.
    for (int y = 18; y < 18 + 41; ++y) {
        for (int x = 5; x < 5 + 55; ++x) claim(100, x, y);  // the pad
    }
    for (int y = 4; y < 13; ++y) {
        for (int x = 15; x < 110; ++x) claim(4, x, y);  // the text box
    }
    EXPECT_EQ(clashes, 0);
}

TEST(ArtResources, PadZonesAreDisjointAndHoldTheirLamps) {
    std::vector<int> zoneOf(55 * 41, -1);
    for (std::size_t d = 0; d < std::size(kZones); ++d) {
        SCOPED_TRACE(kZones[d].mask);
        const QImage mask = Bitmap(kZones[d].mask);
        ASSERT_FALSE(mask.isNull());
        int on = 0;
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 55; ++x) {
                if (!On(mask, x, y)) continue;
                ++on;
                // The check does not stop the test, and the pixel then passes to the later zone.
                EXPECT_EQ(zoneOf[y * 55 + x], -1) << "zones " << zoneOf[y * 55 + x] << " and " << d << " at " << x
                                                  << "," << y;
                zoneOf[y * 55 + x] = static_cast<int>(d);
            }
        }
        EXPECT_GT(on, 40);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_TRUE(On(mask, kZones[d].lampX + x, kZones[d].lampY + y));
            }
        }
    }
    // A click near the pad's middle reaches home, near its edges a direction.
    EXPECT_EQ(zoneOf[20 * 55 + 27], 4);
    // The expected numbers are indexes into kZones, not mask ids: 0 stands for mask 183.
    // Reordering that table means changing these lines.
    EXPECT_EQ(zoneOf[20 * 55 + 3], 0);
    EXPECT_EQ(zoneOf[20 * 55 + 51], 1);
    EXPECT_EQ(zoneOf[3 * 55 + 27], 2);
    EXPECT_EQ(zoneOf[37 * 55 + 27], 3);
}

// Averages HSV saturation from 0 (grey) to 1 over the pixels the mask turns on, or over all of
// them when the mask is null. With no pixel counted it returns 0 instead of dividing by zero.
double MeanSaturation(const QImage& picture, const QImage* mask) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (mask != nullptr && !On(*mask, x, y)) continue;
            sum += QColor::fromRgb(picture.pixel(x, y)).hsvSaturationF();
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

// Pressed and checked pictures differ from the normal one; disabled ones are
// greyer than it. The pad's three pictures follow the same rule.
TEST(ArtResources, StatePicturesAreDistinctAndDisabledIsGrey) {
    struct States {
        int normal, pressed, disabled, mask;
    };
    std::vector<States> all;
    for (const Control& c : kControls) all.push_back({c.pictures[0], c.pictures[1], c.disabled, c.mask});
    // The pad has no single mask, so its pictures are averaged whole.
    all.push_back({178, 179, 180, 0});
    for (const States& s : all) {
        SCOPED_TRACE(s.normal);
        const QImage normal = Bitmap(s.normal);
        EXPECT_NE(normal, Bitmap(s.pressed));
        if (s.disabled == 0) continue;
        // Kept in a named variable because its address is passed to both calls below.
        const QImage mask = s.mask != 0 ? Bitmap(s.mask) : QImage();
        const QImage disabled = Bitmap(s.disabled);
        // The disabled mean must be under half the normal one: a normal 0.6 needs less than 0.3. A
        // fully grey normal picture fails, as 0 is not below 0.
        EXPECT_LT(MeanSaturation(disabled, s.mask != 0 ? &mask : nullptr),
                  0.5 * MeanSaturation(normal, s.mask != 0 ? &mask : nullptr));
    }
    // Both panels have the same size, so the size test alone would not notice one picture used for
    // both.
    EXPECT_NE(Bitmap(136), Bitmap(253));
}

}  // namespace
