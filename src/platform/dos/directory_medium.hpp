// A medium that is a directory of the host: the drive's root is that
// directory, its label the text of a file .windows-label in it (the
// convention a common Windows compatibility layer uses for directory-backed
// drives, so media prepared for it work here too).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/dos/medium.hpp"

namespace zrk::platform::dos {

// `root` is an absolute, canonical host path. `listings`, when given, counts
// the directory listings the medium makes (for tests of what a lookup costs).
std::unique_ptr<Medium> make_directory_medium(const std::string& root,
                                              std::size_t* listings = nullptr);

}  // namespace zrk::platform::dos
