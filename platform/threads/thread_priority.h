// The scheduling priority of the calling thread, in the seven steps both systems know.
#pragma once

#include <cstdint>

namespace vornak {

enum class TPriorityStep : std::uint8_t {
  Idle,
  Lowest,
  Lower,
  Normal,
  Higher,
  Highest,
  TimeCritical,
};

// Gives the calling thread the priority of `step`: the thread priority level of the same name on
// Windows; a nice value of its own on Linux (19, 10, 5, 0, -5, -10, -20). Raising it needs
// privilege there, and a refusal leaves the thread as it was.
void SetCallingThreadPriority(TPriorityStep step);

}  // namespace vornak
