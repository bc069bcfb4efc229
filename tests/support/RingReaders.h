#pragma once
// Readers attached to the installed virtual camera's shared-memory ring, as
// webcam applications would be, for tests whose headers cannot see the ring's
// layout (Qt's keywords collide with it).
#include <memory>

namespace test {

class RingReaders {
public:
    // Attaches `count` readers; Attached() tells how many made it.
    explicit RingReaders(int count);
    ~RingReaders();
    int Attached() const;
    // Lets all but `count` go.
    void KeepOnly(int count);

private:
    struct Readers;
    std::unique_ptr<Readers> m_readers;
};

}  // namespace test
