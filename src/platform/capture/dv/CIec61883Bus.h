#pragma once
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/capture/dv/IDvBus.h"

namespace platform::capture::dv {

// The real FireWire bus: camcorders found through libraw1394 and the
// configuration ROM (librom1394), their television system asked with the
// AV/C OUTPUT SIGNAL MODE status command, and the stream received with
// libiec61883's frame assembler after a CMP connection to the camcorder's
// output plug, on a thread of its own that also watches bus resets. Kept to
// the library calls: the byte rules live in DvFrame and CDvCamera.
// Thread rule: ListCamcorders on any thread; Start and Stop on the graph's thread; the handlers on the bus thread.
// Lock rule: m_lock guards the stream's set-up; the bus thread takes it only in bus reset checks.
class CIec61883Bus : public IDvBus {
public:
    static constexpr int kMaxPorts = 16;
    static constexpr int kPollMs = 100;  // how soon the bus thread notices a stop
    // The broadcast channel, where camcorders send when no connection could be made.
    static constexpr int kBroadcastChannel = 63;

    ~CIec61883Bus() override { Stop(); }
    std::vector<DvUnit> ListCamcorders() override;
    int Start(const DvUnit& unit, DvFrameHandler onFrame, DvGoneHandler onGone) override;
    void Stop() override;
    ComPtr<IAMExtTransport> Transport(const DvUnit& unit) override;

    // libraw1394's bus reset callback for a streaming handle (`handle` is its raw1394handle_t).
    static int OnBusReset(void* handle, unsigned int generation);

private:
    void Receive();
    static int OnFrame(unsigned char* data, int length, int complete, void* self);

    std::mutex m_lock;
    void* m_handle = nullptr;  // raw1394handle_t while streaming
    void* m_frames = nullptr;  // iec61883_dv_fb_t while streaming
    DvUnit m_unit;
    int m_outputPlug = -1, m_inputPlug = -1, m_channel = -1, m_bandwidth = 0;
    bool m_connected = false;
    DvFrameHandler m_onFrame;
    DvGoneHandler m_onGone;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

}  // namespace platform::capture::dv
