// The processor time the calling thread has used, for profiles of a pass.
#pragma once

#include <cstdint>

namespace vornak {

// Nanoseconds of processor time (user and system) used by the calling thread so far. On Windows
// the system counts it in scheduler ticks, so short spans often read as 0 and others as a tick.
std::int64_t ThreadCpuNanoseconds();

}  // namespace vornak
