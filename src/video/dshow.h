#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/kernel/Event.h"
#include "platform/media/IAMStreamConfig.h"
#include "platform/media/ICaptureGraphBuilder2.h"
#include "platform/media/IMediaEventEx.h"
#include "platform/media/IVideoWindow.h"
#include "video/CDump.h"
#include "video/CTee.h"
#include "video/DeviceRecord.h"
#include "video/IVirtualCameraDriver.h"
#include "zoom/FrameCallback.h"

class CSettings;
class filter_connector;

enum GraphState { GRAPH_RUNNING = 0, GRAPH_PAUSED = 1, GRAPH_STOPPED = 2 };

// Called for a lost camera: (event code, context, first and second parameter).
using GraphEventCallback = void (*)(std::int32_t code, void* context, platform::LONG_PTR param1,
                                    platform::LONG_PTR param2);

inline constexpr const char* kCaptureDeviceName = "Capture Device";
inline constexpr const char* kVideoCropperName = "Video Cropper";
inline constexpr const char* kTeeName = "Tee";
inline constexpr const char* kNullSinkName = "24bit Color Acceptor";
inline constexpr const char* kVideoRendererName = "Video Renderer";
inline constexpr const char* kVirtualCameraName = "CamSplitter";
inline constexpr std::uint32_t kGrabTimeoutMs = 500;
inline constexpr std::int32_t kStateQueryTimeoutMs = 100;
inline constexpr int kStatePolls = 100;

// The capture graph: camera, converters, cropper, splitter, null sink,
// preview renderer and the virtual camera's filter.
// Thread rule: every method on the user-interface thread; OnCropperFrame on the streaming thread.
// Lock rule: m_zoomLock guards the zoom callback pair (taken inside the cropper's lock); the grab is ordered by the event.
class dshow {
public:
    dshow();
    ~dshow();
    dshow(const dshow&) = delete;
    dshow& operator=(const dshow&) = delete;

    bool CreateGraph(const DeviceRecord& virtualCamera, bool withVirtualCamera);
    bool SetCaptureDevice(const DeviceRecord& camera);
    bool BuildGraph(bool registerGrab);
    void TearDown(platform::IBaseFilter* keep);
    bool SetState(GraphState target);
    bool SetNotifyWindow(platform::HWND window, platform::UINT message, platform::LONG_PTR context);
    bool HandleGraphEvents(platform::LONG_PTR param, void* context, GraphEventCallback callback);
    bool GetOutputSize(int& width, int& height);
    bool AttachPreviewWindow(platform::HWND window, int x, int y, int width, int height);
    bool ShowPreview(bool show);
    // The grabbed frame in FrameGrabBuffer with its size, or null after 500 ms.
    // Mode 0: the output frame; mode 1: the camera frame.
    std::uint8_t* GrabCurrentFrame(int mode, int* width, int* height);

    // The camera's settings pages and driver dialogs, shown over `owner`. With
    // `query` each only says whether the camera offers it; otherwise it shows
    // it. All are false without a camera. The stream format pages and the
    // Video-for-Windows dialogs can change the camera's format: they are shown
    // with the graph torn down, and a built graph is rebuilt afterwards and put
    // back into its state.
    bool ShowCameraPages(platform::HWND owner, bool query);
    bool ShowStreamFormatPages(platform::HWND owner, bool query);
    bool ShowTunerPages(platform::HWND owner, bool query);
    bool ShowCrossbarPages(platform::HWND owner, bool query);
    // kind 0 source, 1 format, 2 display.
    bool ShowVfwDialog(int kind, platform::HWND owner, bool query);
    // Tears the graph down and builds it again in the state it was in (after
    // the output size changed). False without a camera, when the graph was not
    // built, or when the build fails (the graph is then left empty).
    bool Rebuild();

    // The camera is gone: the graph stops and lets go of its capture filter,
    // so the device is closed at once; the rest of the graph stays, and
    // SetCaptureDevice and BuildGraph put a camera back in. False when there
    // was no camera.
    bool DropCaptureDevice();
    // Puts a camera back into a graph whose camera was dropped, connected to
    // the cropper in the stored format, while everything after the cropper
    // stays connected: the virtual camera's readers (and a v4l2loopback
    // device, which takes no second writer) keep their connection. False,
    // with the graph left without a camera, when it cannot be bound or connected.
    bool ReconnectCaptureDevice(const DeviceRecord& camera);
    // Hands the virtual camera's readers one 24-bit BGR bottom-up picture at
    // the output size, while no frames flow. False without a virtual camera
    // connection or for another size.
    bool ShowStill(const std::uint8_t* picture, int width, int height);

    // Installs or (with null) clears the zoom callback and its context as one unit.
    void SetZoomCallback(FrameCallback callback, void* context);
    // Told the frame interval of the capture pin's connected format (100 ns
    // units, 0 when it states none) each time the graph starts running, so
    // it hears of every build, rebuild and format change. Called on the
    // user-interface thread.
    using FrameIntervalListener = std::function<void(platform::REFERENCE_TIME)>;
    void SetFrameIntervalListener(FrameIntervalListener listener) { m_frameIntervalListener = std::move(listener); }
    // The frame interval of the capture pin's connected format; 0 when the
    // pin is not connected or its format states none.
    platform::REFERENCE_TIME CaptureFrameInterval() const;
    // The video source settings that hold the camera's capture format (the
    // application's tree, which outlives the graph); without them nothing is applied.
    void SetVideoSourceSettings(CSettings* settings) { m_videoSource = settings; }
    CSettings* VideoSourceSettings() const { return m_videoSource; }
    // Applies the stored capture format to the camera's capture pin (before
    // each build, and after the output settings dialog's OK): S_OK, or
    // E_UNEXPECTED when an option is missing or there is no capture pin.
    platform::HRESULT ApplyStreamFormat();
    // The capture pin's stream configuration, or null without a camera or capture pin.
    platform::ComPtr<platform::IAMStreamConfig> CaptureStreamConfig() const;

    GraphState State() const { return m_state; }
    bool IsBuilt() const { return m_built; }
    platform::IGraphBuilder* Graph() const { return m_graph.get(); }
    platform::ICaptureGraphBuilder2* CaptureBuilder() const { return m_builder.get(); }
    platform::IBaseFilter* Camera() const { return m_camera.get(); }
    platform::IBaseFilter* Renderer() const { return m_renderer.get(); }
    platform::IBaseFilter* VirtualFilter() const { return m_virtualFilter.get(); }
    CDump* Sink() const { return m_sink.get(); }
    IVirtualCameraDriver* Driver() const { return m_driver.get(); }

    static int OnCropperFrame(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
                              void* context);

private:
    void ConfigureCropper();
    void TellFrameInterval();
    void TearDownFrom(platform::IBaseFilter* filter);
    // The camera through whatever converter it needs to the cropper, set up for the camera's format.
    void ConnectCameraToCropper(filter_connector& connector);
    // Removes the filters that fed `filter`'s inputs, and the ones that fed them.
    void RemoveUpstream(platform::IBaseFilter* filter);
    void ReleaseAll();
    // The rebuilding pages' frame: stop and tear down, show, build again.
    template <typename Show>
    bool WithGraphTornDown(Show show);

    std::unique_ptr<IVirtualCameraDriver> m_driver;  // the driver handle's owner
    GraphState m_state = GRAPH_STOPPED;
    bool m_built = false;
    platform::ComPtr<platform::IGraphBuilder> m_graph;
    platform::ComPtr<platform::ICaptureGraphBuilder2> m_builder;
    platform::ComPtr<platform::IMediaEventEx> m_events;
    platform::ComPtr<platform::IBaseFilter> m_camera;
    platform::ComPtr<platform::IBaseFilter> m_virtualFilter;
    platform::ComPtr<platform::IBaseFilter> m_cropper;
    platform::ComPtr<CTee> m_splitter;
    platform::ComPtr<CDump> m_sink;
    platform::ComPtr<platform::IBaseFilter> m_renderer;
    platform::ComPtr<platform::IVideoWindow> m_videoWindow;
    std::mutex m_zoomLock;
    FrameCallback m_zoomCallback = nullptr;  // guarded by m_zoomLock
    void* m_zoomContext = nullptr;           // guarded by m_zoomLock
    bool m_registerGrab = false;
    CSettings* m_videoSource = nullptr;  // not owned
    FrameIntervalListener m_frameIntervalListener;

    std::unique_ptr<platform::Event> m_frameReady;
    std::atomic<int> m_grabRequest{0};
    std::atomic<int> m_grabMode{0};
    // What the streaming thread copied: its size, or 0 when the frame did not fit the buffer.
    std::atomic<int> m_grabbedWidth{0}, m_grabbedHeight{0};
};
