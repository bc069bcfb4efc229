/*
 * Hands row copies to std::memcpy; the processor flag is kept for reporting and does not steer
 * Copy.
 */
#include "zoom/CMemCopyMMX.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr unsigned kFeatureLeaf = 1;
constexpr unsigned kMmxBit = 1u << 23;  // leaf 1, register EDX

bool ProcessorHasMmx() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Fails when the processor lacks this leaf, which counts as no MMX.
    if (!__get_cpuid(kFeatureLeaf, &a, &b, &c, &d)) return false;
    return (d & kMmxBit) != 0;
#else
    return false;
#endif
}

}  // namespace

CMemCopyMMX::CMemCopyMMX() : m_hasMmx(ProcessorHasMmx()) {}

void CMemCopyMMX::Copy(void* dst, const void* src, std::size_t n) const {
    // Lets an empty row pass null pointers, which memcpy forbids.
    if (n == 0) return;
    std::memcpy(dst, src, n);
}
