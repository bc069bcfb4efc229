#pragma once
// Where scale_image2 takes its work buffer and its tables from. The default
// takes them from the heap; a test hands in one that refuses, to see what the
// scaler does when memory runs out.
// Thread rule: the heap allocator may be used from any thread at once.
// Lock rule: none; implementations that count or refuse keep their own state.
#include <cstddef>

class IScaleImage2Allocator {
public:
    virtual ~IScaleImage2Allocator() = default;

    // `bytes` bytes aligned for any scalar type, or nullptr when there is no
    // memory; never throws.
    virtual void* Allocate(std::size_t bytes) noexcept = 0;
    // Gives back what Allocate returned (nullptr is ignored).
    virtual void Free(void* block) noexcept = 0;

    // The heap allocator every scaler uses unless told otherwise.
    static IScaleImage2Allocator& Heap();
};
