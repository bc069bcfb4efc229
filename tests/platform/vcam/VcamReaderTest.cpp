// Readers in real processes: the reader table of seven, a reader killed in
// the middle of its copies, whole frames under a writer that never pauses, a
// writer that never waits for a reader, frames of a closed or dead feed,
// damaged headers, and a camera removed under its readers.
#include <gtest/gtest.h>
#include <signal.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/VcamTestSupport.h"
#include "support/TempDir.h"

using namespace platform::vcam;
using namespace vcamtest;

namespace {

constexpr int kAttached = 1;

// Forked child: attaches, reports its result and slot, then either idles
// until killed or (with `spin`) copies the newest frame in a loop.
std::unique_ptr<Child> StartReader(const std::string& segment, bool spin) {
    return std::make_unique<Child>([segment, spin](int fd) -> int {
        std::unique_ptr<VcamReader> reader;
        const VcamError error = VcamReader::Attach(segment, &reader);
        Report(fd, static_cast<int>(error));
        if (error != VcamError::None) return 1;
        Report(fd, reader->Slot());
        std::vector<std::uint8_t> pixels;
        FrameInfo info;
        bool told = false;
        for (;;) {
            if (!spin) {
                pause();
                continue;
            }
            if (reader->ReadNewest(&pixels, &info) == VcamError::None && !told) {
                Report(fd, kAttached);  // now inside its read loop
                told = true;
            }
        }
    });
}

class VcamReaders : public InstalledCameraTest {
protected:
    void OpenWriter() {
        ASSERT_TRUE(SetAdmission(camera.segmentName, true));
        ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
        ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    }
    std::unique_ptr<VcamWriter> writer;
};

TEST_F(VcamReaders, SevenAttachTheEighthIsRefusedAndAKilledReaderFreesItsSlot) {
    OpenWriter();
    const std::vector<std::uint8_t> frame(1920 * 1080 * 3, 0x5A);
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        while (!stop) writer->WriteFrame(frame.data(), 1920, 1080);
    });

    std::vector<std::unique_ptr<Child>> readers;
    std::vector<int> slots;
    for (int i = 0; i < kMaxReaders; ++i) {
        readers.push_back(StartReader(camera.segmentName, i == 3));
        int error = -1, slot = -1;
        ASSERT_TRUE(readers.back()->Read(&error));
        ASSERT_EQ(error, static_cast<int>(VcamError::None)) << "reader " << i;
        ASSERT_TRUE(readers.back()->Read(&slot));
        slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    std::unique_ptr<VcamReader> eighth;
    EXPECT_EQ(VcamReader::Attach(camera.segmentName, &eighth), VcamError::ReaderTableFull);
    EXPECT_EQ(eighth, nullptr);
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    EXPECT_EQ(segment->CountReaders(), 7u);

    // Reader 3 copies 1080p frames in a loop; kill it where it stands.
    int inLoop = 0;
    ASSERT_TRUE(readers[3]->Read(&inLoop));
    ASSERT_EQ(inLoop, kAttached);
    kill(readers[3]->Pid(), SIGKILL);
    const int status = readers[3]->Wait();
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(segment->CountReaders(), 6u);
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &eighth), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    ASSERT_EQ(eighth->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
    EXPECT_EQ(pixels, frame);
    stop = true;
    feed.join();
}

TEST_F(VcamReaders, ADetachedReaderFreesItsSlotAtOnce) {
    std::vector<std::unique_ptr<VcamReader>> readers(kMaxReaders);
    for (auto& r : readers) ASSERT_EQ(VcamReader::Attach(camera.segmentName, &r), VcamError::None);
    std::unique_ptr<VcamReader> extra;
    EXPECT_EQ(VcamReader::Attach(camera.segmentName, &extra), VcamError::ReaderTableFull);
    const int freed = readers[2]->Slot();
    readers[2].reset();
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &extra), VcamError::None);
    EXPECT_EQ(extra->Slot(), freed);
}

// Seven processes read while the writer writes frames of changing sizes as
// fast as it can; each checks every frame's size and every byte against the
// frame's sequence number, so a torn or mislabelled frame cannot pass.
TEST_F(VcamReaders, EveryReaderGetsWholeFramesFromAFastWriter) {
    OpenWriter();
    constexpr std::uint64_t kFrames = 600;
    const auto width = [](std::uint64_t s) { return 640 + static_cast<int>(s % 5) * 320; };
    const auto height = [](std::uint64_t s) { return 360 + static_cast<int>(s % 3) * 360; };
    struct Tally {
        std::uint64_t whole = 0, bad = 0, retries = 0, last = 0;
    };
    std::vector<std::unique_ptr<Child>> readers;
    for (int i = 0; i < kMaxReaders; ++i) {
        readers.push_back(std::make_unique<Child>([&, segment = camera.segmentName](int fd) {
            std::unique_ptr<VcamReader> reader;
            const VcamError error = VcamReader::Attach(segment, &reader);
            Report(fd, static_cast<int>(error));
            if (error != VcamError::None) return 1;
            Tally tally;
            std::vector<std::uint8_t> pixels;
            FrameInfo info;
            while (tally.last < kFrames) {
                const VcamError e = reader->ReadNext(tally.last, 30000, &pixels, &info);
                if (e == VcamError::Overtaken) continue;
                if (e != VcamError::None) break;
                const bool sizeOk = info.width == static_cast<std::uint32_t>(width(info.sequence)) &&
                                    info.height == static_cast<std::uint32_t>(height(info.sequence)) &&
                                    pixels.size() == info.bytes;
                const bool ok = sizeOk && MatchesPattern(info.sequence, pixels.data(), pixels.size(), false, 0, 0);
                ++(ok ? tally.whole : tally.bad);
                tally.last = info.sequence;
            }
            tally.retries = reader->Retries();
            Report(fd, tally);
            return 0;
        }));
        int error = -1;
        ASSERT_TRUE(readers.back()->Read(&error));
        ASSERT_EQ(error, static_cast<int>(VcamError::None));
    }

    std::vector<std::uint8_t> frame;
    for (std::uint64_t s = 1; s <= kFrames; ++s) {
        FillPattern(s, &frame, width(s), height(s));
        ASSERT_EQ(writer->WriteFrame(frame.data(), width(s), height(s)), VcamError::None);
    }
    std::uint64_t retries = 0;
    for (auto& r : readers) {
        Tally tally;
        ASSERT_TRUE(r->Read(&tally));
        EXPECT_EQ(tally.bad, 0u);
        EXPECT_GE(tally.whole, 1u);
        EXPECT_EQ(tally.last, kFrames);  // the newest frame always arrives
        retries += tally.retries;
        EXPECT_EQ(WEXITSTATUS(r->Wait()), 0);
    }
    RecordProperty("retries", static_cast<int>(retries));
}

// A writer that waited for readers would hang here: every reader is
// stopped (SIGSTOP) in the middle of its read loop while 50 frames go out.
TEST_F(VcamReaders, TheWriterNeverWaitsForAStoppedReader) {
    OpenWriter();
    const std::vector<std::uint8_t> first(1920 * 1080 * 3, 1);
    ASSERT_EQ(writer->WriteFrame(first.data(), 1920, 1080), VcamError::None);
    std::vector<std::unique_ptr<Child>> readers;
    for (int i = 0; i < kMaxReaders; ++i) {
        readers.push_back(StartReader(camera.segmentName, true));
        int error = -1, slot = -1, inLoop = 0;
        ASSERT_TRUE(readers.back()->Read(&error));
        ASSERT_EQ(error, 0);
        ASSERT_TRUE(readers.back()->Read(&slot));
        ASSERT_TRUE(readers.back()->Read(&inLoop));
        kill(readers.back()->Pid(), SIGSTOP);
    }
    std::vector<std::uint8_t> frame;
    for (std::uint64_t s = 2; s <= 51; ++s) {
        FillPattern(s, &frame, 1920, 1080);
        ASSERT_EQ(writer->WriteFrame(frame.data(), 1920, 1080), VcamError::None);
    }
    EXPECT_EQ(writer->FramesWritten(), 51u);
    for (auto& r : readers) kill(r->Pid(), SIGCONT);

    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    EXPECT_EQ(segment->CountReaders(), 7u);
}

TEST_F(VcamReaders, ReadingBeforeAnyFrameAndWaitingInVain) {
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    EXPECT_EQ(reader->ReadNewest(&pixels, &info), VcamError::NoWriter);
    EXPECT_EQ(reader->ReadNext(0, 50, &pixels, &info), VcamError::NoWriter);
    OpenWriter();
    EXPECT_EQ(reader->ReadNewest(&pixels, &info), VcamError::NoFrame);
    EXPECT_EQ(reader->ReadNext(0, 50, &pixels, &info), VcamError::TimedOut);
}

TEST_F(VcamReaders, NoFrameOfAClosedOrDeadFeedIsHandedOutAsNew) {
    std::vector<std::uint8_t> frame, pixels;
    FrameInfo info;
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);

    // A writer in another process writes a frame and is killed.
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    Child feeder([segment = camera.segmentName](int fd) {
        std::unique_ptr<VcamWriter> w;
        Report(fd, static_cast<int>(VcamWriter::Open(segment, &w)));
        std::vector<std::uint8_t> f;
        FillPattern(1, &f, PatternWidth(1), PatternHeight(1));
        Report(fd, static_cast<int>(w ? w->WriteFrame(f.data(), PatternWidth(1), PatternHeight(1)) : VcamError::NoWriter));
        for (;;) pause();
        return 0;
    });
    int opened = -1, wrote = -1;
    ASSERT_TRUE(feeder.Read(&opened));
    ASSERT_TRUE(feeder.Read(&wrote));
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(wrote, 0);
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    ASSERT_EQ(reader->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 1u);
    kill(feeder.Pid(), SIGKILL);
    feeder.Wait();
    std::unique_ptr<VcamReader> late;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &late), VcamError::None);
    EXPECT_EQ(late->ReadNewest(&pixels, &info), VcamError::NoWriter);
    EXPECT_EQ(late->ReadNext(0, 300, &pixels, &info), VcamError::NoWriter);

    // A writer of this process that closes; then a build that opens one and
    // fails before its first frame.
    OpenWriter();
    FillPattern(2, &frame, PatternWidth(2), PatternHeight(2));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(2), PatternHeight(2)), VcamError::None);
    ASSERT_EQ(late->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 2u);
    writer.reset();
    EXPECT_EQ(late->ReadNewest(&pixels, &info), VcamError::NoWriter);
    OpenWriter();
    writer.reset();
    EXPECT_EQ(late->ReadNext(0, 300, &pixels, &info), VcamError::NoWriter);

    // The next live feed: nothing until its own first frame.
    OpenWriter();
    EXPECT_EQ(late->ReadNewest(&pixels, &info), VcamError::NoFrame);
    EXPECT_EQ(late->ReadNext(0, 300, &pixels, &info), VcamError::TimedOut);
    FillPattern(3, &frame, PatternWidth(3), PatternHeight(3));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(3), PatternHeight(3)), VcamError::None);
    ASSERT_EQ(late->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 3u);
    EXPECT_TRUE(MatchesPattern(3, pixels.data(), pixels.size(), true, info.width, info.height));
}

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(VcamReaders, ADamagedHeaderEndsTheWaitAtItsTimeLimitWithoutSpinning) {
    OpenWriter();
    std::vector<std::uint8_t> frame, pixels;
    FrameInfo info;
    FillPattern(1, &frame, PatternWidth(1), PatternHeight(1));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1)), VcamError::None);
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    FrameHeader& newest = segment->Control()->frames[1 % kFrameBuffers];

    const struct {
        const char* name;
        std::uint32_t width, height, bytes;
    } damage[] = {
        {"width over the limit", 5000, 48, 5000 * 48 * 3},
        {"zero height", 64, 0, 0},
        {"byte count that does not match", 64, 48, 17},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        std::atomic_ref<std::uint32_t>(newest.width).store(d.width);
        std::atomic_ref<std::uint32_t>(newest.height).store(d.height);
        std::atomic_ref<std::uint32_t>(newest.bytes).store(d.bytes);
        EXPECT_EQ(reader->ReadNewest(&pixels, &info), VcamError::Damaged);
        const auto cpu = ThreadCpuTime();
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(reader->ReadNext(0, 600, &pixels, &info), VcamError::Damaged);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(550));
        EXPECT_LT(ThreadCpuTime() - cpu, std::chrono::milliseconds(200));  // it waited, it did not spin
    }
    // The writer's next frame replaces it.
    FillPattern(2, &frame, PatternWidth(2), PatternHeight(2));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(2), PatternHeight(2)), VcamError::None);
    ASSERT_EQ(reader->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 2u);
}

TEST_F(VcamReaders, ARemovedCameraEndsTheWaitAndAReinstalledOneIsNoticed) {
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    VcamError result = VcamError::None;
    std::thread waiter([&] { result = reader->ReadNext(0, 30000, &pixels, &info); });
    // Asleep in its wait or not yet, the waiter learns of the removal at once.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(RemoveVirtualCamera(), VcamError::None);
    waiter.join();
    EXPECT_EQ(result, VcamError::Removed);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    EXPECT_EQ(reader->ReadNext(0, 50, &pixels, &info), VcamError::Removed);

    // The name given to a new segment behind the readers' backs is noticed too.
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    ASSERT_TRUE(UnlinkSegment(camera.segmentName));
    ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
    EXPECT_EQ(reader->ReadNext(0, 10000, &pixels, &info), VcamError::Removed);
}

TEST_F(VcamReaders, FramesCarryTheirCaptureTimeAndTheFeedsFrameInterval) {
    OpenWriter();
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> frame, pixels;
    FrameInfo info;
    FillPattern(1, &frame, PatternWidth(1), PatternHeight(1));
    writer->SetFrameInterval(666667);  // 15 frames a second
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1), 123456789), VcamError::None);
    ASSERT_EQ(reader->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.captureTime, 123456789);
    EXPECT_EQ(info.frameInterval, 666667);

    // Without a time of its own, a frame is stamped with the monotonic clock.
    const auto before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count() / 100;
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1)), VcamError::None);
    ASSERT_EQ(reader->ReadNext(1, 10000, &pixels, &info), VcamError::None);
    EXPECT_GE(info.captureTime, before);
    EXPECT_LT(info.captureTime, before + 10 * 10000000LL);

    // A new feed starts without a known interval.
    writer.reset();
    OpenWriter();
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1)), VcamError::None);
    ASSERT_EQ(reader->ReadNext(2, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.frameInterval, 0);
}

TEST_F(VcamReaders, AWaitingReaderWakesForTheNextFrameAndGetsTheNewest) {
    OpenWriter();
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    VcamError result = VcamError::None;
    std::thread waiter([&] { result = reader->ReadNext(0, 30000, &pixels, &info); });
    std::vector<std::uint8_t> frame;
    FillPattern(1, &frame, PatternWidth(1), PatternHeight(1));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1)), VcamError::None);
    waiter.join();
    ASSERT_EQ(result, VcamError::None);
    EXPECT_EQ(info.sequence, 1u);
    EXPECT_TRUE(MatchesPattern(1, pixels.data(), pixels.size(), true, info.width, info.height));

    // Three more frames while nobody reads: the next read skips to the newest.
    for (std::uint64_t s = 2; s <= 4; ++s) {
        FillPattern(s, &frame, PatternWidth(s), PatternHeight(s));
        ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(s), PatternHeight(s)), VcamError::None);
    }
    ASSERT_EQ(reader->ReadNext(1, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 4u);
    EXPECT_EQ(info.bytes, static_cast<std::uint32_t>(PatternWidth(4) * PatternHeight(4) * 3));
    EXPECT_TRUE(MatchesPattern(4, pixels.data(), pixels.size(), true, info.width, info.height));
}

// The frame a reader is about to copy is being rewritten (its buffer's
// version is odd): the reader never hands it out, and once the rewrite ends
// it gets the frame. A writer that died in the middle of a frame leaves such
// a buffer behind; the next writer carries on from it.
TEST_F(VcamReaders, AFrameUnderRewriteIsNeverHandedOut) {
    OpenWriter();
    std::vector<std::uint8_t> frame;
    FillPattern(1, &frame, PatternWidth(1), PatternHeight(1));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(1), PatternHeight(1)), VcamError::None);
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    FrameHeader& newest = segment->Control()->frames[1 % kFrameBuffers];
    std::atomic_ref<std::uint64_t> version(newest.version);

    const std::uint64_t stable = version.load();
    version.store(stable + 1);  // as a writer does before it copies
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    EXPECT_EQ(reader->ReadNewest(&pixels, &info), VcamError::Overtaken);
    EXPECT_GT(reader->Retries(), 0u);
    version.store(stable + 2);
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None);
    EXPECT_TRUE(MatchesPattern(1, pixels.data(), pixels.size(), true, info.width, info.height));

    // A header that names another frame than the newest is not trusted either.
    std::atomic_ref<std::uint64_t>(newest.sequence).store(7);
    EXPECT_EQ(reader->ReadNewest(&pixels, &info), VcamError::Overtaken);
    std::atomic_ref<std::uint64_t>(newest.sequence).store(1);

    // The next buffer was left half written by a writer that died.
    FrameHeader& abandoned = segment->Control()->frames[2 % kFrameBuffers];
    std::atomic_ref<std::uint64_t>(abandoned.version).store(std::atomic_ref<std::uint64_t>(abandoned.version).load() | 1);
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 1u);  // still the last whole frame
    FillPattern(2, &frame, PatternWidth(2), PatternHeight(2));
    ASSERT_EQ(writer->WriteFrame(frame.data(), PatternWidth(2), PatternHeight(2)), VcamError::None);
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 2u);
    EXPECT_TRUE(MatchesPattern(2, pixels.data(), pixels.size(), true, info.width, info.height));
}

}  // namespace

TEST_F(VcamReaders, AYuy2FrameIsStoredAsItIsAndHandedOutAsBgrBottomUp) {
    OpenWriter();
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    constexpr int kWidth = 4, kHeight = 2;
    // The top row white, the bottom row black, neutral colour.
    std::vector<std::uint8_t> yuy2(kWidth * kHeight * 2);
    for (std::size_t i = 0; i < yuy2.size(); i += 2) {
        yuy2[i] = i < yuy2.size() / 2 ? 235 : 16;
        yuy2[i + 1] = 128;
    }
    ASSERT_EQ(writer->WriteFrame(yuy2.data(), kWidth, kHeight, -1, kFormatYuy2TopDown), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    ASSERT_EQ(reader->ReadNext(0, 10000, &pixels, &info), VcamError::None);
    EXPECT_EQ(info.bytes, kWidth * kHeight * 3u);
    ASSERT_EQ(pixels.size(), kWidth * kHeight * 3u);
    for (int i = 0; i < kWidth * 3; ++i) {
        EXPECT_LE(pixels[i], 2) << "bottom row first, black";
        EXPECT_GE(pixels[kWidth * 3 + i], 253) << "top row last, white";
    }
    // An odd YUY2 width cannot be stored: its pixel pairs would not close.
    EXPECT_EQ(writer->WriteFrame(yuy2.data(), 3, kHeight, -1, kFormatYuy2TopDown), VcamError::BadFrame);
    EXPECT_EQ(writer->WriteFrame(yuy2.data(), kWidth, kHeight, -1, 99), VcamError::BadFrame);
}
