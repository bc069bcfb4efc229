#include "platform/vcam/VcamControlDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/DebugTrace.h"

namespace platform::vcam {
namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign of an int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<VcamControlDevice> VcamControlDevice::Open(const std::string& segmentName, VcamError* error) {
    std::unique_ptr<VcamSegment> segment;
    const VcamError result = VcamSegment::Open(segmentName, &segment);
    // Callers that pass no error pointer learn only from the null result that opening failed.
    if (error) *error = result;
    if (result != VcamError::None) return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<VcamControlDevice>(new VcamControlDevice(std::move(segment)));
}

ErrorCode VcamControlDevice::DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                                             std::uint32_t outLength, std::uint32_t* returned) {
    // Cleared first, so every refusal below reports 0 bytes. A successful set also leaves it at 0,
    // and nothing is then copied to out.
    if (returned) *returned = 0;
    if (code != IOCTL_KS_PROPERTY) return ERROR_INVALID_FUNCTION;
    if (!in || !returned) return ERROR_INVALID_PARAMETER;
    // The set id, property id and flags fill the first 24 bytes; they must be present before any
    // of them is read.
    if (inLength < kRequestHeaderBytes) return ERROR_INSUFFICIENT_BUFFER;
    // Work on a copy, as a driver copies a buffered request, so in == out is safe.
    std::uint8_t request[kTextRequestBytes] = {};
    // Longer input is cut at 1048 bytes, the largest request there is; shorter input leaves zeros
    // behind it.
    std::memcpy(request, in, std::min<std::size_t>(inLength, sizeof request));
    if (std::memcmp(request + kSetIdOffset, kPropertySetBytes.data(), kPropertySetBytes.size()) != 0)
        return ERROR_SET_NOT_FOUND;
    const std::uint32_t id = Get32(request + kPropertyIdOffset);
    const std::uint32_t flags = Get32(request + kFlagsOffset);
    if (flags != KSPROPERTY_TYPE_GET && flags != KSPROPERTY_TYPE_SET) return ERROR_NOT_SUPPORTED;
    // Text requests need 24 + 1024 = 1048 bytes, all others 40. Both buffers are held to this
    // below, so Triple and Text need no length checks of their own.
    const std::size_t needed = id == kPropertyHolder ? kTextRequestBytes : kTripleRequestBytes;
    if (id != kPropertyDriverInfo && id != kPropertyUsage && id != kPropertyHolder) return ERROR_NOT_FOUND;
    if (inLength < needed) return ERROR_INSUFFICIENT_BUFFER;
    // Only a get writes to out, so a set may pass a null output buffer.
    if (flags == KSPROPERTY_TYPE_GET && (!out || outLength < needed)) return ERROR_INSUFFICIENT_BUFFER;

    std::lock_guard<std::mutex> guard(m_lock);
    const ErrorCode rc = id == kPropertyHolder ? Text(id, flags, request, outLength, returned)
                                               : Triple(id, flags, request, outLength, returned);
    if (rc == ERROR_SUCCESS && *returned > 0) std::memcpy(out, request, *returned);
    return rc;
}

ErrorCode VcamControlDevice::Triple(std::uint32_t id, std::uint32_t flags, std::uint8_t* request, std::uint32_t,
                                    std::uint32_t* returned) {
    ControlBlock* c = m_segment->Control();
    if (flags == KSPROPERTY_TYPE_GET) {
        std::uint32_t values[3] = {};
        if (id == kPropertyDriverInfo) {
            values[0] = c->driverVersion;
        } else {
            // Applications on the loopback devices and the PipeWire node use the virtual camera as much as
            // those on the ring.
            values[0] = m_segment->CountReaders() + m_segment->LoopbackReaders() + m_segment->PipeWireReaders();
            values[1] = kMaxReaders;
        }
        Put32(request + kValue1Offset, values[0]);
        Put32(request + kValue2Offset, values[1]);
        Put32(request + kValue3Offset, values[2]);
        Put32(request + kReservedOffset, 0);
        *returned = kTripleRequestBytes;
        return ERROR_SUCCESS;
    }
    if (id != kPropertyDriverInfo) return ERROR_NOT_SUPPORTED;
    const std::uint32_t values[3] = {Get32(request + kValue1Offset), Get32(request + kValue2Offset),
                                     Get32(request + kValue3Offset)};
    const bool open = std::equal(values, values + 3, kAdmissionValues.begin());
    const bool close = values[0] == 0 && values[1] == 0 && values[2] == 0;
    if (!open && !close) {
        DebugTracef("vcam: admission refused: %08x %08x %08x\n", values[0], values[1], values[2]);
        return ERROR_INVALID_PARAMETER;
    }
    VcamSegment::ControlLock lock(*m_segment);
    if (!lock.Held()) return ERROR_GEN_FAILURE;
    std::copy(values, values + 3, c->admission);
    return ERROR_SUCCESS;
}

ErrorCode VcamControlDevice::Text(std::uint32_t, std::uint32_t flags, std::uint8_t* request, std::uint32_t,
                                  std::uint32_t* returned) {
    ControlBlock* c = m_segment->Control();
    char* text = reinterpret_cast<char*>(request + kTextOffset);
    VcamSegment::ControlLock lock(*m_segment);
    if (!lock.Held()) return ERROR_GEN_FAILURE;
    if (flags == KSPROPERTY_TYPE_GET) {
        const std::size_t length = strnlen(c->holder, kMaxTextLength);
        // Clears the whole field first, so no text from the caller's request is sent back after
        // the holder's name.
        std::memset(text, 0, kTextBytes);
        std::memcpy(text, c->holder, length);
        *returned = kTextRequestBytes;
        return ERROR_SUCCESS;
    }
    const std::size_t length = strnlen(text, kTextBytes);
    // strnlen gives 1024 when no terminator is found, one more than the longest name allowed.
    if (length > kMaxTextLength) return ERROR_INVALID_PARAMETER;  // no terminator inside the field
    // Without this a short name would leave the tail of a longer earlier one in the shared block.
    std::memset(c->holder, 0, kTextBytes);
    std::memcpy(c->holder, text, length);
    return ERROR_SUCCESS;
}

}  // namespace platform::vcam
