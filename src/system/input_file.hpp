// Opening the files the system reads (setup files, the product file, maps,
// file lists, the picture): only a regular file is read, and never past the
// size it had when it was opened, so that a device or a file that grows
// without end cannot keep a reader going for ever.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace zrk {

// As the machine's open_file for reading. A device, pipe or socket is refused
// with EACCES, as the machine refuses a directory. Files that cannot tell what
// they are (ENOSYS from facts) are taken as they are.
platform::Errno open_input(const std::string& path, bool text,
                           std::unique_ptr<platform::File>& out);

}  // namespace zrk
