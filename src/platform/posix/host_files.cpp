// POSIX side of host_files.hpp: stat on the host path the machine resolved,
// and a duplicate of descriptor 1 as a File.
#include "platform/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_machine.hpp"

namespace zrk::platform {

Errno file_identity(Machine& machine, const std::string& dos_path, FileIdentity& out) {
    std::string host;
    if (Errno e = machine.host_path(dos_path, host)) return e;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return errno;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.kind = S_ISREG(st.st_mode)   ? FileKind::regular
               : S_ISDIR(st.st_mode) ? FileKind::directory
               : S_ISCHR(st.st_mode) ? FileKind::character_device
                                     : FileKind::other;
    out.host_path = host;
    return 0;
}

std::unique_ptr<File> standard_output_file() {
    const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return nullptr;
    return dos::make_dos_file(fd, false, true, false);
}

}  // namespace zrk::platform
