#pragma once
// Processor count of the process's affinity mask (what the renderer splits work by).

namespace platform {

// Number of processors this process may run on; at least 1.
int ProcessorCount();

} // namespace platform
