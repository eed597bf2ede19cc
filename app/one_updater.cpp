/*
 * Words the refusal for a second start, without a trailing newline.
 */
#include "app/one_updater.h"

namespace vornak {

std::string AlreadyRunningText(const std::string& folder) {
  return "another updater is already running on the add-on folder " + folder;
}

}  // namespace vornak
