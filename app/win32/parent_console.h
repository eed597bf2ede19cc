// The program is built for the Windows subsystem, so that a double-clicked updater opens no
// console window. When it is to write to a console after all (--console, --help, a usage error),
// it attaches to the console of the program that started it, if there is one: the output then
// appears there and Ctrl+C typed into it reaches the program. Standard handles that the starter
// set (a file, a pipe) are kept as they are.
#pragma once

namespace vornak::win32 {

// Returns true when a console was attached. Call once, before anything is written.
bool UseParentConsole();

// True when the program has a standard output that works (a file, a pipe its starter set, or an
// attached console): what it prints is read there.
bool StandardOutputSet();

}  // namespace vornak::win32
