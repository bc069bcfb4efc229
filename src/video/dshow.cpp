#include "video/dshow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/DebugTrace.h"
#include "platform/media/CoCreateInstance.h"
#include "platform/media/IAMCrossbar.h"
#include "platform/media/IAMStreamConfig.h"
#include "platform/media/IAMTVTuner.h"
#include "platform/media/IAMVfwCaptureDialogs.h"
#include "platform/media/IMediaControl.h"
#include "platform/media/IPropertyPage.h"
#include "platform/media/IStillPicture.h"
#include "platform/media/OleCreatePropertyFrame.h"
#include "platform/media/Yuy2Picture.h"
#include "video/CaptureGlobals.h"
#include "video/DeviceEnumeration.h"
#include "video/LogonName.h"
#include "video/StreamFormats.h"
#include "video/filter_connector.h"
#include "zoom/IVideoCropper.h"
#include "zoom/videocropper.h"

using namespace platform;

namespace {
constexpr const char* kExceptionBanner = "\n------------------ filter graph exception --------------------\n";
constexpr const char* kExceptionFooter = "\n--------------------------------------------------------------\n";
constexpr int kBytesPerPixel = 3;

void TraceConnectorError(const filter_connector_error& error) {
    OutputDebugString(kExceptionBanner);
    OutputDebugString(error.what());
    OutputDebugString(kExceptionFooter);
}

// QueryPinInfo adds a reference to the filter it reports; Adopt takes that one over, so it is
// released with the result.
ComPtr<IBaseFilter> FilterOfPin(IPin* pin) {
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return {};
    return ComPtr<IBaseFilter>::Adopt(info.pFilter);
}
}  // namespace

dshow::dshow() {
    // A manual-reset event stays set until GrabCurrentFrame resets it for its next request.
    m_frameReady = std::make_unique<Event>(Event::ResetMode::Manual, Event::InitialState::Signalled);
    FrameReadyEvent = m_frameReady.get();
}

// The order matters: the graph stops first, the links are cut while the camera still leads to
// them, and the callbacks are cleared before the filters are released.
dshow::~dshow() {
    if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    if (m_camera && m_graph) TearDown(nullptr);
    m_camera.Reset();
    m_virtualFilter.Reset();
    // The cropper was given this object as a bare pointer, so the registration must end before the
    // object does.
    if (ComPtr<IVideoCropper> control = m_cropper.As<IVideoCropper>()) control->SetCallback(nullptr, nullptr);
    SetZoomCallback(nullptr, nullptr);
    m_cropper.Reset();
    m_splitter.Reset();
    m_sink.Reset();
    if (m_videoWindow) {
        // The owner is taken away while the interface is still held, so the renderer's window no
        // longer hangs on a window of the application.
        m_videoWindow->put_Owner(nullptr);
        m_videoWindow->put_Visible(false);
        m_videoWindow.Reset();
    }
    m_renderer.Reset();
    if (m_driver) m_driver->DetachDriver();
    m_events.Reset();
    m_builder.Reset();
    m_graph.Reset();
    // Another dshow may have published its own event since; that one is left in place.
    if (FrameReadyEvent == m_frameReady.get()) FrameReadyEvent = nullptr;
}

// Brings CreateGraph's members back to empty after a failure. Clearing m_builder matters most,
// because a set builder makes the next CreateGraph return at once. The camera is kept.
void dshow::ReleaseAll() {
    m_events.Reset();
    m_graph.Reset();
    m_builder.Reset();
    m_virtualFilter.Reset();
    m_cropper.Reset();
    m_splitter.Reset();
    m_sink.Reset();
    m_videoWindow.Reset();
    m_renderer.Reset();
}

bool dshow::CreateGraph(const DeviceRecord& virtualCamera, bool withVirtualCamera) {
    // A builder stands for a finished graph, since failures reset it. A repeated call therefore
    // succeeds without looking at its arguments.
    if (m_builder) return true;
    const auto fail = [&] {
        ReleaseAll();
        if (withVirtualCamera && m_driver) m_driver->DetachDriver();
        return false;
    };
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.AsVoidOut())) ||
        FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                m_builder.AsVoidOut())) ||
        m_builder->SetFiltergraph(m_graph.get()) != S_OK)
        return fail();
    m_events = m_graph.As<IMediaEventEx>();
    if (!m_events) return fail();

    if (withVirtualCamera) {
        // The filter is matched by device path, while the driver handle below is opened by the
        // friendly name of the same record.
        m_virtualFilter = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(virtualCamera, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
        if (!m_virtualFilter) return fail();
        if (!m_driver) m_driver = MakeVirtualCameraDriver();
        if (!m_driver || !m_driver->AttachDriver(virtualCamera.name)) return fail();
    }

    m_cropper = static_cast<IBaseFilter*>(new videocropper(nullptr, nullptr));

    HRESULT hr = S_OK;
    auto* tee = new CTee(nullptr, nullptr, &hr);
    if (FAILED(hr)) {
        // No smart pointer holds the object yet, so it is deleted directly. The sink below follows
        // the same pattern.
        delete tee;
        return fail();
    }
    m_splitter = tee;

    hr = S_OK;
    auto* sink = new CDump(nullptr, &hr);
    if (FAILED(hr)) {
        delete sink;
        return fail();
    }
    m_sink = sink;

    if (FAILED(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                m_renderer.AsVoidOut())))
        return fail();
    // The window interface comes from the renderer itself, so the preview can be placed before the
    // graph is built.
    m_videoWindow = m_renderer.As<IVideoWindow>();
    if (!m_videoWindow) return fail();
    return true;
}

// The old camera is disconnected while m_camera still leads to its pins. If the new one is not
// found, m_camera stays empty and BuildGraph refuses. The new camera is not connected here;
// BuildGraph has to follow.
bool dshow::SetCaptureDevice(const DeviceRecord& camera) {
    if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    if (m_graph && m_camera) TearDown(nullptr);
    m_camera.Reset();
    m_camera = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(camera, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
    return static_cast<bool>(m_camera);
}

// Runs after the camera and before the cropper is added, so the crop rectangle and callback are in
// place when the cropper is connected. Without a readable video format it returns early and the
// cropper keeps its settings.
void dshow::ConfigureCropper() {
    ComPtr<IAMStreamConfig> config;
    AM_MEDIA_TYPE format;
    if (FAILED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_camera.get(), IID_IAMStreamConfig,
                                        config.AsVoidOut())) ||
        !config || FAILED(config->GetFormat(&format)))
        return;
    const BITMAPINFOHEADER* bih = format.majortype == MEDIATYPE_Video ? format.BitmapHeader() : nullptr;
    if (!bih) return;
    CaptureWidth = bih->biWidth;
    // A bitmap height is negative for top-down images; -480 is recorded as 480.
    CaptureHeight = std::abs(bih->biHeight);
    ComPtr<IVideoCropper> control = m_cropper.As<IVideoCropper>();
    if (!control) return;
    // The limited values are written back to the globals, so other users of them see the size
    // really asked for.
    OutputWidth = std::clamp(OutputWidth, kMinOutputWidth, kMaxOutputWidth);
    OutputHeight = std::clamp(OutputHeight, kMinOutputHeight, kMaxOutputHeight);
    control->SetParameters(0, 0, OutputWidth, OutputHeight);
    // With m_registerGrab false no call is made, so this class leaves an earlier registration
    // alone, as in the rebuild after a dialog.
    if (m_registerGrab) control->SetCallback(&dshow::OnCropperFrame, this);
}

ComPtr<IAMStreamConfig> dshow::CaptureStreamConfig() const {
    ComPtr<IAMStreamConfig> config;
    if (!m_builder || !m_camera ||
        FAILED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_camera.get(), IID_IAMStreamConfig,
                                        config.AsVoidOut())))
        return {};
    return config;
}

HRESULT dshow::ApplyStreamFormat() {
    const std::optional<StoredStreamFormat> stored = ReadStreamFormat(m_videoSource);
    if (!stored) return E_UNEXPECTED;
    ComPtr<IAMStreamConfig> config = CaptureStreamConfig();
    if (!config) return E_UNEXPECTED;
    return ApplyStreamFormatTo(*config, *stored);
}

bool dshow::BuildGraph(bool registerGrab) {
    if (!m_builder || !m_graph || !m_camera) return false;
    m_registerGrab = registerGrab;
    m_built = false;
    if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    TearDown(nullptr);
    if (m_virtualFilter && !m_driver->OpenAdmission()) return false;
    ApplyStreamFormat();
    try {
        filter_connector connector(m_graph.get());
        ConnectCameraToCropper(connector);
        connector.SetCaptureCategory(false);
        connector.SetDirect(true);
        connector.Add({m_splitter.get(), kTeeName});
        connector.Add({m_sink->Filter(), kNullSinkName});
        connector.ClearPrevious();
        connector.SetDirect(false);
        connector.Add({m_splitter.get(), kTeeName});
        connector.Add({m_renderer.get(), kVideoRendererName});
        if (m_virtualFilter) {
            connector.ClearPrevious();
            connector.SetDirect(true);
            connector.Add({m_splitter.get(), kTeeName});
            connector.Add({m_virtualFilter.get(), kVirtualCameraName});
        }
    } catch (const filter_connector_error& error) {
        TraceConnectorError(error);
        if (m_virtualFilter) m_driver->CloseAdmission();
        TearDown(nullptr);
        return false;
    }
    m_built = true;
    if (m_virtualFilter) {
        m_driver->CloseAdmission();
        std::string user;
        if (CurrentLogonName(&user)) m_driver->StoreHolder(user);
    }
    return true;
}

// Cuts links depth first, the farthest ones before those near the given filter: the tee's outputs
// go before the link from cropper to tee, and that before the camera's.
void dshow::TearDownFrom(IBaseFilter* filter) {
    // The pins are gathered first, so disconnecting does not disturb the enumeration.
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    for (auto& pin : pins) {
        ComPtr<IPin> far;
        if (FAILED(pin->ConnectedTo(far.ReleaseAndGetAddressOf())) || !far) continue;
        PIN_DIRECTION farDir;
        // A far end that is an input means this pin is an output. Skipping the rest keeps the walk
        // going downstream and stops it from turning back.
        if (FAILED(far->QueryDirection(&farDir)) || farDir != PINDIR_INPUT) continue;
        if (ComPtr<IBaseFilter> next = FilterOfPin(far.get())) TearDownFrom(next.get());
        // Disconnect acts on one pin, so both ends need their own call.
        m_graph->Disconnect(far.get());
        m_graph->Disconnect(pin.get());
    }
}

// Leaves the graph without filters, except for keep if it is there. The filters this class made
// live on through its members, and BuildGraph adds them again. The list is taken before the first
// removal, because removing changes what the graph enumerates.
void dshow::TearDown(IBaseFilter* keep) {
    if (!m_graph) return;
    if (m_camera) TearDownFrom(m_camera.get());
    std::vector<ComPtr<IBaseFilter>> filters;
    m_graph->EnumFilters(&filters);
    for (auto& f : filters)
        if (f.get() != keep) m_graph->RemoveFilter(f.get());
    m_built = false;
}

// m_state changes once the graph confirms the target, so other methods can rely on it. Asking for
// the current state succeeds at once and does not tell the listener again.
bool dshow::SetState(GraphState target) {
    if (!m_builder) return false;
    if (m_state == target) return true;
    ComPtr<IMediaControl> control = m_graph.As<IMediaControl>();
    if (!control) return false;
    const HRESULT hr = target == GRAPH_RUNNING ? control->Run() : target == GRAPH_PAUSED ? control->Pause() : control->Stop();
    // S_OK means that the change is complete. Other results, including S_FALSE for a change still
    // under way, are settled by the polling below.
    if (hr == S_OK) {
        m_state = target;
        if (target == GRAPH_RUNNING) TellFrameInterval();
        return true;
    }
    // The platform numbers its states the other way round.
    const OAFilterState wanted = target == GRAPH_RUNNING ? 2 : target == GRAPH_PAUSED ? 1 : 0;
    bool done = false;
    // Asks at most kStatePolls + 1 times, each with its own timeout. Starting from -1, which is no
    // graph state, keeps a query that writes nothing from matching.
    for (int poll = 0; poll <= kStatePolls && !done; ++poll) {
        OAFilterState now = -1;
        const HRESULT state = control->GetState(kStateQueryTimeoutMs, &now);
        // A settled answer counts only when it is the state asked for: a refused change
        // leaves the graph settled in its old state.
        done = (state == S_OK || state == VFW_S_STATE_INTERMEDIATE) && now == wanted;
        if (state == S_OK && now != wanted) break;
    }
    if (done) m_state = target;
    if (done && target == GRAPH_RUNNING) TellFrameInterval();
    return done;
}

// Reads the type agreed on the camera's connected pin, not the configured one, so it needs a built
// graph. Zero stands for unknown: no camera, no connection, or no positive interval. A value of
// 333333 units of 100 ns is about 30 frames a second.
REFERENCE_TIME dshow::CaptureFrameInterval() const {
    if (!m_builder || !m_camera) return 0;
    ComPtr<IPin> pin;
    if (FAILED(m_builder->FindPin(m_camera.get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, false, 0,
                                  pin.ReleaseAndGetAddressOf())) ||
        !pin)
        return 0;
    AM_MEDIA_TYPE connected;
    if (FAILED(pin->ConnectionMediaType(&connected))) return 0;
    const VIDEOINFOHEADER* info = connected.majortype == MEDIATYPE_Video ? connected.VideoInfo() : nullptr;
    return info && info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : 0;
}

void dshow::TellFrameInterval() {
    if (m_frameIntervalListener) m_frameIntervalListener(CaptureFrameInterval());
}

bool dshow::SetNotifyWindow(HWND window, UINT message, LONG_PTR context) {
    if (!m_events || !window) return false;
    return m_events->SetNotifyWindow(window, message, context) == S_OK;
}

bool dshow::HandleGraphEvents(LONG_PTR, void* context, GraphEventCallback callback) {
    if (!m_events) return true;
    std::int32_t code;
    LONG_PTR p1, p2;
    // A timeout of zero empties the queue without waiting, so one call handles all events pending
    // at that moment.
    while (SUCCEEDED(m_events->GetEvent(&code, &p1, &p2, 0))) {
        if (code == EC_ERRORABORT) {
            if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
        } else if (code == EC_DEVICE_LOST && p2 == 0) {
            // A second parameter of 0 reports a removed device, while 1 would report its return.
            // The first is a plain IUnknown, so it is converted to IBaseFilter before the
            // comparison; the loss of another device is ignored.
            ComPtr<IBaseFilter> lost = QueryAs<IBaseFilter>(reinterpret_cast<IUnknown*>(p1));
            if (lost && lost.get() == m_camera.get()) {
                // The graph is stopped before the callback runs, so the callback finds it at rest
                // if the stop succeeds.
                if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
                if (callback) callback(code, context, p1, p2);
            }
        }
        // Each event fetched has to be freed, and this comes after the callback because the
        // callback still receives the parameters.
        m_events->FreeEventParams(code, p1, p2);
    }
    return true;
}

bool dshow::DropCaptureDevice() {
    if (!m_camera) return false;
    if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    // Removing the filter breaks its connections; the converters it fed stay until the next build.
    if (m_graph) m_graph->RemoveFilter(m_camera.get());
    m_camera.Reset();
    m_built = false;
    return true;
}

bool dshow::ReconnectCaptureDevice(const DeviceRecord& camera) {
    if (!m_graph || !m_builder || !m_cropper || m_camera) return false;
    m_camera = ComPtr<IBaseFilter>::Adopt(FindDeviceFilter(camera, CATEGORY_VIDEO_INPUT, MATCH_BY_PATH));
    if (!m_camera) return false;
    if (m_state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    // The converters the lost camera fed go, which frees the cropper's input.
    RemoveUpstream(m_cropper.get());
    ApplyStreamFormat();
    try {
        filter_connector connector(m_graph.get());
        ConnectCameraToCropper(connector);
    } catch (const filter_connector_error& error) {
        TraceConnectorError(error);
        RemoveUpstream(m_cropper.get());
        m_graph->RemoveFilter(m_camera.get());
        m_camera.Reset();
        return false;
    }
    m_built = true;
    return true;
}

void dshow::ConnectCameraToCropper(filter_connector& connector) {
    connector.SetCaptureCategory(true);
    connector.SetDirect(false);
    connector.Add({m_camera.get(), kCaptureDeviceName});
    ConfigureCropper();
    connector.Add({m_cropper.get(), kVideoCropperName});
}

void dshow::RemoveUpstream(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    filter->EnumPins(&pins);
    for (auto& pin : pins) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
        ComPtr<IPin> far;
        if (FAILED(pin->ConnectedTo(far.ReleaseAndGetAddressOf())) || !far) continue;
        if (ComPtr<IBaseFilter> source = FilterOfPin(far.get())) {
            RemoveUpstream(source.get());
            m_graph->RemoveFilter(source.get());
        }
    }
}

bool dshow::ShowStill(const std::uint8_t* picture, int width, int height) {
    ComPtr<IStillPicture> still = m_virtualFilter.As<IStillPicture>();
    return still && still->ShowStill(picture, width, height) == S_OK;
}

// Asks the cropper for the size it holds instead of reading the globals, which may have changed
// since the build. The outputs stay untouched when there is no cropper.
bool dshow::GetOutputSize(int& width, int& height) {
    ComPtr<IVideoCropper> control = m_cropper.As<IVideoCropper>();
    if (!control) return false;
    std::int32_t x, y, w, h;
    control->GetParameters(&x, &y, &w, &h);
    width = w;
    height = h;
    return true;
}

bool dshow::AttachPreviewWindow(HWND window, int x, int y, int width, int height) {
    if (!m_videoWindow) return false;
    m_videoWindow->put_Owner(window);
    // The child style ties the video to the owner's client area; without it the renderer would
    // show a window of its own.
    m_videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
    // Mouse and keyboard messages that arrive at the video window are passed on to the owner.
    m_videoWindow->put_MessageDrain(window);
    // The renderer's position is in the owner's client coordinates, whose origin is the client area's corner.
    m_videoWindow->SetWindowPosition(x, y, width, height);
    m_videoWindow->put_Visible(true);
    m_videoWindow->put_AutoShow(true);
    return true;
}

bool dshow::ShowPreview(bool show) {
    if (!m_videoWindow) return false;
    // Automatic showing follows the flag too; otherwise a hidden preview would reappear when the
    // graph is next paused or run.
    m_videoWindow->put_AutoShow(show);
    m_videoWindow->put_Visible(show);
    return true;
}

// OnCropperFrame calls the callback under this same lock. Once this returns, the previous callback
// is no longer running and will not be called again, so its context may be freed. The callback
// itself must not call this method, as the lock is not recursive.
void dshow::SetZoomCallback(FrameCallback callback, void* context) {
    std::lock_guard<std::mutex> guard(m_zoomLock);
    m_zoomCallback = callback;
    m_zoomContext = callback ? context : nullptr;
}

int dshow::OnCropperFrame(std::uint8_t* buffers[2], int widths[2], int heights[2], platform::FramePixels pixels,
                          void* context) {
    auto* self = static_cast<dshow*>(context);
    {
        std::lock_guard<std::mutex> guard(self->m_zoomLock);
        if (self->m_zoomCallback) self->m_zoomCallback(buffers, widths, heights, pixels, self->m_zoomContext);
    }
    if (self->m_grabRequest.exchange(0) != 0) {
        const int which = self->m_grabMode == 1 ? 0 : 1;
        const std::size_t bytes =
            static_cast<std::size_t>(widths[which]) * static_cast<std::size_t>(heights[which]) * kBytesPerPixel;
        if (widths[which] > 0 && heights[which] > 0 && bytes <= kFrameGrabBufferBytes) {
            // Whoever grabs takes 24-bit BGR bottom-up, whatever the graph carries.
            if (pixels == platform::FramePixels::Yuy2TopDown)
                platform::Yuy2ToBgr24BottomUp(buffers[which], widths[which], heights[which], FrameGrabBuffer);
            else
                std::memcpy(FrameGrabBuffer, buffers[which], bytes);
            self->m_grabbedWidth = widths[which];
            self->m_grabbedHeight = heights[which];
        } else {
            self->m_grabbedWidth = self->m_grabbedHeight = 0;  // larger than the buffer: nothing is copied
        }
        self->m_frameReady->Set();
    }
    return 0;
}

// Asks the frame callback for a copy of the next frame and waits for it. Frames must be flowing
// and the callback registered by a build with registerGrab, or the wait times out. The result is
// the shared buffer, which the caller does not own and the next grab overwrites.
std::uint8_t* dshow::GrabCurrentFrame(int mode, int* width, int* height) {
    if (!m_frameReady) return nullptr;
    m_grabMode = mode;
    m_frameReady->Reset();
    // Raised last, because the next frame may answer at any moment from here on: the mode must be
    // set by then, and a later Reset could wipe out the signal.
    m_grabRequest = 1;
    if (!m_frameReady->Wait(kGrabTimeoutMs)) {
        // Withdraws the request, so that a frame arriving later does not serve a caller who has
        // gone.
        m_grabRequest = 0;
        return nullptr;
    }
    if (m_grabbedWidth == 0) return nullptr;
    // The size of what was copied; it equals OutputWidth x OutputHeight (mode 0) or
    // CaptureWidth x CaptureHeight (mode 1) unless they changed since the build.
    if (width) *width = m_grabbedWidth;
    if (height) *height = m_grabbedHeight;
    return FrameGrabBuffer;
}

namespace {

constexpr int kPropertyFrameX = 30;
constexpr int kPropertyFrameY = 30;
// The Video-for-Windows dialog bits, by the kind numbers of the camera test window.
constexpr int kVfwDialogs[] = {VfwCaptureDialog_Source, VfwCaptureDialog_Format, VfwCaptureDialog_Display};

// Shows the object's pages; in query mode only whether it has the interface
// (the tuner and crossbar also need at least one page: `needPages`).
bool ShowPagesOf(IUnknown* object, HWND owner, bool query, bool needPages) {
    ComPtr<ISpecifyPropertyPages> specify = QueryAs<ISpecifyPropertyPages>(object);
    if (!specify) return false;
    // Without needPages the interface alone answers the query, and the pages are not fetched.
    if (query && !needPages) return true;
    std::vector<CLSID> pages;
    if (FAILED(specify->GetPages(&pages))) return false;
    if (needPages && pages.empty()) return false;
    if (query) return true;
    if (pages.empty()) return true;  // offered, but nothing to show
    IUnknown* objects[] = {object};
    // The property frame is modal: the call returns when the user closes it, so a caller may
    // rebuild the graph right afterwards.
    OleCreatePropertyFrame(owner, kPropertyFrameX, kPropertyFrameY, nullptr, 1, objects,
                           static_cast<ULONG>(pages.size()), pages.data(), 0);
    return true;
}

}  // namespace

// Runs a step that needs the camera unconnected and then restores the graph. A running graph is
// stopped, taken apart, shown to the step, built and run again; one that was not built is not
// built afterwards. The camera stays in the graph because the step works on it.
template <typename Show>
bool dshow::WithGraphTornDown(Show show) {
    // Both members are copied first, since stopping and tearing down change them.
    const GraphState state = m_state;
    const bool built = m_built;
    if (built && state != GRAPH_STOPPED) SetState(GRAPH_STOPPED);
    TearDown(m_camera.get());
    if (!show()) return false;
    if (built) {
        if (!BuildGraph(false)) return false;
        SetState(state);
    }
    return true;
}

// Opens the camera's pages with the graph left as it is; the stream format pages below need it
// taken apart.
bool dshow::ShowCameraPages(HWND owner, bool query) {
    if (!m_camera) return false;
    return ShowPagesOf(m_camera.get(), owner, query, false);
}

bool dshow::ShowStreamFormatPages(HWND owner, bool query) {
    if (!m_camera || !m_builder) return false;
    ComPtr<IAMStreamConfig> config;
    if (FAILED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_camera.get(), IID_IAMStreamConfig,
                                        config.AsVoidOut())) ||
        !config)
        return false;
    // A query just looks at the interface, so the picture is not interrupted.
    if (query) return ShowPagesOf(config.get(), owner, true, false);
    return WithGraphTornDown([&] { return ShowPagesOf(config.get(), owner, false, false); });
}

bool dshow::ShowTunerPages(HWND owner, bool query) {
    if (!m_camera || !m_builder) return false;
    ComPtr<IAMTVTuner> tuner;
    if (FAILED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_camera.get(), IID_IAMTVTuner,
                                        tuner.AsVoidOut())) ||
        !tuner)
        return false;
    return ShowPagesOf(tuner.get(), owner, query, true);
}

bool dshow::ShowCrossbarPages(HWND owner, bool query) {
    if (!m_camera || !m_builder) return false;
    ComPtr<IAMCrossbar> crossbar;
    if (FAILED(m_builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, m_camera.get(), IID_IAMCrossbar,
                                        crossbar.AsVoidOut())) ||
        !crossbar)
        return false;
    // The crossbar's pages belong to its filter.
    ComPtr<IBaseFilter> filter = crossbar.As<IBaseFilter>();
    return filter && ShowPagesOf(filter.get(), owner, query, true);
}

// Kinds 0, 1 and 2 stand for the source, format and display dialogs; others are refused before the
// table is read.
bool dshow::ShowVfwDialog(int kind, HWND owner, bool query) {
    if (!m_camera || kind < 0 || kind >= static_cast<int>(std::size(kVfwDialogs))) return false;
    ComPtr<IAMVfwCaptureDialogs> dialogs = m_camera.As<IAMVfwCaptureDialogs>();
    const int dialog = kVfwDialogs[kind];
    // HasDialog answers S_FALSE for a missing dialog, which counts as success, so the comparison
    // is with S_OK itself.
    if (!dialogs || dialogs->HasDialog(dialog) != S_OK) return false;
    if (query) return true;
    // These dialogs change the driver's stream settings and need a stopped graph.
    return WithGraphTornDown([&] { return SUCCEEDED(dialogs->ShowDialog(dialog, owner)); });
}

// The step in the middle does nothing, which leaves stop, teardown, build and return to the
// earlier state. The result is true if a graph was built before and has been built again; with
// none built before, the graph is still taken apart and the result is false.
bool dshow::Rebuild() {
    if (!m_camera) return false;
    const bool built = m_built;
    return WithGraphTornDown([] { return true; }) && built;
}
