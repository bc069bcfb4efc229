#pragma once
#include "platform/media/CRgb24ConverterFilter.h"

namespace platform {

// Decodes DV frames (dvsd: 720 x 480 at 29.97 or 720 x 576 at 25 frames a
// second) into 24-bit RGB (blue, green, red, rows bottom-up). A frame that
// does not parse, or is of the other television system than the
// connection's, is dropped.
// Thread rule: as CRgb24ConverterFilter.
// Lock rule: the decoder and the scratch picture are touched only in Transform, under the receive lock.
class CDvDecoder : public CRgb24ConverterFilter {
public:
    CDvDecoder();
    ~CDvDecoder() override;

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) override;

    // Decodes one whole DV frame of exactly width x height into `rgb` (bottom-up rows of width x 3 bytes).
    bool Decode(const std::uint8_t* frame, std::size_t size, int width, int height, std::uint8_t* rgb);

private:
    void* m_decoder = nullptr;  // dv_decoder_t, kept opaque so the header needs no library header
    std::vector<std::uint8_t> m_topDown;
};

}  // namespace platform
