// How this system opens files, as far as it decides how many threads should open them at once.
#pragma once

namespace vornak::fs {

// True when every file opening goes through one server process of the system's own, one request
// at a time: a Windows program under Wine, where the Wine server handles each open and close.
// More threads opening files than there are processors then only wait in that server's queue.
bool FileOpensShareOneServer();

}  // namespace vornak::fs
