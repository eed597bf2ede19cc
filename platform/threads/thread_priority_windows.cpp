#include "platform/threads/thread_priority.h"

#include <windows.h>

namespace vornak {
namespace {

int WindowsPriority(TPriorityStep step) {
  switch (step) {
    case TPriorityStep::Idle:
      return THREAD_PRIORITY_IDLE;
    case TPriorityStep::Lowest:
      return THREAD_PRIORITY_LOWEST;
    case TPriorityStep::Lower:
      return THREAD_PRIORITY_BELOW_NORMAL;
    case TPriorityStep::Normal:
      return THREAD_PRIORITY_NORMAL;
    case TPriorityStep::Higher:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case TPriorityStep::Highest:
      return THREAD_PRIORITY_HIGHEST;
    case TPriorityStep::TimeCritical:
      return THREAD_PRIORITY_TIME_CRITICAL;
  }
  return THREAD_PRIORITY_NORMAL;
}

}  // namespace

void SetCallingThreadPriority(TPriorityStep step) {
  (void)SetThreadPriority(GetCurrentThread(), WindowsPriority(step));
}

}  // namespace vornak
