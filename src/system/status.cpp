// Names of the status values, for messages of the tools and for test output.
#include "system/status.hpp"

#include <cstdio>

namespace zrk {

// Named values return string literals; any other number leaves the switch and is formatted below,
// so the result is never null and is not the caller's to free.
const char* status_name(Status s) {
    switch (s) {
        case Status::ok: return "ok";
        case Status::no_memory: return "no_memory";
        case Status::key_missing: return "key_missing";
        case Status::field_too_long: return "field_too_long";
        case Status::stopped: return "stopped";
        case Status::cannot_read: return "cannot_read";
        case Status::cannot_write: return "cannot_write";
        case Status::not_found: return "not_found";
        case Status::no_file_name: return "no_file_name";
        case Status::invalid_drive: return "invalid_drive";
        case Status::access_denied: return "access_denied";
        case Status::failed: return "failed";
    }
    // Outlives the call, one per thread: the next unnamed status on the same thread overwrites the
    // text an earlier pointer shows.
    static thread_local char other[24];
    // The 16-bit underlying type bounds the text: "status 65535" takes 13 bytes with its NUL.
    std::snprintf(other, sizeof other, "status %u", static_cast<unsigned>(s));
    return other;
}

}  // namespace zrk
