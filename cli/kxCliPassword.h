// Reading a password for a subcommand from an environment variable or a file, never from the
// command line (which other users of the machine can read).
#pragma once

#include <kxsoap/cli/kxCliCommand.h>

#include <string>

namespace kx::cli {

// --password-env VAR or --password-file FILE (exactly one); a variable or file that holds
// nothing means the empty password. A final line break of the file is not part of it.
std::string ReadPassword(TCliArgs& Args);

}  // namespace kx::cli
