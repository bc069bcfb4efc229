/*
 * Drives the writing end of the camera's shared segment on a freshly installed camera: who gets to
 * open it, how long one writer keeps others out, which frame sizes pass and whether pixels survive
 * the trip. VcamWriter::Open succeeds here only after SetAdmission has opened the window, so the
 * tests call that first. Results are then read back through the same segment, by a VcamSegment for
 * its status or a VcamReader for the picture.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/VcamTestSupport.h"

using namespace platform::vcam;
using namespace vcamtest;

namespace {

class VcamWriterTest : public InstalledCameraTest {};

TEST_F(VcamWriterTest, AFeedIsAcceptedOnlyInsideTheAdmissionWindow) {
    std::unique_ptr<VcamWriter> writer;
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::NotAdmitted);
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    // Closing the window later does not cut a feed that was admitted.
    ASSERT_TRUE(SetAdmission(camera.segmentName, false));
    // Three bytes per pixel with no row padding, so an 8x8 frame is 192 bytes.
    const std::vector<std::uint8_t> frame(8 * 8 * 3, 7);
    EXPECT_EQ(writer->WriteFrame(frame.data(), 8, 8), VcamError::None);
}

TEST_F(VcamWriterTest, ASecondWriterIsRefusedUntilTheFirstIsGoneEvenByDeath) {
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    std::unique_ptr<VcamWriter> first, second;
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &first), VcamError::None);
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &second), VcamError::WriterBusy);
    // Frees the writer's place for the child, which would otherwise report WriterBusy.
    first.reset();

    // The endless pause keeps the child's writer open and its destructor from running, so SIGKILL
    // ends it without any cleanup of its own.
    Child child([segment = camera.segmentName](int fd) -> int {
        std::unique_ptr<VcamWriter> writer;
        Report(fd, static_cast<int>(VcamWriter::Open(segment, &writer)));
        for (;;) pause();
    });
    int error = -1;
    ASSERT_TRUE(child.Read(&error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &second), VcamError::WriterBusy);
    kill(child.Pid(), SIGKILL);
    // kill only sends the signal; reaping the child makes sure it is gone before the next Open.
    child.Wait();
    EXPECT_EQ(VcamWriter::Open(camera.segmentName, &second), VcamError::None);
}

TEST_F(VcamWriterTest, FrameSizesAreHeldTo1920By1080) {
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    std::unique_ptr<VcamWriter> writer;
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    // Larger than any size in the table, so a refusal comes from the dimensions and a size let
    // through by mistake still reads inside the buffer.
    const std::vector<std::uint8_t> big(1921 * 1081 * 3, 1);
    struct Case {
        int width, height;
        bool pixels;
        VcamError expected;
    };
    const Case cases[] = {
        {1920, 1080, true, VcamError::None}, {1, 1, true, VcamError::None},      {160, 120, true, VcamError::None},
        {1921, 1080, true, VcamError::BadFrame}, {1920, 1081, true, VcamError::BadFrame},
        {0, 120, true, VcamError::BadFrame},     {160, 0, true, VcamError::BadFrame},
        {-160, 120, true, VcamError::BadFrame},  {160, -120, true, VcamError::BadFrame},
        {160, 120, false, VcamError::BadFrame},
    };
    std::uint64_t written = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(writer->WriteFrame(c.pixels ? big.data() : nullptr, c.width, c.height), c.expected)
            << c.width << "x" << c.height;
        if (c.expected == VcamError::None) ++written;
    }
    // Three cases are accepted, 160x120 last, so the status below must keep that size although
    // seven refused frames follow it.
    EXPECT_EQ(writer->FramesWritten(), written);  // a refused frame leaves no trace
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    const VcamStatus status = segment->ReadStatus();
    EXPECT_EQ(status.width, 160u);
    EXPECT_EQ(status.height, 120u);
    EXPECT_EQ(status.framesWritten, written);
}

TEST_F(VcamWriterTest, TheFrameArrivesByteForByteWithItsSize) {
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    std::unique_ptr<VcamWriter> writer;
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    std::vector<std::uint8_t> frame(321 * 239 * 3);  // odd sizes: rows are not padded
    // A row is 321 * 3 = 963 bytes, so i / 963 adds one per row and a shifted or padded row
    // changes the values.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + i / 963);
    ASSERT_EQ(writer->WriteFrame(frame.data(), 321, 239), VcamError::None);
    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    ASSERT_EQ(reader->ReadNewest(&pixels, &info), VcamError::None);
    EXPECT_EQ(info.sequence, 1u);
    EXPECT_EQ(info.width, 321u);
    EXPECT_EQ(info.height, 239u);
    EXPECT_EQ(info.bytes, frame.size());
    EXPECT_EQ(pixels, frame);
}

}  // namespace
