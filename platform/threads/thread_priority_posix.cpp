#include "platform/threads/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace vornak {
namespace {

int NiceValue(TPriorityStep step) {
  switch (step) {
    case TPriorityStep::Idle:
      return 19;
    case TPriorityStep::Lowest:
      return 10;
    case TPriorityStep::Lower:
      return 5;
    case TPriorityStep::Normal:
      return 0;
    case TPriorityStep::Higher:
      return -5;
    case TPriorityStep::Highest:
      return -10;
    case TPriorityStep::TimeCritical:
      return -20;
  }
  return 0;
}

}  // namespace

void SetCallingThreadPriority(TPriorityStep step) {
  // Linux keeps a nice value per thread, named by the thread's id.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceValue(step));
}

}  // namespace vornak
