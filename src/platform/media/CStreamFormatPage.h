#pragma once
#include "platform/media/AM_MEDIA_TYPE.h"
#include "platform/media/CBasePropertyPage.h"
#include "platform/media/IAMStreamConfig.h"

namespace platform {

inline constexpr GUID CLSID_StreamFormatPage = MakeGuid("c67954e8-19f0-4fe0-a707-b82ac8c3b17c");
inline constexpr const char* kStreamFormatPageTitle = "Stream Format";
inline constexpr const char* kStreamFormatFieldLabel = "Format";

// The stream format page of a capture pin: one choice among the pin's
// capabilities (each at its largest size and fastest rate); Apply sets the
// chosen one as the pin's format, which the pin takes only while it is not
// connected.
// Thread rule: the user-interface thread. Lock rule: none.
class CStreamFormatPage : public CBasePropertyPage {
public:
    CStreamFormatPage() : CBasePropertyPage(kStreamFormatPageTitle) {}

    // "YUY2 640 x 480, 30 fps": how the page names a format.
    static std::string DescribeFormat(const AM_MEDIA_TYPE& mt);

protected:
    bool OnConnect(IUnknown* object) override;
    void OnDisconnect() override;
    HRESULT OnApply() override;

private:
    ComPtr<IAMStreamConfig> m_config;
    std::vector<AM_MEDIA_TYPE> m_types;  // in the order of the field's choices
};

}  // namespace platform
