// Names from outside (the media, a map, a machine file, the command line, the
// host's files) as they are shown to a user: with their control characters
// escaped, so that a name can neither retitle, clear or recolour a terminal
// nor cut a message short (a NUL). What is written to files stays exact; only
// messages, listings and the console go through here.
#pragma once

#include <string>
#include <string_view>

namespace zrk::platform {

// `text` with every control character written as a backslash and three octal
// digits, as GNU ls -b and tar write them (ESC as \033, NUL as \000): the C0
// controls, DEL, and the C1 controls 0x80-0x9F, alone (an 8-bit terminal
// takes 0x9B for CSI) or encoded in UTF-8 (U+0080-U+009F). Other bytes stay as
// they are, valid UTF-8 and the 8-bit code pages alike. A backslash stays
// too: DOS paths are full of them, and the escapes are for reading only.
std::string printable(std::string_view text);

// The same for a text of several lines (a message box): line feeds stay.
std::string printable_lines(std::string_view text);

}  // namespace zrk::platform
