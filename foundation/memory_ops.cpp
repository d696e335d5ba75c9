/*
 * Sends raw fills and moves to the SSE or the plain family, asking for the enabled processor types
 * on every call, so no choice is cached here and a changed mask counts from the next call.
 */
#include "foundation/memory_ops.h"

#include "foundation/detail/memory_ops_families.h"
#include "graphics/processor.h"

namespace {

bool UseSse() {
    return (rtwGetEnabledProcessorType() & RTW_PROCESSOR_SSE) != 0;
}

} // namespace

void kbxFillMemory(void* destination, std::uint8_t value, std::size_t n) {
    if (UseSse()) {
        foundation::detail::FillMemorySse(destination, value, n);
    } else {
        foundation::detail::FillMemoryPlain(destination, value, n);
    }
}

void kbxMoveMemory(void* destination, const void* source, std::size_t n) {
    if (UseSse()) {
        foundation::detail::MoveMemorySse(destination, source, n);
    } else {
        foundation::detail::MoveMemoryPlain(destination, source, n);
    }
}
