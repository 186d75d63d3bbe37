// What a drive holds: a medium, reached by names below its root. The DOS
// machine resolves DOS paths (drives, current directories, FAT case matching)
// and asks the medium for the rest. A directory of the host is one kind
// (directory_medium.hpp); a read-only image file (a FAT floppy, an ISO 9660
// disc) is another, answering EROFS to every write.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/machine.hpp"

namespace zrk::platform::dos {

// Names below a medium's root, each as the medium stores it; empty: the root.
using MediumPath = std::vector<std::string>;

using host::EntryInfo;
using host::EntryKind;
using host::Links;

class Medium {
public:
    virtual ~Medium() = default;

    // --- reading ---
    // The entry at `path`. Links::refuse: a link on the way gives ELOOP, one
    // at the final name is described, not followed. Links::follow: links are
    // followed where the medium allows it; a directory medium follows none
    // below its root and answers as for Links::refuse.
    virtual Errno stat(const MediumPath& path, Links links, EntryInfo& out) = 0;
    // Whether there is an entry of exactly that name (a link counts, followed
    // or not), for the exact match that comes before any other.
    virtual bool has_entry(const MediumPath& path) = 0;
    // The names in the directory at `path`, without "." and ".." (a link on
    // the way: ELOOP).
    virtual Errno list(const MediumPath& directory, std::vector<std::string>& names) = 0;
    // How the directory at `directory` spells the DOS name `name`, as FAT
    // matches names: `name` itself when an entry is spelt exactly so (`exact`
    // true), else the least in byte order of the names equal to it without
    // regard to ASCII case. False when there is none. The media of this
    // machine answer without listing the directory for every name; this
    // default (has_entry, then list) is for media that have no better way.
    virtual bool match_name(const MediumPath& directory, const std::string& name,
                            std::string& found, bool& exact);
    // Opens a file (text: DOS text mode). No mode passes a link below the
    // root, nor one at the final name: ELOOP.
    virtual Errno open_file(const MediumPath& path, OpenMode mode, bool text,
                            std::unique_ptr<File>& out) = 0;
    // The volume label as stored (1 to 11 characters); ENOENT: none.
    virtual Errno read_label(std::string& out) = 0;
    virtual Errno disk_space(host::DiskSpace& out) = 0;
    // May this process write the entry (the host's rights, a read-only medium)?
    virtual Errno check_write_access(const MediumPath& path) = 0;

    // --- writing: never through a link below the root (ELOOP); a link at
    // the final name is removed or renamed as a link, and refused (ELOOP) by
    // the calls that would change the file it names (open for writing,
    // set_read_only, set_times) ---
    virtual Errno make_directory(const MediumPath& path) = 0;
    virtual Errno remove_directory(const MediumPath& path) = 0;
    virtual Errno remove_file(const MediumPath& path) = 0;
    // Never replaces an entry: EEXIST.
    virtual Errno rename(const MediumPath& from, const MediumPath& to) = 0;
    virtual Errno set_read_only(const MediumPath& path, bool read_only) = 0;
    virtual Errno set_times(const MediumPath& path, const FileTimes& times) = 0;
    // Writes the label (the text cut to 11 characters, not empty).
    virtual Errno write_label(const std::string& label) = 0;

    // --- the host ---
    // The host path of an entry, for starting programs; ENOENT when the medium
    // has none (an image).
    virtual Errno host_path(const MediumPath& path, std::string& out) = 0;
    // Makes the directory at `path` the host working directory, so that
    // started programs inherit it; a medium without host paths (an image)
    // has nothing to enter and answers 0.
    virtual Errno enter(const MediumPath& path) = 0;
    // The host directory holding the entry at `path`, reached as a write
    // reaches it (no link on the way), and the entry's name there, for work
    // on the entry that only the host can do (a started program's execute
    // bit). ENOENT for a medium without host directories (an image).
    virtual Errno open_host_parent(const MediumPath& path, host::Directory& out,
                                   std::string& name) {
        (void)path;
        (void)out;
        (void)name;
        return ENOENT;
    }
    // The host directory of the root ("" for an image), which the machine
    // compares with the host working directory at start.
    virtual const std::string& host_root() const = 0;
};

}  // namespace zrk::platform::dos
