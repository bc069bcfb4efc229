#pragma once
// Runs a face detector on a thread of its own, on grey copies of camera
// frames that the frame path hands over. The frame path never waits for it:
// a copy is taken only while the detector is idle, and a result is picked up
// only when its lock is free at once; otherwise the frame goes on without.
// After each run the thread accepts no copy for a while, so that it uses at
// most kDetectorProcessorShare of one processor whatever the machine.
//
// Thread rule: Start and Stop on the owner's thread; TryOffer and TakeResult on the frame path's thread; Detect on the detector thread.
// Lock rule: m_resultLock guards m_result and m_resultTaken; m_state hands the copy's buffer between the two threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "framing/FaceDetection.h"
#include "framing/GreyPicture.h"
#include "framing/IFaceDetector.h"
#include "platform/media/FramePixels.h"

// The detector's share of one processor at most.
inline constexpr double kDetectorProcessorShare = 0.08;
// The thread's name in top and ps.
inline constexpr const char* kDetectorThreadName = "vistrelo-faces";

class FaceDetectorThread {
public:
    using Clock = std::function<std::uint32_t()>;

    // The detector is owned from here on; the clock defaults to the platform tick.
    explicit FaceDetectorThread(std::unique_ptr<IFaceDetector> detector, Clock clock = {});
    ~FaceDetectorThread();
    FaceDetectorThread(const FaceDetectorThread&) = delete;
    FaceDetectorThread& operator=(const FaceDetectorThread&) = delete;

    void Start();
    // Ends and joins the thread; a detection under way finishes first.
    void Stop();

    // Takes a grey copy of the frame when the detector is free; false when it was busy or resting.
    bool TryOffer(const std::uint8_t* frame, int width, int height, platform::FramePixels pixels);
    // A detection not taken before; false when there is none or its lock is busy.
    bool TakeResult(FaceDetection& out);

    // For tests and benchmarks: waits for a detection newer than `sequence`.
    bool WaitForDetectionAfter(std::uint64_t sequence, std::chrono::milliseconds limit);
    // The time the detector spent in Detect, in total.
    std::chrono::nanoseconds DetectTime() const { return std::chrono::nanoseconds(m_detectNanoseconds.load()); }
    std::uint64_t Detections() const { return m_detections; }
    // Neither copying nor detecting (it may still be resting).
    bool IsIdle() const { return m_state == State::Idle; }

private:
    enum class State : int { Idle, Filling, Ready, Working };

    void Run();
    std::uint32_t Now() const;

    std::unique_ptr<IFaceDetector> m_detector;
    const Clock m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};  // read by the frame path, unlike m_thread
    // One release for each copy made ready and one for Stop: never more than two pending.
    std::counting_semaphore<4> m_work{0};

    std::atomic<State> m_state{State::Idle};
    GreyPicture m_copy;  // written while Filling by the frame path, read while Working by the detector
    int m_copyFrameWidth = 0;   // as m_copy
    int m_copyFrameHeight = 0;  // as m_copy
    std::atomic<std::uint32_t> m_restUntil{0};
    std::atomic<bool> m_resting{false};

    mutable std::mutex m_resultLock;
    std::condition_variable m_resultArrived;
    FaceDetection m_result;     // m_resultLock
    bool m_resultTaken = true;  // m_resultLock

    std::atomic<std::int64_t> m_detectNanoseconds{0};
    std::atomic<std::uint64_t> m_detections{0};
};
