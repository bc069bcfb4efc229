#pragma once
// A buffer allocator for tests: it hands out heap blocks until told to refuse,
// and counts what it handed out and took back.
#include <cstddef>
#include <cstdint>

#include "support/IBufferAllocator.h"

namespace test {

class FailingAllocator : public IBufferAllocator {
public:
    // Every Allocate from now on returns nullptr while `refuse` is true.
    void Refuse(bool refuse) { m_refuse = refuse; }

    std::uint8_t* Allocate(std::size_t size) noexcept override {
        if (m_refuse) return nullptr;
        ++m_allocations;
        return IBufferAllocator::Default().Allocate(size);
    }
    void Free(std::uint8_t* block) noexcept override {
        if (block) ++m_frees;
        IBufferAllocator::Default().Free(block);
    }

    int Allocations() const { return m_allocations; }
    int Frees() const { return m_frees; }

private:
    bool m_refuse = false;
    int m_allocations = 0;
    int m_frees = 0;
};

}  // namespace test
