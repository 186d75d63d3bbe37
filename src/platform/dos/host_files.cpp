// host_files.hpp over the seam: the identity of the file a DOS path names,
// and standard output as a File.
#include "platform/host_files.hpp"

#include "platform/dos/dos_machine.hpp"
#include "platform/host/host.hpp"

namespace zrk::platform {

namespace {

// Links count as other, and the return after the switch covers values outside the enumeration.
FileKind kind_of(host::EntryKind kind) {
    switch (kind) {
    case host::EntryKind::file: return FileKind::regular;
    case host::EntryKind::directory: return FileKind::directory;
    case host::EntryKind::device: return FileKind::character_device;
    case host::EntryKind::link:
    case host::EntryKind::other: return FileKind::other;
    }
    return FileKind::other;
}

}  // namespace

// Goes from DOS path to host path to the host's file information, returning the first error as it
// comes. The output is filled after both lookups succeed, so a failure leaves it unchanged.
Errno file_identity(Machine& machine, const std::string& dos_path, FileIdentity& out) {
    std::string host;
    if (Errno e = machine.host_path(dos_path, host)) return e;
    host::EntryInfo info;
    if (Errno e = host::stat_path(host, info)) return e;
    out.device = info.identity.device;
    out.inode = info.identity.node;
    out.kind = kind_of(info.kind);
    out.host_path = host;
    return 0;
}

// Null when the host gives no standard output. The handle moves into the File, opened for writing
// only and with text mode off, so LF is not expanded to CR LF.
std::unique_ptr<File> standard_output_file() {
    host::FileHandle output;
    if (host::standard_output(output) != 0) return nullptr;
    return dos::make_dos_file(std::move(output), false, true, false);
}

}  // namespace zrk::platform
