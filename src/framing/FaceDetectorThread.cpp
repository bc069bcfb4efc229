#include "framing/FaceDetectorThread.h"

#include "framing/GreyDownscale.h"
#include "platform/kernel/ThreadName.h"
#include "platform/kernel/Tick.h"

FaceDetectorThread::FaceDetectorThread(std::unique_ptr<IFaceDetector> detector, Clock clock)
    : m_detector(std::move(detector)), m_clock(std::move(clock)) {}

FaceDetectorThread::~FaceDetectorThread() { Stop(); }

std::uint32_t FaceDetectorThread::Now() const { return m_clock ? m_clock() : platform::GetTickCount(); }

void FaceDetectorThread::Start() {
    if (m_thread.joinable() || !m_detector) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    m_running = true;
}

void FaceDetectorThread::Stop() {
    if (!m_thread.joinable()) return;
    m_running = false;
    m_stop = true;
    m_work.release();
    m_thread.join();
    // A copy made ready meanwhile stays ready: the next Start's thread takes it.
}

bool FaceDetectorThread::TryOffer(const std::uint8_t* frame, int width, int height, platform::FramePixels pixels) {
    if (!frame || width <= 0 || height <= 0 || !m_running) return false;
    State idle = State::Idle;
    if (!m_state.compare_exchange_strong(idle, State::Filling)) return false;
    // Read only once the copy is ours: the detector sets the rest before it goes idle.
    if (m_resting && static_cast<std::int32_t>(Now() - m_restUntil.load()) < 0) {
        m_state = State::Idle;
        return false;
    }
    m_resting = false;
    DownscaleToGrey(frame, width, height, pixels, DetectorScaleFor(height), m_copy);
    m_copyFrameWidth = width;
    m_copyFrameHeight = height;
    m_state = State::Ready;
    m_work.release();
    return true;
}

bool FaceDetectorThread::TakeResult(FaceDetection& out) {
    std::unique_lock lock(m_resultLock, std::try_to_lock);
    if (!lock.owns_lock() || m_resultTaken) return false;
    out = m_result;
    m_resultTaken = true;
    return true;
}

bool FaceDetectorThread::WaitForDetectionAfter(std::uint64_t sequence, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_resultLock);
    return m_resultArrived.wait_for(lock, limit, [&] { return m_result.sequence > sequence; });
}

void FaceDetectorThread::Run() {
    platform::NameThisThread(kDetectorThreadName);
    for (;;) {
        m_work.acquire();
        if (m_stop) return;
        State ready = State::Ready;
        if (!m_state.compare_exchange_strong(ready, State::Working)) continue;

        const auto started = std::chrono::steady_clock::now();
        std::vector<FaceBox> faces = m_detector->Detect(m_copy);
        const auto spent = std::chrono::steady_clock::now() - started;
        m_detectNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();

        const float scale = static_cast<float>(m_copy.scale);
        for (FaceBox& face : faces) face.x *= scale, face.y *= scale, face.width *= scale, face.height *= scale;
        {
            std::lock_guard lock(m_resultLock);
            m_result.faces = std::move(faces);
            m_result.frameWidth = m_copyFrameWidth;
            m_result.frameHeight = m_copyFrameHeight;
            m_result.sequence = ++m_detections;
            m_resultTaken = false;
        }
        m_resultArrived.notify_all();

        // Rest so that the run just made stays within the processor share.
        const double spentMs = std::chrono::duration<double, std::milli>(spent).count();
        const auto rest = static_cast<std::uint32_t>(spentMs * (1.0 / kDetectorProcessorShare - 1.0));
        m_restUntil = Now() + rest;
        m_resting = rest > 0;
        m_state = State::Idle;
    }
}
