#pragma once
// A real running capture graph of the program (simulated camera, cropper with
// a zoom callback, splitter, null sink, renderer and the virtual camera's
// filter, with the virtual camera installed in the process's runtime folder)
// whose cropper input takes one pre-filled camera sample pushed by the
// benchmark, frame after frame. The simulated camera runs too but sends one
// frame a minute, so the pushes are the frames.
//
// Thread rule: one thread builds, pushes and stops (the benchmark's).
// Lock rule: none of its own; the graph locks itself.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/ComPtr.h"
#include "platform/media/IMediaSample.h"
#include "platform/media/IMemInputPin.h"
#include "platform/media/MediaGuids.h"
#include "video/dshow.h"
#include "zoom/FrameCallback.h"

struct BenchCamera {
    std::string name;  // listed as "Bench <name>"
    int width, height;
    platform::GUID subtype;  // MEDIASUBTYPE_RGB24 or MEDIASUBTYPE_YUY2
};

// Lists the cameras among the video input devices and installs the virtual
// camera, once per process (later calls change nothing); false when the
// virtual camera could not be installed.
bool InstallBenchCameras(const std::vector<BenchCamera>& cameras);

// A deterministic picture of `bytes` bytes (any layout: every byte a value).
std::vector<std::uint8_t> BenchPicture(std::size_t bytes);

class PushedGraph {
public:
    PushedGraph() = default;
    ~PushedGraph();
    PushedGraph(const PushedGraph&) = delete;
    PushedGraph& operator=(const PushedGraph&) = delete;

    // Builds and runs the graph from camera "Bench <name>" with the output
    // size in the globals the graph reads, and fills the sample with
    // BenchPicture; empty on success, else what failed.
    std::string Start(const BenchCamera& camera, int outputWidth, int outputHeight, FrameCallback zoom,
                      void* zoomContext);
    // One frame through the whole path, on the calling thread.
    platform::HRESULT Push();
    void Stop();
    dshow& Graph() { return m_graph; }

private:
    dshow m_graph;
    platform::ComPtr<platform::IMemInputPin> m_input;
    platform::ComPtr<platform::IMediaSample> m_sample;
    bool m_running = false;
};
