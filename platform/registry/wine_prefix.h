// Where the Wine prefix is, on a system that runs the game through Wine.
#pragma once

#include <string>

namespace vornak {

// The Wine prefix searched and used for launching: $WINEPREFIX, else $HOME/.wine (the user's
// home from the password database when HOME is unset). No trailing separator.
std::string WinePrefixDir();

}  // namespace vornak
