// The publisher's signing commands of vornak-mklist: making a key pair, showing its public key,
// and signing a list file. vornak_mklist.cpp hands its arguments here when the first one is one
// of these commands.
#pragma once

#include <string_view>

namespace vornak {

// True for "--make-key=...", "--public-key=..." and "--sign=...".
bool IsSigningCommand(std::string_view firstArgument);

// True for a signing command or one of the options that go with --sign ("--key=...",
// "--sequence=...", "--expires=...").
bool IsSigningOption(std::string_view argument);

// The signing commands' part of the usage text.
const char* SigningUsage() noexcept;

// Runs the command; the exit status (0 done, 1 failed, 2 bad arguments).
int RunSigningCommand(int argc, char** argv);

}  // namespace vornak
