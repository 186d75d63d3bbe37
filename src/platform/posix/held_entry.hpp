// One entry of an open directory, held by a descriptor that does not open the
// file itself (O_PATH where the host has it), so that the file whose mode and
// times are changed is the very one that was looked at: no name is looked up
// a second time, and a link at the name is refused, never followed.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "platform/errors.hpp"
#include "platform/posix/unique_fd.hpp"

namespace zrk::platform::posix {

class HeldEntry {
public:
    // Holds `name` in the directory `directory_fd`; ELOOP for a link there
    // unless `follow_links`.
    Errno hold(int directory_fd, const std::string& name, bool follow_links);
    const struct stat& status() const { return status_; }
    // chmod and utimensat on the held file.
    Errno change_mode(mode_t mode);
    Errno change_times(const timespec times[2]);

private:
    // The held file opened for reading by its name once more, refused unless
    // it is still the held one (a host without /proc).
    Errno reopen(UniqueFd& out) const;
    std::string proc_name() const;

    int directory_ = -1;
    std::string name_;
    bool follow_links_ = false;
    UniqueFd fd_;
    struct stat status_ {};
};

}  // namespace zrk::platform::posix
