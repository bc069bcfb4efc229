#pragma once
// A heap allocator for scale_image2 that refuses on request and counts what
// it hands out, so tests can see refusals, per-frame allocations and leaks.
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "zoom/IScaleImage2Allocator.h"

class FailingScaleAllocator final : public IScaleImage2Allocator {
public:
    void* Allocate(std::size_t bytes) noexcept override
    {
        ++m_requests;
        if (m_refuseAll || bytes > m_refuseAbove) {
            ++m_refusals;
            return nullptr;
        }
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr) {
            ++m_live;
        }
        return block;
    }

    void Free(void* block) noexcept override
    {
        if (block != nullptr) {
            --m_live;
            std::free(block);
        }
    }

    void RefuseAll(bool refuse) { m_refuseAll = refuse; }
    // Refuses every request of more than `bytes` bytes.
    void RefuseAbove(std::size_t bytes) { m_refuseAbove = bytes; }
    void AllowAll()
    {
        m_refuseAll = false;
        m_refuseAbove = std::numeric_limits<std::size_t>::max();
    }

    int Requests() const { return m_requests; }
    int Refusals() const { return m_refusals; }
    int Live() const { return m_live; }

private:
    bool m_refuseAll = false;
    std::size_t m_refuseAbove = std::numeric_limits<std::size_t>::max();
    int m_requests = 0;
    int m_refusals = 0;
    int m_live = 0;
};
