/*
 * Fills a property page with the formats a capture pin offers and sets the one chosen. OnConnect
 * builds the choice texts and m_types side by side, so a choice's index is also the index of its
 * media type; OnApply depends on that match. OnDisconnect drops the interface and the types, since
 * OnConnect only appends.
 */
#include "platform/media/CStreamFormatPage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

std::string SubtypeName(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB24) return "RGB24";
    if (subtype == MEDIASUBTYPE_RGB32) return "RGB32";
    if (subtype == MEDIASUBTYPE_RGB565) return "RGB565";
    if (subtype == MEDIASUBTYPE_RGB555) return "RGB555";
    // A four-character code when the identifier is built from one.
    if (FourccGuid(subtype.Data1) == subtype) {
        std::string code;
        // The first character sits in the lowest byte: Data1 0x32595559 gives 59, 55, 59, 32,
        // which reads YUY2. Unprintable bytes become question marks.
        for (int shift = 0; shift < 32; shift += 8) {
            const char c = static_cast<char>((subtype.Data1 >> shift) & 0xFF);
            code += (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        return code;
    }
    return GuidToString(subtype);
}

// Frame rate and the sign of the height are left out, so a pin running 640 x 480 at 15 fps still
// matches a capability listed at 30 fps. A type without a bitmap header matches nothing.
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const BITMAPINFOHEADER* ha = a.BitmapHeader();
    const BITMAPINFOHEADER* hb = b.BitmapHeader();
    return a.subtype == b.subtype && a.formattype == b.formattype && ha && hb && ha->biWidth == hb->biWidth &&
           std::abs(ha->biHeight) == std::abs(hb->biHeight);
}

}  // namespace

std::string CStreamFormatPage::DescribeFormat(const AM_MEDIA_TYPE& mt) {
    std::string text = SubtypeName(mt.subtype);
    if (const BITMAPINFOHEADER* bih = mt.BitmapHeader()) {
        char size[64];
        std::snprintf(size, sizeof size, " %d x %d", static_cast<int>(bih->biWidth), std::abs(bih->biHeight));
        text += size;
    }
    // Both video-info layouts begin with the two rectangles, the two rates and the frame duration.
    if (const VIDEOINFOHEADER* vih = mt.VideoInfo(); vih && vih->AvgTimePerFrame > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, ", %g fps",
                      std::round(10.0 * kUnitsPerSecond / static_cast<double>(vih->AvgTimePerFrame)) / 10.0);
        text += rate;
    }
    return text;
}

bool CStreamFormatPage::OnConnect(IUnknown* object) {
    ComPtr<IAMStreamConfig> config = QueryAs<IAMStreamConfig>(object);
    std::int32_t count = 0, size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return false;
    PropertyPageField field;
    field.kind = PropertyPageField::Kind::Choice;
    field.label = kStreamFormatFieldLabel;
    AM_MEDIA_TYPE current;
    const bool haveCurrent = SUCCEEDED(config->GetFormat(&current));
    for (std::int32_t i = 0; i < count; ++i) {
        AM_MEDIA_TYPE mt;
        VIDEO_STREAM_CONFIG_CAPS caps;
        // A skipped capability takes no place in either list, so a choice's index can differ from
        // i: if capability 0 fails, capability 1 becomes choice 0.
        if (config->GetStreamCaps(i, &mt, &caps) != S_OK) continue;
        // The size before the push is the index this type is about to get. If several match, the
        // last one wins.
        if (haveCurrent && SameFormat(mt, current)) field.value = static_cast<std::int32_t>(m_types.size());
        field.choices.push_back(DescribeFormat(mt));
        // The move comes last because the comparison and the description still read mt.
        m_types.push_back(std::move(mt));
    }
    m_config = std::move(config);
    m_fields.push_back(std::move(field));
    return true;
}

void CStreamFormatPage::OnDisconnect() {
    m_config.Reset();
    m_types.clear();
}

HRESULT CStreamFormatPage::OnApply() {
    const std::int32_t chosen = m_fields.front().value;
    // Also covers an empty list, where no index is valid; S_FALSE then says that nothing was set.
    if (chosen < 0 || chosen >= static_cast<std::int32_t>(m_types.size())) return S_FALSE;
    return m_config->SetFormat(&m_types[static_cast<std::size_t>(chosen)]);
}

}  // namespace platform
