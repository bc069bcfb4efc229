#pragma once
#include "platform/media/IMediaSample.h"

namespace platform {

// Copies times, media times and the sync-point, preroll and discontinuity
// flags from one sample to another (what a converter passes on).
void CopySampleProperties(IMediaSample* from, IMediaSample* to);

}  // namespace platform
