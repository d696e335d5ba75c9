/*
 * Maps slots straight onto POSIX thread-specific keys, with the key's own number serving as the
 * slot.
 */
#include "platform/thread_slot.h"

#include <pthread.h>

namespace platform {

std::uint32_t AllocateThreadSlot() {
    pthread_key_t key;
    // No destructor is given, so a thread that ends does not free what its value points at.
    if (pthread_key_create(&key, nullptr) != 0) {
        return kNoThreadSlot;
    }
    return static_cast<std::uint32_t>(key);
}

void FreeThreadSlot(std::uint32_t slot) {
    if (slot != kNoThreadSlot) {
        pthread_key_delete(static_cast<pthread_key_t>(slot));
    }
}

void* GetThreadSlotValue(std::uint32_t slot) {
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

void SetThreadSlotValue(std::uint32_t slot, void* value) {
    pthread_setspecific(static_cast<pthread_key_t>(slot), value);
}

} // namespace platform
