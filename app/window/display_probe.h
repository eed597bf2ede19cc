// Whether the display the toolkit is about to use can be reached. The toolkit itself ends the
// process when it cannot connect (its own message and an abort), which leaves no way to fall
// back to the console; so the module looks first, the way the toolkit will connect: X through
// its client library, Wayland through the compositor's socket, other platforms (offscreen, VNC,
// a frame buffer) as they are.
#pragma once

#include <optional>
#include <string>

namespace vornak {

// Why no window can be shown on the display the environment names (one line), or nothing when
// it can be reached. Main thread, before the application object is made.
std::optional<std::string> DisplayProblem();

}  // namespace vornak
