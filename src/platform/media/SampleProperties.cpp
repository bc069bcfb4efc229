/*
 * Carries one sample's timing and flags over to another; the picture data is not copied.
 */
#include "platform/media/SampleProperties.h"

namespace platform {

void CopySampleProperties(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start, end;
    // With any result but S_OK, the target keeps the times it had.
    if (from->GetTime(&start, &end) == S_OK) to->SetTime(&start, &end);
    std::int64_t mediaStart, mediaEnd;
    if (from->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) to->SetMediaTime(&mediaStart, &mediaEnd);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
}

}  // namespace platform
