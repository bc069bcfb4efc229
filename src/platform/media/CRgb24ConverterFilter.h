#pragma once
#include "platform/media/CTransformFilter.h"

namespace platform {

// A transform whose output is always 24-bit RGB at the size and frame rate of
// what is connected to its input; the derived filter says which inputs it
// takes and how a frame is turned into RGB.
// Thread rule: as CTransformFilter.
// Lock rule: as CTransformFilter.
class CRgb24ConverterFilter : public CTransformFilter {
public:
    using CTransformFilter::CTransformFilter;

    HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
};

}  // namespace platform
