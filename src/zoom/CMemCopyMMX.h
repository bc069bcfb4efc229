#pragma once
#include <cstddef>

// Copies one picture row. Measured on this machine (bench_videocropper), the C
// library's copy already moves rows of any length at memory speed with the
// widest vector unit the processor has, so the copier hands rows to it; a
// hand-written 8-byte loop is slower for every row length the program uses.
// What the processor offers is still read once, at construction, so the
// choice can be traced.
// Thread rule: Copy may be called from any thread; the object is immutable after construction.
// Lock rule: none.
class CMemCopyMMX {
public:
    CMemCopyMMX();

    // Copies n bytes; a count of 0 copies nothing. The ranges must not overlap.
    void Copy(void* dst, const void* src, std::size_t n) const;

    bool HasMmx() const { return m_hasMmx; }

private:
    bool m_hasMmx;
};
