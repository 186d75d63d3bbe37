// The CTL3DV2 update before every start, the system-file search, FileVersion
// reading through the platform's version resources, and the comparison of
// version texts whose components count as decimal fractions.
#include "bootstrap/ctl3dv2.hpp"

#include <cstdio>
#include <string>

#include "copy/copy_file.hpp"
#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "platform/version.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

// Decides for two subdirectories of the Windows directory whether the library there is missing or
// older than the copy lying beside the program, and if so moves the old one aside and copies the
// new one in. The decision reads both version texts from the files' resources and compares them
// component by component. The update reports nothing to its caller: a step that fails skips that
// subdirectory or puts the old library back. The directory, search and version functions leave
// their error handling to the caller through a Status.
constexpr const char* library_name = "CTL3DV2";
constexpr const char* new_extension = "NEW";
constexpr const char* library_extension = "DLL";
constexpr const char* backup_extension = "OLD";
constexpr const char* system_subdirectories[] = {"system", "system32"};
// A version block this large is not one.
constexpr std::uint32_t version_block_limit = 65536;

// Accepts a directory only if the platform gave one, it is not empty and it is shorter than
// path_buffer_size. On failure out keeps its old value.
Status directory_from(bool given, const std::string& directory, std::string& out) {
    if (!given || directory.empty() || directory.size() >= path_buffer_size) return Status::failed;
    out = directory;
    return Status::ok;
}

// Steps 1 to 4 of reading a FileVersion: the block, its first translation,
// and the string of that translation.
bool query_file_version(const std::string& file, std::string& version) {
    const std::uint32_t size = platform::get_file_version_info_size(file);
    if (size == 0 || size >= version_block_limit) return false;
    platform::VersionBlock block;
    if (!platform::get_file_version_info(file, size, block) || block.empty()) return false;
    std::string translation;
    if (!platform::ver_query_value(block, "\\VarFileInfo\\Translation", translation) ||
        translation.size() < 4) {
        return false;
    }
    // The cast to unsigned char stops bytes from 0x80 up from being sign-extended and spoiling the
    // words built from them.
    auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(translation[i])); };
    const unsigned language = byte(0) | (byte(1) << 8);
    const unsigned code_page = byte(2) | (byte(3) << 8);
    char query[64];
    // Both words are stored low byte first: the bytes 09 04 E4 04 give 0x0409 and 0x04E4, and so
    // the key 040904e4. The zero padding to four digits is part of the key.
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion", language,
                  code_page);
    std::string value;
    if (!platform::ver_query_value(block, query, value)) return false;
    version.assign(value.c_str());  // a text ends at its NUL
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two runs of digits as decimal fractions, exactly: 0.d1 d2 d3 ... compared
// digit by digit, the shorter run padded with zeros. -1, 0 or 1.
int compare_fractions(const std::string& a, const std::string& b) {
    // The padding makes 5 and 50 equal, while 10 against 9 is 0.10 against 0.9 and so the smaller.
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char x = i < a.size() ? a[i] : '0';
        const char y = i < b.size() ? b[i] : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Whether the installed copy should give way to the new one.
bool should_replace(const std::string& installed, const std::string& new_copy) {
    bool exists = false;
    if (path_exists(installed, exists) != Status::ok || !exists) return true;
    std::string installed_version;
    // An installed file whose version cannot be read counts as replaceable, but a new copy without
    // a readable version never displaces one that has it. The order of these two tests matters
    // when neither can be read: the answer is then to replace.
    if (file_version(installed, installed_version) != Status::ok) return true;
    std::string new_version;
    if (file_version(new_copy, new_version) != Status::ok) return false;
    bool older = false;
    if (version_is_older(installed, new_version.c_str(), older) != Status::ok) return true;
    return older;
}

}  // namespace

Status windows_directory(std::string& out) {
    std::string directory;
    const bool given = platform::machine().windows_directory(directory);
    return directory_from(given, directory, out);
}

Status system_directory(std::string& out) {
    std::string directory;
    const bool given = platform::machine().system_directory(directory);
    return directory_from(given, directory, out);
}

// Looks at the given path, then for the same name in the Windows, system and current directories,
// stopping at the first hit, which path then names. When nothing is found the status is still ok,
// found is false and path is the Windows directory form. On failure found is not set, and path may
// already hold one of the candidates.
Status locate_system_file(std::string& path, bool& found) {
    // Split before path is overwritten, since each later candidate is built from this name and
    // extension.
    const PathPieces pieces = split_path(path);
    bool exists = false;
    if (path_exists(path, exists) != Status::ok) return Status::failed;
    if (exists) {
        found = true;
        return Status::ok;
    }

    std::string directory;
    if (windows_directory(directory) != Status::ok) return Status::failed;
    path = make_path(directory, "", pieces.name, pieces.extension);
    const std::string windows_form = path;
    if (path_exists(path, exists) != Status::ok) return Status::failed;
    if (exists) {
        found = true;
        return Status::ok;
    }

    if (system_directory(directory) != Status::ok) return Status::failed;
    path = make_path(directory, "", pieces.name, pieces.extension);
    if (path_exists(path, exists) != Status::ok) return Status::failed;
    if (exists) {
        found = true;
        return Status::ok;
    }

    if (current_directory(directory, path_buffer_size) != Status::ok) return Status::failed;
    path = make_path(directory, "", pieces.name, pieces.extension);
    if (path_exists(path, exists) != Status::ok) return Status::failed;
    if (exists) {
        found = true;
        return Status::ok;
    }

    found = false;
    path = windows_form;
    return Status::ok;
}

Status file_version(const std::string& file, std::string& version) {
    std::string text;
    if (!query_file_version(file, text)) return Status::failed;
    version = text;
    return Status::ok;
}

Status version_is_older(const std::string& file, const char* other, bool& older) {
    std::string text;
    if (!query_file_version(file, text)) return Status::failed;
    older = compare_versions(text.c_str(), other, no_limit) != 0;
    return Status::ok;
}

// Reads digits as the places after a decimal point: "25" gives 0.2 + 0.05 = 0.25. Blanks around
// the digits are allowed. Null or any other character returns 0 and leaves value alone; a text
// without digits gives 0.0 and returns 1.
int version_fraction(const char* digits, double& value) {
    if (digits == nullptr) return 0;
    const char* p = digits;
    while (*p == ' ') ++p;
    double sum = 0.0;
    double weight = 0.1;
    while (is_digit(*p)) {
        sum += (*p - '0') * weight;
        weight /= 10.0;
        ++p;
    }
    while (*p == ' ') ++p;
    if (*p != '\0') return 0;
    value = sum;
    return 1;
}

// Returns 1 when a is older than b, and 0 when it is equal, newer or either is null. Components
// are fractions, so "3.10" is older than "3.9". At most limit numeric components are compared,
// unless it is no_limit; if those are equal the answer is 0.
int compare_versions(const char* a, const char* b, std::uint16_t limit) {
    if (a == nullptr || b == nullptr) return 0;
    while (*a != '\0' && *b != '\0') {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        const char* a_end = a;
        while (is_digit(*a_end)) ++a_end;
        const char* b_end = b;
        while (is_digit(*b_end)) ++b_end;

        // A component without digits ranks below one with digits. If neither has any, the first
        // characters decide, ignoring case, and the comparison ends there.
        if (a_end == a) {
            if (b_end != b) return 1;
            return platform::ascii_lower(*a) < platform::ascii_lower(*b) ? 1 : 0;
        }
        if (b_end == b) return 0;

        if (limit == 0) return 0;
        if (limit != no_limit) --limit;

        // Read as decimal fractions (version_fraction's rule), compared
        // without the rounding a double would bring to long runs.
        const int order = compare_fractions(std::string(a, a_end), std::string(b, b_end));
        if (order < 0) return 1;
        if (order > 0) return 0;

        a = a_end;
        b = b_end;
        if (*a == '.' || *a == ',') ++a;
        if (*b == '.' || *b == ',') ++b;
    }
    // One text has run out with equal components so far: "3.1" is older than "3.1.0", but not the
    // other way round.
    return *b != '\0' ? 1 : 0;
}

void update_ctl3dv2(const std::string& program_path) {
    const PathPieces program = split_path(program_path);
    const std::string new_copy =
        make_path(program.rooted, program.relative, library_name, new_extension);

    for (const char* subdirectory : system_subdirectories) {
        std::string directory;
        if (windows_directory(directory) != Status::ok) continue;
        std::string installed = make_path(directory, subdirectory, library_name, library_extension);
        // Only this pass searches further, so the version compared may come from a copy in another
        // directory; the target below stays in the subdirectory.
        if (std::string(subdirectory) == "system") {
            bool found = false;
            (void)locate_system_file(installed, found);
        }
        if (!should_replace(installed, new_copy)) continue;

        // Never take the installed library away without a copy to put there.
        bool new_exists = false;
        if (path_exists(new_copy, new_exists) != Status::ok || !new_exists) continue;

        if (windows_directory(directory) != Status::ok) continue;
        const std::string target =
            make_path(directory, subdirectory, library_name, library_extension);
        const std::string backup = make_path(directory, "", library_name, backup_extension);
        // The status is kept because only a successful move can be undone. If the move fails the
        // copy is still tried, and a failure of that copy then leaves the target as it is.
        const Status moved = move_file(target, backup, 0, 0, nullptr, nullptr, nullptr);

        CopyRequest request;
        request.source_path = new_copy;
        request.target_path = target;
        if (copy_file(request) != Status::ok && moved == Status::ok) {
            // The copy failed after the move: the old library goes back.
            (void)delete_file(target);
            (void)move_file(backup, target, 0, 0, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace zrk::boot
