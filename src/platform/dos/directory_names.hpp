// The names of the host directories a directory medium has listed, kept so
// that a name not found exactly (a file about to be made, most often) is
// matched without regard to case without listing its directory again: a run
// that writes thousands of files into one directory lists it once, not once
// per file.
//
// What is kept of a directory holds while the directory is the same one
// (device and node) with the same write time, change time and size (its
// stamp, taken before the listing, so a change made while it is listed
// shows at the next look). The medium enters its own changes as it
// makes them (before_change, then added/removed) and takes the stamp again;
// a change from outside moves the stamp and the directory is listed afresh.
// Hosts whose directories keep no times are listed for every lookup. What
// cannot be seen: a change from outside made in the same tick of the host's
// clock as the last look, on a file system whose times are coarser than the
// time between them (Linux gives a directory looked at a fine time at its
// next change), or between a check and the medium's own change; the name
// matched then is as stale as a match that ran just before that change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/host/host.hpp"

namespace zrk::platform::dos {

class DirectoryNames {
public:
    // Directories kept at most; past it everything is dropped and listed again.
    static constexpr std::size_t kept_directories = 256;

    // Counts the listings made, for the tests that show a lookup does not list.
    explicit DirectoryNames(std::size_t* listings = nullptr) : listings_(listings) {}

    // The least in byte order of the names in `dir` equal to `name` without
    // regard to ASCII case; false when there is none or `dir` cannot be read.
    bool least_ignoring_case(const host::Directory& dir, const std::string& name,
                             std::string& found);

    // A change the medium makes to one directory: asked for before it, so
    // that what is kept is known to be up to date when the change is entered.
    class Change {
        friend class DirectoryNames;
        host::FileIdentity identity_;
        bool current_ = false;
    };
    Change before_change(const host::Directory& dir);
    // After a change that succeeded: the name now there, or gone.
    void added(const Change& change, const host::Directory& dir, const std::string& name);
    void removed(const Change& change, const host::Directory& dir, const std::string& name);

private:
    struct Stamp {
        host::FileIdentity identity;
        std::int64_t modify_seconds = 0, modify_nanoseconds = 0;
        std::int64_t change_seconds = 0, change_nanoseconds = 0;
        std::uint64_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Kept {
        Stamp stamp;
        // The names by their upper-case form; each group in byte order.
        std::map<std::string, std::set<std::string>> groups;
    };
    struct IdentityOrder {
        bool operator()(const host::FileIdentity& a, const host::FileIdentity& b) const {
            return a.device != b.device ? a.device < b.device : a.node < b.node;
        }
    };

    // The stamp of `dir`; false when it cannot be taken or tells nothing
    // (a host that keeps no times).
    static bool stamp_of(const host::Directory& dir, Stamp& out);
    // What is kept of `dir`, listed afresh unless its stamp still holds; null
    // when it cannot be listed. A directory whose stamp tells nothing is
    // listed every time.
    Kept* current(const host::Directory& dir);
    void enter(const Change& change, const host::Directory& dir, const std::string& name,
               bool add);

    std::map<host::FileIdentity, Kept, IdentityOrder> kept_;
    Kept unkept_;  // the last listing of a directory that cannot be kept
    std::size_t* listings_;
};

}  // namespace zrk::platform::dos
