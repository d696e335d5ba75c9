#pragma once
// Marks the library's C entry points that other modules find by name.
#define ZEK_EXPORT __attribute__((visibility("default")))
