#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/vcam/IDriverDevice.h"
#include "platform/vcam/VcamSegment.h"

namespace platform::vcam {

// The driver side of the private property set: it answers the 40- and
// 1048-byte requests (DriverProtocol.h) from the shared control block as a
// kernel driver would, writing its answer back into the request buffer.
//   property 0 get: version, 0, 0        set: the admission triple, or 0, 0, 0
//   property 1 get: live readers (ring and loopback devices), 7, 0   set: not supported
//   property 3 get: the holder's name    set: the holder's name
// Thread rule: any thread.
// Lock rule: m_lock serialises this handle's requests; the segment's control lock serialises processes.
class VcamControlDevice : public IDriverDevice {
public:
    static std::unique_ptr<VcamControlDevice> Open(const std::string& segmentName, VcamError* error = nullptr);

    ErrorCode DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                              std::uint32_t outLength, std::uint32_t* returned) override;

private:
    explicit VcamControlDevice(std::unique_ptr<VcamSegment> segment) : m_segment(std::move(segment)) {}
    ErrorCode Triple(std::uint32_t id, std::uint32_t flags, std::uint8_t* request, std::uint32_t outLength,
                     std::uint32_t* returned);
    ErrorCode Text(std::uint32_t id, std::uint32_t flags, std::uint8_t* request, std::uint32_t outLength,
                   std::uint32_t* returned);

    std::mutex m_lock;
    std::unique_ptr<VcamSegment> m_segment;
};

}  // namespace platform::vcam
