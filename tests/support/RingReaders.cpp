#include "support/RingReaders.h"

#include <vector>

#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"

namespace test {

struct RingReaders::Readers {
    std::vector<std::unique_ptr<platform::vcam::VcamReader>> attached;
};

RingReaders::RingReaders(int count) : m_readers(std::make_unique<Readers>()) {
    platform::vcam::InstalledCamera camera;
    if (!platform::vcam::FindVirtualCamera(&camera)) return;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<platform::vcam::VcamReader> reader;
        if (platform::vcam::VcamReader::Attach(camera.segmentName, &reader) == platform::vcam::VcamError::None)
            m_readers->attached.push_back(std::move(reader));
    }
}

RingReaders::~RingReaders() = default;

int RingReaders::Attached() const { return static_cast<int>(m_readers->attached.size()); }

void RingReaders::KeepOnly(int count) {
    if (count < Attached()) m_readers->attached.resize(static_cast<std::size_t>(count));
}

std::uint64_t RingReaders::Next(std::uint64_t afterSequence, int timeoutMs, std::vector<std::uint8_t>* bgr,
                                int* width, int* height) {
    if (m_readers->attached.empty()) return 0;
    platform::vcam::FrameInfo info;
    if (m_readers->attached.front()->ReadNext(afterSequence, timeoutMs, bgr, &info) != platform::vcam::VcamError::None)
        return 0;
    *width = static_cast<int>(info.width);
    *height = static_cast<int>(info.height);
    return info.sequence;
}

}  // namespace test
