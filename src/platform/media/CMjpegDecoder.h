#pragma once
#include "platform/media/CRgb24ConverterFilter.h"

namespace platform {

// Decodes motion-JPEG frames into 24-bit RGB (blue, green, red, rows
// bottom-up, rows of width x 3 bytes). A frame that does not decode, or
// decodes to another size than the connection's, is dropped.
// Thread rule: as CRgb24ConverterFilter.
// Lock rule: as CRgb24ConverterFilter.
class CMjpegDecoder : public CRgb24ConverterFilter {
public:
    CMjpegDecoder();

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;

    // Decodes one JPEG image of exactly width x height into `rgb` (bottom-up
    // rows of width x 3 bytes). False for anything else.
    static bool DecodeBottomUp(const std::uint8_t* jpeg, std::size_t size, int width, int height,
                               std::uint8_t* rgb);
};

}  // namespace platform
