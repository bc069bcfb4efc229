#pragma once
#include <vector>

#include "platform/media/CRgb24ConverterFilter.h"

namespace platform {

// Turns YUY2, UYVY, NV12 and I420 (IYUV) pictures into 24-bit RGB: blue, green,
// red bytes, rows bottom-up, each row width x 3 bytes.
// Thread rule: as CRgb24ConverterFilter.
// Lock rule: the scratch picture is touched only in Transform, under the receive lock.
class CColorConverter : public CRgb24ConverterFilter {
public:
    CColorConverter();

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION dir, const AM_MEDIA_TYPE* mt) override;

    static bool Converts(const GUID& subtype);
    // Bytes of one input frame of this subtype and size.
    static std::size_t FrameBytes(const GUID& subtype, int width, int height);

private:
    std::vector<std::uint8_t> m_argb;  // the packed 4:2:2 formats go through 32-bit first
};

}  // namespace platform
