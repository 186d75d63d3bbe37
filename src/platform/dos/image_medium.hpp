// A medium that is a disk image file of the host: a FAT12/FAT16 floppy image
// or an ISO 9660 CD image, read through the image library. It is read-only,
// as a write-protected disk is: every write, delete, rename and label change
// fails with EROFS (after ENOENT or EEXIST where the name itself decides, as
// DOS looks a name up before it finds the disk protected). An image has no
// host path, so programs cannot be started from it and entering one of its
// directories leaves the host's working directory where it is.
#pragma once

#include <memory>
#include <string>

#include "image/volume.hpp"
#include "platform/dos/medium.hpp"

namespace zrk::platform::dos {

// `image_path` is an absolute host path of a regular file. The image is read
// again whenever the path names another file or the file changes (its
// device and node, size, write or change time), so a disk image replaced
// while a prompt waits is seen as the new disk, even one of the old one's
// size and write time. Files opened before fail their reads (EIO) once the
// image changed: they never read the new image's bytes through the old one's
// FAT.
std::unique_ptr<Medium> make_image_medium(const std::string& image_path);

enum class ImageVerdict { sound, not_an_image, damaged };

// Opens the image and checks every file of it (each byte readable, no chain
// or directory loops), so that a damaged image is named before any disk is
// read. `kind` when sound; otherwise `why` says what is wrong.
ImageVerdict inspect_image_file(const std::string& image_path, image::ImageKind& kind,
                                std::string& why);

}  // namespace zrk::platform::dos
