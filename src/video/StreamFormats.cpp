/*
 * Carries a capture format between the settings, the camera's pin and the choices of a dialog. A
 * stored format is read from four options and offered to the pin, one capability after another,
 * until it is accepted; storing writes the same four options. The listing functions walk the
 * capabilities too: first for the subtypes on offer, then for the sizes and frame rates of one
 * subtype. Each walk passes over a capability whose query does not return S_OK.
 */
#include "video/StreamFormats.h"

#include <array>
#include <cstdio>
#include <map>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/MediaGuids.h"
#include "settings/CSettings.h"
#include "video/SubtypeLabels.h"

using namespace platform;

namespace {

// Frame rates are worked out in single precision, as frames a second.
constexpr float kUnitsPerSecondF = 10'000'000.0f;

// The size set's order: by width, then height.
std::int64_t SizeKey(const FrameSize& size) { return std::int64_t{size.width} * 10000 + size.height; }

}  // namespace

std::optional<StoredStreamFormat> ReadStreamFormat(CSettings* settings) {
    if (!settings) return std::nullopt;
    StoredStreamFormat format;
    if (!settings->GetInt(kResolutionXOption, format.width) || !settings->GetInt(kResolutionYOption, format.height) ||
        !settings->GetInt64(kFrameIntervalOption, format.frameInterval))
        return std::nullopt;
    if (COption* option = settings->Find(kSubtypeOption)) {
        // The lock spans both the length check and the copy, so the value cannot change between
        // them.
        SingleLock guard(*option);
        const CBuffer& bytes = option->GetValue();
        // A value of fewer than 16 bytes leaves the subtype at GUID_NULL, and ApplyStreamFormatTo
        // then tries nothing.
        if (bytes.GetLength() >= static_cast<std::int32_t>(sizeof(GUID)))
            format.subtype = GuidFromBytes(bytes.GetData());
    }
    return format;
}

HRESULT ApplyStreamFormatTo(IAMStreamConfig& config, const StoredStreamFormat& format) {
    if (format.subtype == GUID_NULL) return S_OK;
    std::int32_t count = 0, size = 0;
    // A pin that cannot count its capabilities keeps its current format, which is not treated as
    // an error.
    if (FAILED(config.GetNumberOfCapabilities(&count, &size))) return S_OK;
    for (std::int32_t index = 0; index < count; ++index) {
        AM_MEDIA_TYPE mt;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if (config.GetStreamCaps(index, &mt, &caps) != S_OK) continue;
        // The block must hold a whole video-info header, since its fields are written below.
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != format.subtype || mt.formattype != FORMAT_VideoInfo ||
            mt.cbFormat() < kMinVideoInfoBytes || !mt.pbFormat())
            continue;
        // The capability serves as a template: the size, and the interval unless it is -1, are
        // overwritten, and the other fields go to SetFormat as the pin supplied them.
        VIDEOINFOHEADER* info = mt.VideoInfo();
        info->bmiHeader.biWidth = format.width;
        info->bmiHeader.biHeight = format.height;
        if (format.frameInterval != kKeepFrameInterval) info->AvgTimePerFrame = format.frameInterval;
        if (SUCCEEDED(config.SetFormat(&mt))) {
            OutputDebugString(kFormatAcceptedTrace);
            break;
        }
        OutputDebugString(kFormatRefusedTrace);
    }
    return S_OK;
}

bool StoreStreamFormat(CSettings& settings, int width, int height, REFERENCE_TIME frameDuration, const GUID& subtype) {
    // The interval is kept in a 4-byte number, as the reader expects it.
    const auto interval = static_cast<std::int32_t>(frameDuration);
    const std::array<std::uint8_t, 16> bytes = GuidToBytes(subtype);
    settings.SetInt(kResolutionXOption, width, 0);
    settings.SetInt(kResolutionYOption, height, 0);
    settings.SetInt(kFrameIntervalOption, interval, 0);
    // The subtype is kept as 16 raw bytes, the form ReadStreamFormat turns back into a GUID.
    settings.SetValue(kSubtypeOption, bytes.data(), static_cast<std::int32_t>(bytes.size()), REG_BINARY, 0);
    return settings.Save(kStreamFormatSaveMask) == ERROR_SUCCESS;
}

StreamTypeList ListStreamTypes(IAMStreamConfig& config) {
    StreamTypeList list;
    std::int32_t count = 0, size = 0;
    if (FAILED(config.GetNumberOfCapabilities(&count, &size))) return list;
    for (std::int32_t index = 0; index < count; ++index) {
        AM_MEDIA_TYPE mt;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if (config.GetStreamCaps(index, &mt, &caps) != S_OK) continue;
        if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) continue;
        bool listed = false;
        // Many capabilities may share a subtype and differ in size, so a subtype already listed is
        // passed over.
        for (const StreamType& type : list.types) listed = listed || type.subtype == mt.subtype;
        if (listed) continue;
        if (auto label = SubtypeLabel(mt.subtype)) list.types.push_back({std::move(*label), mt.subtype});
    }
    AM_MEDIA_TYPE current;
    // The index and size are set together or not at all: a current subtype that is not in the list
    // leaves -1 and no size.
    if (SUCCEEDED(config.GetFormat(&current)) && current.formattype == FORMAT_VideoInfo) {
        for (std::size_t i = 0; i < list.types.size(); ++i) {
            if (!(list.types[i].subtype == current.subtype)) continue;
            if (const BITMAPINFOHEADER* bih = current.BitmapHeader()) {
                list.current = static_cast<int>(i);
                list.currentSize = FrameSize{bih->biWidth, bih->biHeight};
            }
            break;
        }
    }
    return list;
}

void AddFrameRates(REFERENCE_TIME minInterval, REFERENCE_TIME maxInterval, std::vector<FrameRate>& rates) {
    // A zero interval would make the top rate infinite and the walk endless.
    if (minInterval <= 0 || maxInterval <= 0) return;
    // The longest interval gives the lowest rate. Intervals of 333333 and 2000000 give a range
    // from 5 to just above 30; the walk adds 5.00 to 30.00 in whole steps, and the top rate, also
    // labelled 30.00, is then dropped as known.
    const float low = kUnitsPerSecondF / static_cast<float>(maxInterval);
    const float high = kUnitsPerSecondF / static_cast<float>(minInterval);
    float f = low;
    for (bool last = false; !last;) {
        if (f >= high) {
            f = high;
            last = true;
        }
        // The two ends keep their fractions and steps between them are cut to whole numbers: from
        // 7.5 the walk reaches 8.5 and 9.5, shown as 8.00 and 9.00.
        const float shown = (f <= 1.0f || f == low || f == high) ? f : static_cast<float>(static_cast<int>(f));
        char label[64];
        std::snprintf(label, sizeof label, "%.2f", static_cast<double>(shown));
        bool known = false;
        // The list is shared by the capabilities of a subtype, so a label may already be there
        // from an earlier call.
        for (const FrameRate& rate : rates) known = known || rate.label == label;
        if (!known) rates.push_back({label, static_cast<REFERENCE_TIME>(kUnitsPerSecondF / shown)});
        // Doubling below 1 keeps slow rates apart: 0.3, 0.6, then 1.2, which is shown as 1.00.
        if (!last) f = f >= 1.0f ? f + 1.0f : f * 2.0f;
    }
}

FormatLists ListFormats(IAMStreamConfig& config, const GUID& subtype) {
    FormatLists lists;
    std::int32_t count = 0, size = 0;
    if (FAILED(config.GetNumberOfCapabilities(&count, &size))) return lists;
    {
        AM_MEDIA_TYPE current;
        config.GetFormat(&current);
    }
    // The key both sorts and removes duplicates: 640 x 480 becomes 6400480 and stands before 640 x
    // 720 at 6400720.
    std::map<std::int64_t, FrameSize> sizeSet;
    for (std::int32_t index = 0; index < count; ++index) {
        AM_MEDIA_TYPE mt;
        VIDEO_STREAM_CONFIG_CAPS caps;
        if (config.GetStreamCaps(index, &mt, &caps) != S_OK) continue;
        if (mt.subtype != subtype || (mt.formattype != FORMAT_VideoInfo && mt.formattype != FORMAT_VideoInfo2)) continue;
        const BITMAPINFOHEADER* bih = mt.BitmapHeader();
        if (!bih) continue;
        const FrameSize own{bih->biWidth, bih->biHeight};
        // The capability's own size is offered even if the range below does not reach it. The
        // native list, unlike the set, may repeat a size.
        sizeSet.emplace(SizeKey(own), own);
        lists.native.push_back(own);
        // A step of zero or less would keep the loops below from ending, so 1 takes its place.
        const std::int32_t stepX = caps.OutputGranularityX > 0 ? caps.OutputGranularityX : 1;
        const std::int32_t stepY = caps.OutputGranularityY > 0 ? caps.OutputGranularityY : 1;
        for (std::int32_t w = caps.MinOutputSize.cx; w <= caps.MaxOutputSize.cx; w += stepX)
            for (std::int32_t h = caps.MinOutputSize.cy; h <= caps.MaxOutputSize.cy; h += stepY)
                sizeSet.emplace(SizeKey({w, h}), FrameSize{w, h});
        AddFrameRates(caps.MinFrameInterval, caps.MaxFrameInterval, lists.rates);
        // The index follows the end of the list and stays -1 while there are no rates.
        lists.selectedRate = static_cast<int>(lists.rates.size()) - 1;
    }
    for (const auto& [key, entry] : sizeSet) lists.sizes.push_back(entry);
    return lists;
}
