// Text and path helpers over NUL-terminated 8-bit texts. The std::string
// forms at the end run the buffer forms on a private copy, so both always
// agree. Nothing here touches the file system.
#include "system/text.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/ascii.hpp"

namespace zrk {

namespace {

constexpr std::size_t unset = std::numeric_limits<std::size_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies at most `count` characters and a NUL; the count of characters copied.
std::size_t copy_bounded(char* destination, const char* source, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count && source[copied] != '\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = '\0';
    return copied;
}

// The comparison of same_text_nocase with a count that may exceed 16 bits.
int compare_nocase(const char* a, const char* b, std::size_t count) {
    if (count == 0) return 1;
    if (a == nullptr) return b == nullptr ? 1 : 0;
    if (b == nullptr) return 0;
    for (std::size_t i = 0;; ++i) {
        const char ca = platform::ascii_lower(a[i]);
        const char cb = platform::ascii_lower(b[i]);
        if (ca != cb) return 0;
        if (ca == '\0') return 1;
        if (--count == 0) return 1;
    }
}

bool ends_with(const char* text, char c) {
    const std::size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == c;
}

void append_whole(char* destination, const char* source) {
    copy_bounded(destination + std::strlen(destination), source, unset);
}

// Copies [from, to) of `path` into `out` and terminates it.
void copy_range(char* out, const char* path, std::size_t from, std::size_t to) {
    if (out == nullptr) return;
    std::memcpy(out, path + from, to - from);
    out[to - from] = '\0';
}

void clear(char* out) {
    if (out != nullptr) out[0] = '\0';
}

}  // namespace

std::uint16_t text_len(const char* text) {
    if (text == nullptr) return 0;
    const std::size_t n = std::strlen(text);
    // Counts are 16-bit; no text of the system comes near the limit.
    return n > no_limit ? no_limit : static_cast<std::uint16_t>(n);
}

std::uint16_t copy_text(char* destination, const char* source, std::uint16_t count) {
    if (destination == nullptr || source == nullptr) return 0;
    return static_cast<std::uint16_t>(copy_bounded(destination, source, count));
}

std::uint16_t append_text(char* destination, const char* source, std::uint16_t count) {
    if (destination == nullptr || source == nullptr) return 0;
    return static_cast<std::uint16_t>(
        copy_bounded(destination + std::strlen(destination), source, count));
}

std::uint16_t remove_blanks(char* text) {
    std::size_t kept = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (!is_blank(text[i])) text[kept++] = text[i];
    }
    text[kept] = '\0';
    return kept > no_limit ? no_limit : static_cast<std::uint16_t>(kept);
}

void upcase_text(char* text) {
    for (; *text != '\0'; ++text) *text = platform::ascii_upper(*text);
}

int text_is_empty(const char* text) { return (text != nullptr && text[0] == '\0') ? 1 : 0; }

int same_text_nocase(const char* a, const char* b, std::uint16_t count) {
    return compare_nocase(a, b, count);
}

void make_path(char* result, const char* rooted, const char* relative, const char* name,
               const char* extension) {
    result[0] = '\0';
    append_whole(result, rooted);
    const bool has_rest = relative[0] != '\0' || name[0] != '\0' || extension[0] != '\0';
    if (rooted[0] != '\0' && has_rest && !ends_with(result, '\\')) append_whole(result, "\\");

    // "." adds nothing; a drive-relative prefix such as C: stays glued to the name.
    if (std::strcmp(relative, ".") != 0) {
        append_whole(result, relative);
        const bool has_file = name[0] != '\0' || extension[0] != '\0';
        if (relative[0] != '\0' && has_file && !ends_with(result, '\\') && !ends_with(result, ':'))
            append_whole(result, "\\");
    }

    append_whole(result, name);
    if (extension[0] != '\0') {
        append_whole(result, ".");
        append_whole(result, extension);
    }
}

void split_path(const char* path, char* rooted, char* relative, char* name, char* extension) {
    clear(rooted);
    clear(relative);
    clear(name);
    clear(extension);
    if (path == nullptr || path[0] == '\0') return;

    const std::size_t n = std::strlen(path);
    std::size_t rooted_start = unset;
    std::size_t relative_start = unset;
    std::size_t last_separator = unset;
    std::size_t extension_dot = unset;
    bool drive_root = false;
    bool drive_relative = false;
    std::size_t scan = 0;

    if (path[0] == '\\') {
        rooted_start = 0;
    } else if (path[1] == ':' && path[2] == '\\') {
        drive_root = true;
        rooted_start = 0;
        scan = 2;
    } else if (path[1] == ':') {
        drive_relative = true;
        relative_start = 0;
        scan = 2;
    } else {
        relative_start = 0;
    }

    for (std::size_t i = scan; i < n; ++i) {
        // The first character after a drive-relative colon starts a component
        // as a backslash would; it may itself be the full stop of that component.
        if (path[i] == '\\' || (drive_relative && i == 2)) {
            last_separator = i;
            extension_dot = unset;
        }
        if (path[i] == '.') {
            const char next = path[i + 1];
            extension_dot = (next == '.' || next == '\\') ? unset : i;
        }
    }

    if (last_separator == unset && !drive_relative && relative_start != unset) {
        last_separator = relative_start;  // the whole path is the final component
        relative_start = unset;
    }

    // True when the text from the last separator on is a lone trailing backslash.
    const bool ends_in_separator = last_separator != unset && last_separator == n - 1 &&
                                   path[last_separator] == '\\';
    const std::size_t directory_end = last_separator == unset ? n : last_separator;

    if (rooted_start != unset) {
        if (rooted_start == last_separator) {
            copy_range(rooted, path, last_separator, last_separator + 1);  // "\"
        } else {
            std::size_t end = directory_end;
            if ((drive_root && last_separator == 2) || ends_in_separator) ++end;
            copy_range(rooted, path, rooted_start, end);
        }
    }
    if (relative_start != unset) {
        copy_range(relative, path, relative_start, directory_end + (ends_in_separator ? 1 : 0));
    }
    if (last_separator != unset) {
        const std::size_t start = last_separator + (path[last_separator] == '\\' ? 1 : 0);
        const std::size_t end = extension_dot == unset ? n : extension_dot;
        // A full stop right at the separator position cannot come before the start.
        copy_range(name, path, start, end < start ? start : end);
    }
    if (extension_dot != unset) copy_range(extension, path, extension_dot + 1, n);
}

void compressed_name(char* name) {
    const std::size_t n = std::strlen(name);
    if (n >= 8) {
        name[0] = '_';
    } else {
        std::memmove(name + 1, name, n + 1);
        name[0] = '_';
    }
}

void tidy_path(char* text) {
    std::size_t end = 0;  // just after the last significant character
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (c == '/') text[i] = '\\';
        end = i + 1;
    }
    text[end] = '\0';
}

void normalize_directory(char* directory) {
    const std::size_t n = std::strlen(directory);
    if (n == 2 && directory[1] == ':') {
        directory[2] = '\\';
        directory[3] = '\0';
    } else if (((n > 1 && directory[1] != ':') || n > 3) && directory[n - 1] == '\\') {
        directory[n - 1] = '\0';
    }
}

// --- std::string forms: the buffer forms on a private, terminated copy ---

namespace {

// A writable copy of `text` with `spare` more bytes of room after its NUL.
std::vector<char> buffer_of(std::string_view text, std::size_t spare) {
    std::vector<char> buffer(text.size() + 1 + spare, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
}

}  // namespace

PathPieces split_path(const std::string& path) {
    const std::size_t size = path.size() + 1;  // no piece is longer than the path
    std::vector<char> rooted(size), relative(size), name(size), extension(size);
    split_path(path.c_str(), rooted.data(), relative.data(), name.data(), extension.data());
    return PathPieces{rooted.data(), relative.data(), name.data(), extension.data()};
}

std::string make_path(std::string_view rooted, std::string_view relative, std::string_view name,
                      std::string_view extension) {
    const auto r = buffer_of(rooted, 0);
    const auto d = buffer_of(relative, 0);
    const auto n = buffer_of(name, 0);
    const auto e = buffer_of(extension, 0);
    // Two separators and the full stop at most come on top of the pieces.
    std::vector<char> result(r.size() + d.size() + n.size() + e.size() + 4, '\0');
    make_path(result.data(), r.data(), d.data(), n.data(), e.data());
    return result.data();
}

void upcase_text(std::string& text) {
    auto buffer = buffer_of(text, 0);
    upcase_text(buffer.data());
    text = buffer.data();
}

bool same_text_nocase(std::string_view a, std::string_view b) {
    const auto ta = buffer_of(a, 0);
    const auto tb = buffer_of(b, 0);
    return compare_nocase(ta.data(), tb.data(), unset) == 1;
}

bool wildcard_match_nocase(std::string_view pattern, std::string_view text) {
    // Walks both once, going back only to just after the last star: a star
    // that matched too little takes one character more.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' ||
                    platform::ascii_lower(pattern[p]) == platform::ascii_lower(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void compressed_name(std::string& name) {
    auto buffer = buffer_of(name, 1);
    compressed_name(buffer.data());
    name = buffer.data();
}

void tidy_path(std::string& text) {
    auto buffer = buffer_of(text, 0);
    tidy_path(buffer.data());
    text = buffer.data();
}

void normalize_directory(std::string& directory) {
    auto buffer = buffer_of(directory, 1);
    normalize_directory(buffer.data());
    directory = buffer.data();
}

std::uint16_t remove_blanks(std::string& text) {
    auto buffer = buffer_of(text, 0);
    const std::uint16_t n = remove_blanks(buffer.data());
    text = buffer.data();
    return n;
}

}  // namespace zrk
