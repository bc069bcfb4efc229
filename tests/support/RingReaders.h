#pragma once
// Readers attached to the installed virtual camera's shared-memory ring, as
// webcam applications would be, for tests whose headers cannot see the ring's
// layout (Qt's keywords collide with it).
#include <cstdint>
#include <memory>
#include <vector>

namespace test {

class RingReaders {
public:
    // Attaches `count` readers; Attached() tells how many made it.
    explicit RingReaders(int count);
    ~RingReaders();
    int Attached() const;
    // Lets all but `count` go.
    void KeepOnly(int count);
    // The first reader's next frame after `afterSequence` (24-bit BGR, rows
    // bottom-up), waiting up to `timeoutMs`; its sequence number, or 0 when none came.
    std::uint64_t Next(std::uint64_t afterSequence, int timeoutMs, std::vector<std::uint8_t>* bgr, int* width,
                       int* height);

private:
    struct Readers;
    std::unique_ptr<Readers> m_readers;
};

}  // namespace test
