#pragma once
// Feeds every v4l2loopback device labelled "Vistrelo" (or "Vistrelo 2",
// "Vistrelo 3", ...: one device per application that reads at the same time)
// with the virtual camera's picture, beside the shared-memory ring.
//
// The streaming thread only copies each picture into a pending buffer; the
// feed's own thread converts and writes it, so a slow device never holds up
// the graph. While no new picture comes the last one is written again every
// kRepeatIntervalMs: readers block without frames, and Chromium restarts its
// stream after a second of silence. Devices are looked for every
// kRescanIntervalMs, so a module loaded after the program starts is fed too,
// and one that goes away (module removed, write failing) is dropped with a
// notice and looked for again. While no device is fed the streaming thread
// keeps a picture for the next one found only every kIdleCopyIntervalMs:
// copying every frame for nobody cost as much as the frame path's own copies.
// The repeats, scans and reader counts keep time by the program clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/FramePixels.h"
#include "platform/vcam/loopback/LoopbackOutput.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::vcam {

using v4l2::IV4l2System;
using v4l2::V4l2Node;

inline constexpr const char* kLoopbackLabel = "Vistrelo";
inline constexpr int kRepeatIntervalMs = 250;
inline constexpr int kRescanIntervalMs = 2000;
inline constexpr int kOpenerScanIntervalMs = 1000;
inline constexpr int kIdleCopyIntervalMs = kRepeatIntervalMs;

// True for "Vistrelo" and "Vistrelo <number>".
bool IsLoopbackLabel(const std::string& name);
// N of "/dev/videoN"; -1 for any other path.
int VideoNumberOf(const std::string& path);

// One device the feed writes to, and the applications reading it.
struct LoopbackDeviceUse {
    std::string path;
    std::uint32_t readers = 0;
    bool operator==(const LoopbackDeviceUse&) const = default;
};

struct LoopbackFeedOptions {
    int width = 0, height = 0;      // of every picture delivered
    platform::FramePixels pixels = platform::FramePixels::Bgr24BottomUp;  // of every picture delivered
    std::int64_t frameInterval = 0;  // 100 ns units; 0 when unknown
    // The devices fed, in the order they were found, each with its readers:
    // on the feed's thread whenever a device comes, goes or changes its count
    // (and an empty list when the feed stops).
    std::function<void(const std::vector<LoopbackDeviceUse>&)> devices;
    // A line for the user's log: a device fed, refused or lost.
    std::function<void(const std::string&)> notice;
};

// Thread rule: Deliver on the streaming thread; the rest on the thread that owns the feed.
// Lock rule: m_lock guards the pending picture, the stop flag and the snapshot of devices; it is never held across a device call.
class LoopbackFeed {
public:
    LoopbackFeed(std::shared_ptr<IV4l2System> system, LoopbackFeedOptions options);
    ~LoopbackFeed();  // stops the thread and closes the devices
    LoopbackFeed(const LoopbackFeed&) = delete;
    LoopbackFeed& operator=(const LoopbackFeed&) = delete;

    // Hands over one picture (the options' layout and size); a picture of
    // another size is refused. Never blocks on a device.
    bool Deliver(const std::uint8_t* picture, int width, int height);

    // The devices fed right now, by path.
    std::vector<std::string> Devices();
    std::uint32_t Readers();

private:
    void Run();
    void Scan();
    void WriteAll();
    void UpdateReaders(bool countOpeners);
    void Drop(std::size_t index, int rc);
    void Notice(const std::string& path, const std::string& text);

    const std::shared_ptr<IV4l2System> m_system;
    const LoopbackFeedOptions m_options;
    const std::size_t m_pictureBytes;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;                  // guarded by m_lock
    bool m_pendingFresh = false;          // guarded by m_lock
    std::vector<std::uint8_t> m_pending;  // guarded by m_lock
    std::chrono::steady_clock::time_point m_pendingTime{};  // guarded by m_lock; when it was delivered
    std::vector<std::string> m_devices;   // guarded by m_lock; a copy of the outputs' paths
    std::chrono::steady_clock::time_point m_lastIdleCopy{};  // guarded by m_lock
    std::uint32_t m_readers = 0;          // guarded by m_lock
    std::vector<LoopbackDeviceUse> m_reported;  // the feed thread's own: what `devices` was told last

    // The feed thread's own.
    std::vector<std::uint8_t> m_picture;
    bool m_havePicture = false;
    std::uint64_t m_pictureSequence = 0;  // counts the pictures taken, so outputs convert each once
    std::chrono::steady_clock::time_point m_pictureTime{};  // when m_picture was delivered
    std::vector<std::unique_ptr<LoopbackOutput>> m_outputs;
    std::map<std::string, std::string> m_lastNotice;  // per path, so a lasting refusal is told once

    std::thread m_thread;
};

}  // namespace platform::vcam
