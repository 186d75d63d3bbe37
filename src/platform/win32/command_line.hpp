// Building what CreateProcessW takes: a command line that the started
// program's runtime (CommandLineToArgvW, the C runtime) splits back into
// exactly the words given, and an environment block.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zrk::platform::win32 {

// Each word quoted where it must be: blanks, tabs and double quotes, or an
// empty word. Backslashes are doubled only before a double quote.
std::wstring quote_command_line(const std::vector<std::wstring>& words);

// The process's own environment with `extra` on top (sorted, as Windows
// keeps it; names compare without regard to case), ending in two NULs.
std::wstring environment_block(const std::map<std::string, std::string>& extra);

}  // namespace zrk::platform::win32
