// A medium that is a directory of the host: the drive's root is that
// directory, its label the text of a file .windows-label in it (the
// convention a common Windows compatibility layer uses for directory-backed
// drives, so media prepared for it work here too).
#pragma once

#include <memory>
#include <string>

#include "platform/dos/medium.hpp"

namespace zrk::platform::dos {

// `root` is an absolute, canonical host path.
std::unique_ptr<Medium> make_directory_medium(const std::string& root);

}  // namespace zrk::platform::dos
