#pragma once
// A face detector that reports the faces a test scripts, in the grey copy's
// pixels, and can be held inside Detect until the test lets it go.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "framing/IFaceDetector.h"

namespace test {

class FakeFaceDetector : public IFaceDetector {
public:
    std::vector<FaceBox> Detect(const GreyPicture& picture) override {
        std::unique_lock lock(m_lock);
        m_seen.push_back({picture.width, picture.height, picture.scale});
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold; });
        return m_faces;
    }

    struct Seen {
        int width, height, scale;
    };

    void SetFaces(std::vector<FaceBox> faces) {
        std::lock_guard lock(m_lock);
        m_faces = std::move(faces);
    }
    void Hold(bool hold) {
        std::lock_guard lock(m_lock);
        m_hold = hold;
        m_changed.notify_all();
    }
    // Waits (with a generous limit) until Detect has been entered `count` times.
    bool WaitEntered(int count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered >= count; });
    }
    std::vector<Seen> SeenPictures() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<FaceBox> m_faces;
    std::vector<Seen> m_seen;
    int m_entered = 0;
    bool m_hold = false;
};

}  // namespace test
