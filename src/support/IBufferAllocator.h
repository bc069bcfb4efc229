#pragma once
// Where a CBuffer takes its storage from. The default takes it from the heap;
// a test hands in one that refuses, to see what the buffer does when memory
// runs out.
// Thread rule: the default allocator may be used from any thread at once.
#include <cstddef>
#include <cstdint>

class IBufferAllocator {
public:
    virtual ~IBufferAllocator() = default;

    // `size` bytes, or nullptr when there is no memory; never throws.
    virtual std::uint8_t* Allocate(std::size_t size) noexcept = 0;
    // Gives back what Allocate returned (nullptr is ignored).
    virtual void Free(std::uint8_t* block) noexcept = 0;

    // The heap allocator every buffer uses unless told otherwise.
    static IBufferAllocator& Default();
};
