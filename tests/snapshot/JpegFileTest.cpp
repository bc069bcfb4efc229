#include "snapshot/JpegFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/message/MessageBox.h"
#include "snapshot/JpegTestImages.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

using snapshot::FlipRows;
using snapshot::SwapRedBlue;
using snapshot::WriteJpeg;
using snapshot::WriteJpegFromFrame;

// 1048576 bytes, for tests in which the memory capacity must not be the limit.
constexpr std::size_t kRoomy = 1 << 20;
constexpr std::uint8_t kGuard = 0xA5;
// Filled with kGuard behind the capacity under test, so an overrun lands in memory the test owns
// and can inspect.
constexpr std::size_t kGuardBytes = 256;
constexpr std::uint32_t kOverLibraryLimit = 70000;  // libjpeg refuses more than 65500 pixels a side

// Records every message box instead of showing it.
class MessageBoxes {
public:
    // The presenter captures this, so the object must stay at its address while it is installed.
    // The destructor puts an empty presenter in its place, or a later box would call into a dead
    // object.
    MessageBoxes() {
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& request) {
            boxes.push_back(request);
            // Answering at once lets the writer carry on without a user.
            return platform::IDOK;
        });
    }
    ~MessageBoxes() { platform::SetMessageBoxPresenter({}); }
    std::vector<platform::MessageBoxRequest> boxes;
};

// Largest and mean absolute difference per byte.
struct Difference {
    int largest = 0;
    double mean = 0;
};

// The loop runs over a and reads b at the same index, so b must be at least as long as a. For {10,
// 20} against {13, 20} the largest difference is 3 and the mean 1.5.
Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.largest = std::max(d.largest, e);
        sum += e;
    }
    // Empty input gives 0 here, where the division would give NaN.
    d.mean = a.empty() ? 0 : sum / a.size();
    return d;
}

// A null path selects memory as the only target. The buffer is cut to the returned count, so a
// failed encoding comes back as an empty vector.
std::vector<std::uint8_t> EncodeToMemory(const std::vector<std::uint8_t>& rgb, std::uint32_t w,
                                         std::uint32_t h, int colour, int quality) {
    std::vector<std::uint8_t> out(kRoomy);
    const std::size_t n = WriteJpeg(nullptr, out.data(), out.size(), rgb.data(), w, h, colour, quality);
    out.resize(n);
    return out;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A JPEG stream opens with FF D8 and closes with FF D9. The size test comes first because the
// index size() - 2 would wrap around on an empty vector.
bool IsCompleteJpeg(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[bytes.size() - 2] == 0xFF &&
           bytes.back() == 0xD9;
}

TEST(WriteJpeg, ColourRoundTripKeepsThePictureAtOddSizes) {
    MessageBoxes boxes;
    struct Size {
        std::uint32_t w, h;
    };
    // JPEG works in blocks of 8 x 8 pixels, so 1 x 1, 37 x 23 and 321 x 241 leave partly filled
    // blocks at the right and bottom edges.
    for (Size s : {Size{1, 1}, Size{37, 23}, Size{160, 120}, Size{321, 241}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const auto rgb = test::SmoothRgb(s.w, s.h);
        const auto jpeg = EncodeToMemory(rgb, s.w, s.h, 1, 90);
        ASSERT_TRUE(IsCompleteJpeg(jpeg));
        const auto decoded = test::DecodeJpeg(jpeg);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, s.w);
        EXPECT_EQ(decoded.height, s.h);
        ASSERT_EQ(decoded.components, 3);
        const Difference d = Compare(decoded.pixels, rgb);
        // JPEG loses detail, so the picture is held to bounds: the mean catches an overall shift,
        // the largest difference a local fault such as a damaged edge.
        EXPECT_LT(d.mean, 3.0);
        EXPECT_LT(d.largest, 40);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WriteJpeg, RedAndBlueStayWhereTheyAre) {
    // A picture that is all red must decode red, not blue: the input is RGB.
    std::vector<std::uint8_t> red(16 * 16 * 3);
    for (std::size_t i = 0; i < red.size(); i += 3) {
        red[i] = 230;
        red[i + 1] = 20;
        red[i + 2] = 10;
    }
    const auto decoded = test::DecodeJpeg(EncodeToMemory(red, 16, 16, 1, 90));
    ASSERT_TRUE(decoded.ok);
    // The input pixel is 230, 20, 10. With red and blue exchanged, byte 0 would come out near 10
    // and byte 2 near 230, failing both bounds, while ordinary coding loss stays well inside them.
    EXPECT_GT(decoded.pixels[0], 200);
    EXPECT_LT(decoded.pixels[2], 40);
}

TEST(WriteJpeg, GrayscaleUsesTheWritersLumaWeights) {
    const std::uint32_t w = 45, h = 31;
    const auto rgb = test::SmoothRgb(w, h);
    // Colour 0 asks for a single brightness component, though the input still has three bytes a
    // pixel.
    const auto jpeg = EncodeToMemory(rgb, w, h, 0, 95);
    const auto decoded = test::DecodeJpeg(jpeg);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.components, 1);
    std::vector<std::uint8_t> expected(std::size_t(w) * h);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The cast drops the fraction. The first pixel is 40, 30, 200, which gives 11.96 + 17.61 +
        // 22.8 = 52.37 and so 52.
        expected[i] = static_cast<std::uint8_t>(0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2]);
    }
    const Difference d = Compare(decoded.pixels, expected);
    EXPECT_LT(d.mean, 1.5);
    EXPECT_LT(d.largest, 12);
}

TEST(WriteJpeg, FileAndMemoryTogetherHoldTheSameBytes) {
    MessageBoxes boxes;
    test::TempDir dir;
    // A small picture (one block, written by the end step alone) and a noisy
    // one that needs several blocks.
    struct Case {
        std::uint32_t w, h;
        bool noisy;
    };
    for (Case c : {Case{8, 8, false}, Case{200, 150, true}}) {
        auto rgb = test::SmoothRgb(c.w, c.h);
        if (c.noisy) {
            rgb = test::NoisyRgb(c.w, c.h, 7);
        }
        const std::string path = dir.str() + "/both.jpg";
        std::vector<std::uint8_t> memory(kRoomy);
        const std::size_t n = WriteJpeg(path.c_str(), memory.data(), memory.size(), rgb.data(), c.w, c.h, 1, 80);
        memory.resize(n);
        const auto file = test::ReadFileBytes(path);
        EXPECT_EQ(file, memory);
        EXPECT_EQ(n, file.size());
        EXPECT_TRUE(IsCompleteJpeg(file));
        if (c.noisy) {
            // More than three blocks proves that full blocks were passed on several times before
            // the remainder; the small picture never fills one.
            EXPECT_GT(n, 3 * snapshot::kJpegBlockSize);
        } else {
            EXPECT_LT(n, snapshot::kJpegBlockSize);
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WriteJpeg, FileOnlyGivesZeroAndAReadableFile) {
    test::TempDir dir;
    const std::string path = dir.str() + "/only.jpg";
    const auto rgb = test::SmoothRgb(64, 48);
    // An existing file is replaced, not appended to.
    std::FILE* old = std::fopen(path.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("old contents", old);
    std::fclose(old);
    // Zero is the normal result without a memory target, so success has to be judged from the file
    // itself.
    EXPECT_EQ(WriteJpeg(path.c_str(), nullptr, 0, rgb.data(), 64, 48, 1, 75), 0u);
    const auto decoded = test::DecodeJpeg(test::ReadFileBytes(path));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 64u);
    EXPECT_EQ(decoded.height, 48u);
}

TEST(WriteJpeg, MemoryTargetTooSmallGivesZeroAndStaysWithinItsCapacity) {
    MessageBoxes boxes;
    const auto rgb = test::NoisyRgb(200, 150, 3);
    const auto whole = EncodeToMemory(rgb, 200, 150, 1, 80);
    // Makes sure that a capacity of one block plus 7 bytes, used below, really is too small for
    // this picture.
    ASSERT_GT(whole.size(), 2 * snapshot::kJpegBlockSize);

    // Exactly fitting works; one byte less, a capacity inside the first block,
    // and one between two block boundaries all give 0.
    for (std::size_t capacity : {whole.size(), whole.size() - 1, std::size_t(100),
                                 snapshot::kJpegBlockSize + 7, std::size_t(0)}) {
        SCOPED_TRACE(capacity);
        // The writer is told only of capacity, while the guard bytes follow directly behind it.
        // With capacity 0 the whole buffer is guard.
        std::vector<std::uint8_t> buffer(capacity + kGuardBytes, kGuard);
        const std::size_t n = WriteJpeg(nullptr, buffer.data(), capacity, rgb.data(), 200, 150, 1, 80);
        if (capacity == whole.size()) {
            EXPECT_EQ(n, whole.size());
            EXPECT_TRUE(std::equal(whole.begin(), whole.end(), buffer.begin()));
        } else {
            // A stream that was cut short is reported as 0, not as the number of bytes that did
            // fit.
            EXPECT_EQ(n, 0u);
        }
        for (std::size_t i = capacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "written past the capacity at " << i;
        }
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WriteJpeg, MemoryTooSmallStillWritesTheWholeFile) {
    test::TempDir dir;
    const std::string path = dir.str() + "/full.jpg";
    const auto rgb = test::SmoothRgb(120, 90);
    std::vector<std::uint8_t> small(64 + kGuardBytes, kGuard);
    // Only 64 bytes are offered. Running out of memory makes the result 0 but must not stop the
    // file, which is compared with a full encoding next.
    EXPECT_EQ(WriteJpeg(path.c_str(), small.data(), 64, rgb.data(), 120, 90, 1, 80), 0u);
    EXPECT_EQ(test::ReadFileBytes(path), EncodeToMemory(rgb, 120, 90, 1, 80));
    for (std::size_t i = 64; i < small.size(); ++i) {
        ASSERT_EQ(small[i], kGuard);
    }
}

TEST(WriteJpeg, NothingToEncodeGivesZeroAndNoFile) {
    MessageBoxes boxes;
    test::TempDir dir;
    const std::string path = dir.str() + "/none.jpg";
    const auto rgb = test::SmoothRgb(4, 4);
    std::vector<std::uint8_t> memory(1024);
    EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), rgb.data(), 0, 4, 1, 80), 0u);
    EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), rgb.data(), 4, 0, 1, 80), 0u);
    EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), nullptr, 4, 4, 1, 80), 0u);
    // Checked after zero width, zero height and a null picture: none of them may leave even an
    // empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WriteJpeg, FatalLibraryErrorReturnsZeroThroughTheRecoveryPoint) {
    MessageBoxes boxes;
    test::TempDir dir;
    const std::string path = dir.str() + "/wide.jpg";
    // One row is enough to pass the width limit, so the input stays at 70000 x 3 = 210000 bytes.
    std::vector<std::uint8_t> row(std::size_t(kOverLibraryLimit) * 3, 128);
    std::vector<std::uint8_t> memory(kRoomy);
    for (int colour : {1, 0}) {
        // Each pass must raise exactly one box of its own, so those of the colour pass are dropped
        // before the grayscale one.
        boxes.boxes.clear();
        EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), row.data(), kOverLibraryLimit, 1, colour, 80),
                  0u);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, snapshot::kJpegFatalCaption);
        // The style may carry other bits, so only the error icon is masked out and compared.
        EXPECT_EQ(boxes.boxes[0].style & platform::MB_ICONERROR, platform::MB_ICONERROR);
        EXPECT_EQ(boxes.boxes[0].owner, nullptr);
        // The library's limit in the text shows that its own message reached the user.
        EXPECT_NE(boxes.boxes[0].text.find("65500"), std::string::npos) << boxes.boxes[0].text;
    }
    // The writer is whole again afterwards.
    const auto rgb = test::SmoothRgb(16, 16);
    EXPECT_TRUE(IsCompleteJpeg(EncodeToMemory(rgb, 16, 16, 1, 80)));
}

// A write that fails half way (here a file size limit; a full disk alike)
// is the library's fatal write error with the system's reason, and leaves
// neither a cut picture nor a temporary file; a file that was there stays.
TEST(WriteJpeg, FailedWriteLeavesNoPartialFileAndKeepsTheOldOne) {
    MessageBoxes boxes;
    test::TempDir dir;
    const auto rgb = test::SmoothRgb(256, 256);
    std::vector<std::uint8_t> memory(kRoomy);
    const std::string fresh = dir.str() + "/fresh.jpg", old = dir.str() + "/old.jpg";
    std::ofstream(old) << "the picture before";
    for (const std::string& path : {fresh, old}) {
        SCOPED_TRACE(path);
        boxes.boxes.clear();
        bool written = true;
        {
            test::FileSizeLimit limit(1000);
            EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), rgb.data(), 256, 256, 1, 90, &written),
                      0u);
        }
        EXPECT_FALSE(written);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, snapshot::kJpegFatalCaption);
        EXPECT_NE(boxes.boxes[0].text.find(std::strerror(EFBIG)), std::string::npos) << boxes.boxes[0].text;
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"old.jpg"}));
    EXPECT_EQ(test::ReadFile(old), "the picture before");
    // Without the limit the same call replaces it whole.
    bool written = false;
    EXPECT_GT(WriteJpeg(old.c_str(), memory.data(), memory.size(), rgb.data(), 256, 256, 1, 90, &written), 0u);
    EXPECT_TRUE(written);
    EXPECT_TRUE(IsCompleteJpeg(test::ReadFileBytes(old)));
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"old.jpg"}));
}

TEST(WriteJpeg, PathInAMissingFolderNamesThePathAndTheReason) {
    MessageBoxes boxes;
    test::TempDir dir;
    const std::string path = dir.str() + "/no such folder/pics00000.jpg";
    const auto rgb = test::SmoothRgb(8, 8);
    std::vector<std::uint8_t> memory(4096, kGuard);
    bool written = true;
    EXPECT_EQ(WriteJpeg(path.c_str(), memory.data(), memory.size(), rgb.data(), 8, 8, 1, 75, &written), 0u);
    EXPECT_FALSE(written);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "JpegFile :\nCan't open " + path + "\n" + std::strerror(ENOENT));
    EXPECT_EQ(boxes.boxes[0].caption, snapshot::kJpegFileCaption);
    EXPECT_EQ(boxes.boxes[0].style & 0xF0u, platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(memory[0], kGuard);  // nothing encoded
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WriteJpegFromFrame, GivesTheSameBytesAsTheThreePreparationSteps) {
    struct Size {
        std::uint32_t w, h;
    };
    for (Size s : {Size{1, 1}, Size{3, 5}, Size{37, 23}, Size{320, 240}, Size{641, 479}}) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const auto frame = test::AsGrabbedFrame(test::SmoothRgb(s.w, s.h), s.w, s.h);
        // The copy is flipped and swapped in place into top-down RGB, while frame keeps its
        // bottom-up BGR bytes for the direct call.
        auto prepared = frame;
        // Rows are passed as exactly width x 3 bytes, with no padding even at odd widths.
        ASSERT_EQ(FlipRows(prepared.data(), s.w * 3, s.h), 1);
        ASSERT_EQ(SwapRedBlue(prepared.data(), s.w, s.h), 1);
        const auto expected = EncodeToMemory(prepared, s.w, s.h, 1, 80);
        std::vector<std::uint8_t> direct(kRoomy);
        const std::size_t n = WriteJpegFromFrame(nullptr, direct.data(), direct.size(), frame.data(), s.w, s.h, 80);
        direct.resize(n);
        // Two failed encodings would both be empty and compare equal, so an empty reference must
        // stop the test.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(direct, expected);
    }
}

TEST(WriteJpegFromFrame, RefusesNothingToEncode) {
    std::vector<std::uint8_t> memory(1024);
    // 12 bytes are a full 2 x 2 frame, so only the null pointer and the zero width can be the
    // cause of a refusal.
    std::vector<std::uint8_t> frame(12);
    EXPECT_EQ(WriteJpegFromFrame(nullptr, memory.data(), memory.size(), nullptr, 2, 2, 80), 0u);
    EXPECT_EQ(WriteJpegFromFrame(nullptr, memory.data(), memory.size(), frame.data(), 0, 2, 80), 0u);
}

// Joins the strings into one image without their terminating zeros: "abc", "def" becomes six
// bytes. The strings of one image must be equally long to act as rows.
std::vector<std::uint8_t> Rows(std::initializer_list<const char*> rows) {
    std::vector<std::uint8_t> bytes;
    for (const char* r : rows) {
        bytes.insert(bytes.end(), r, r + std::strlen(r));
    }
    return bytes;
}

TEST(FlipRows, ExchangesRowsAroundTheMiddle) {
    struct Case {
        std::vector<std::uint8_t> before;
        std::uint32_t bytesPerRow, rows;
        std::vector<std::uint8_t> after;
    };
    // Rows of 15 bytes: 5 pixels, an odd width.
    const Case cases[] = {
        {Rows({"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbb", "ccccccccccccccc"}), 15, 3,
         Rows({"ccccccccccccccc", "bbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaa"})},
        {Rows({"abcdefghijklmno"}), 15, 1, Rows({"abcdefghijklmno"})},
        {Rows({"abc", "def"}), 3, 2, Rows({"def", "abc"})},
        {Rows({"ab1", "cd2", "ef3", "gh4"}), 3, 4, Rows({"gh4", "ef3", "cd2", "ab1"})},
        {Rows({"ab1", "cd2", "ef3", "gh4", "ij5"}), 3, 5, Rows({"ij5", "gh4", "ef3", "cd2", "ab1"})},
    };
    // With five rows, 1 changes places with 5 and 2 with 4, while row 3 stays. A single row must
    // come back unchanged.
    for (const Case& c : cases) {
        auto image = c.before;
        EXPECT_EQ(FlipRows(image.data(), c.bytesPerRow, c.rows), 1);
        EXPECT_EQ(image, c.after) << c.rows << " rows";
    }
    EXPECT_EQ(FlipRows(nullptr, 3, 2), 0);
}

TEST(SwapRedBlue, ExchangesTheFirstAndThirdByteOfEveryPixel) {
    // 3 x 1 and 1 x 3: odd widths, and the same pixels either way.
    std::vector<std::uint8_t> image = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<std::uint8_t> swapped = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    // The swap works in place, so each shape starts from a fresh copy; swapping the same bytes
    // twice would restore them.
    auto wide = image;
    EXPECT_EQ(SwapRedBlue(wide.data(), 3, 1), 1);
    EXPECT_EQ(wide, swapped);
    auto tall = image;
    EXPECT_EQ(SwapRedBlue(tall.data(), 1, 3), 1);
    EXPECT_EQ(tall, swapped);
    // Only width x height pixels are touched.
    auto part = image;
    // One pixel of the nine bytes is named, so the six bytes behind it must keep their order.
    EXPECT_EQ(SwapRedBlue(part.data(), 1, 1), 1);
    EXPECT_EQ(part, (std::vector<std::uint8_t>{3, 2, 1, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(SwapRedBlue(nullptr, 3, 1), 0);
}

}  // namespace
