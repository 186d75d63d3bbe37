// The one vocabulary of results that every operation of the bootstrap returns.
// The numbers are fixed: callers compare against them and pass the first
// non-zero one up unchanged.
#pragma once
#include <cstdint>

namespace zrk {

enum class [[nodiscard]] Status : std::uint16_t {
    ok = 0,
    no_memory = 5,       // no work area (copy buffer, decoder state, dictionary)
    key_missing = 6,     // key not in the setup file, or an empty profile value
    field_too_long = 7,  // a setup-file field too long, or a refused separator
    stopped = 8,         // the disk prompt asked to stop
    cannot_read = 20,    // a file cannot be read, a broken compressed stream
    cannot_write = 21,   // a file cannot be written, I/O error, read-only volume
    not_found = 22,      // no such file or directory
    no_file_name = 23,   // a setup-file path without a file name
    invalid_drive = 26,  // an invalid drive; a label that cannot be written
    access_denied = 27,  // access denied; no volume qualifies for staging
    failed = 29,         // any other failure
};

constexpr std::uint16_t status_number(Status s) { return static_cast<std::uint16_t>(s); }

// For tests and diagnostics: "ok", "not_found", ... ("status 42" for others).
const char* status_name(Status s);

}  // namespace zrk
