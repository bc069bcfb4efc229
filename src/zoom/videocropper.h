#pragma once
#include "platform/kernel/CriticalSection.h"
#include "platform/media/CTransformFilter.h"
#include "zoom/CMemCopyMMX.h"
#include "zoom/IVideoCropper.h"

inline constexpr platform::GUID CLSID_VideoCropper = platform::MakeGuid("c6215e6c-d00b-4df8-853b-65737add47c5");

// Takes 24-bit RGB pictures of the camera's size and gives 24-bit RGB
// pictures of the output size: either the registered callback draws them, or
// the camera picture is centred, cropped where it is larger and framed in
// black where it is smaller. A YUY2 camera's pictures go through as YUY2 the
// same way (when the output width is even), so the frame path never turns
// them into RGB and back.
// Thread rule: Transform on the streaming thread; IVideoCropper and connection on the user-interface thread.
// Lock rule: m_lock serialises Transform with every IVideoCropper method; the callback runs inside it.
class videocropper : public platform::CTransformFilter, public IVideoCropper {
public:
    static constexpr std::int32_t kDefaultOutputWidth = 320;
    static constexpr std::int32_t kDefaultOutputHeight = 240;

    videocropper(const char* name, platform::IUnknown* outer);
    ~videocropper() override;
    DECLARE_IUNKNOWN
    platform::HRESULT NonDelegatingQueryInterface(const platform::IID& iid, void** object) override;

    platform::HRESULT Transform(platform::IMediaSample* in, platform::IMediaSample* out) override;
    platform::HRESULT CheckInputType(const platform::AM_MEDIA_TYPE* mt) override;
    platform::HRESULT CheckTransform(const platform::AM_MEDIA_TYPE* in, const platform::AM_MEDIA_TYPE* out) override;
    platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                       platform::ALLOCATOR_PROPERTIES* request) override;
    platform::HRESULT GetMediaType(int position, platform::AM_MEDIA_TYPE* mt) override;

    platform::HRESULT SetParameters(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
    platform::HRESULT GetParameters(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                    std::int32_t* height) override;
    platform::HRESULT GetInputSize(std::int32_t* width, std::int32_t* height) override;
    platform::HRESULT SetCallback(FrameCallback callback, void* context) override;

private:
    void CentreAndCrop(const std::uint8_t* in, std::uint8_t* out) const;
    static platform::HRESULT CopyFlag(platform::HRESULT query, platform::HRESULT (platform::IMediaSample::*set)(bool),
                                      platform::IMediaSample* out);

    CMemCopyMMX m_copier;
    platform::AM_MEDIA_TYPE m_proposed;  // guarded by m_csFilter; the only output type CheckTransform takes
    platform::CriticalSection m_lock;
    std::int32_t m_reservedX = 0, m_reservedY = 0;  // guarded by m_lock
    // The output size of SetParameters, offered by the next GetMediaType. guarded by m_lock
    std::int32_t m_outputWidth = kDefaultOutputWidth, m_outputHeight = kDefaultOutputHeight;
    // The sizes Transform uses, recorded by CheckTransform at connection time, so that a
    // later SetParameters never outgrows the buffers sized then. guarded by m_lock
    std::int32_t m_inputWidth = 0, m_inputHeight = 0;
    std::int32_t m_frameWidth = kDefaultOutputWidth, m_frameHeight = kDefaultOutputHeight;
    // The layout of both sides, recorded with the sizes. guarded by m_lock
    platform::FramePixels m_pixels = platform::FramePixels::Bgr24BottomUp;
    FrameCallback m_callback = nullptr;  // guarded by m_lock
    void* m_context = nullptr;           // guarded by m_lock
};
