// The reason a staging stopped.
#include "bootstrap/staging_report.hpp"

namespace zrk::boot {

namespace {

std::string& reason() {
    static std::string text;
    return text;
}

}  // namespace

void note_staging_stop(const std::string& why) {
    if (reason().empty()) reason() = why;
}

const std::string& staging_stop_reason() { return reason(); }

void clear_staging_stop() { reason().clear(); }

}  // namespace zrk::boot
