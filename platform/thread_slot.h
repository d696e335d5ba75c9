#pragma once
// Thread-local slots: one pointer per thread under a process-wide index.
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kNoThreadSlot = 0xFFFFFFFFu;

// Allocates a slot; every thread reads nullptr from it until it stores a value.
// Returns kNoThreadSlot when the system has none left.
std::uint32_t AllocateThreadSlot();
void FreeThreadSlot(std::uint32_t slot);
void* GetThreadSlotValue(std::uint32_t slot);
void SetThreadSlotValue(std::uint32_t slot, void* value);

} // namespace platform
