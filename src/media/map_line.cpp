// Field scan, size fields, map lines and map names.
#include "media/map_line.hpp"

#include <cstring>

#include "platform/ascii.hpp"
#include "system/text.hpp"

namespace zrk {

namespace {

// Cuts map lines and names into fields inside a local copy of the text, where one scanner writes
// terminators, so the field pointers last only as long as that copy. The scanner keeps just a
// position, which makes the order and the delimiters of the scan calls decide what each field
// means. Composing a path judges the finished text and hands it out only if it stays below its
// directory; a separate walk over the name as written words the reason for a refusal.
bool is_delimiter(char c, const char* delimiters) {
    return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

bool only_spaces(const char* p) {
    while (*p == ' ') ++p;
    return *p == '\0';
}

}  // namespace

// Leading delimiters are skipped as a group, so two in a row never give an empty field; null means
// that only delimiters or nothing was left.
char* FieldScan::next(const char* delimiters) {
    char* p = position_;
    while (is_delimiter(*p, delimiters)) ++p;
    if (*p == '\0') {
        position_ = p;
        return nullptr;
    }
    char* field = p;
    while (*p != '\0' && !is_delimiter(*p, delimiters)) ++p;
    // Only the one delimiter that ends the field is overwritten; further ones stay in the text for
    // whoever reads on.
    if (*p != '\0') {
        *p = '\0';
        ++p;
    }
    position_ = p;
    return field;
}

// `value` is written only on success. Spaces may surround the number, and text without digits
// reads as 0.
bool parse_size(const char* text, std::uint32_t& value) {
    constexpr std::uint64_t limit = 0xFFFFFFFFu;
    const char* p = text;
    while (*p == ' ') ++p;
    std::uint64_t v = 0;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so `v` is below 2^32 before the next multiplication and
            // the 64-bit value cannot wrap.
            if (v > limit) return false;
            continue;
        }
        if (c == 'K' || c == 'k' || c == 'M' || c == 'm') {
            // A shift by 20 still fits in 64 bits, so the limit can be tested afterwards: 4095M
            // gives 4293918720 and passes, 4096M gives 2^32 and fails.
            v <<= (c == 'K' || c == 'k') ? 10 : 20;
            if (v > limit || !only_spaces(p + 1)) return false;
            break;
        }
        if (c == ' ') {
            if (!only_spaces(p)) return false;
            break;
        }
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool parse_map_line(std::string_view line, MapEntry& entry) {
    std::string buffer(line);
    FieldScan scan(buffer.data());

    // The marker is the first word, or else the second one.
    const char* marker = scan.next(" ");
    if (marker == nullptr) return false;
    if (marker[0] != '"') {
        marker = scan.next(" ");
        if (marker == nullptr || marker[0] != '"') return false;
    }
    const char* source = scan.next(" \"");
    if (source == nullptr) return false;

    MapEntry parsed;
    parsed.marker = marker;
    parsed.source = source;
    if (const char* target = scan.next(" \"")) {
        parsed.target = target;
        // Four words of no use to us, then the disk field.
        const char* word = target;
        // The fifth call yields the disk field. A shorter line ends the loop with null, and it is
        // still an entry, just without a disk.
        for (int i = 0; i < 5 && word != nullptr; ++i) word = scan.next(" ");
        std::uint32_t disk = 0;
        if (word != nullptr && parse_size(word, disk)) parsed.disk = disk;
    }
    entry = std::move(parsed);
    return true;
}

// The first full stop after any leading ones divides the name: A.B.C gives A and B.C. A name of
// full stops alone leaves both parts empty.
MapName split_map_name(std::string_view name) {
    std::string buffer(name);
    FieldScan scan(buffer.data());
    MapName result;
    if (const char* base = scan.next(".")) {
        result.base = base;
        result.extension = scan.rest();
    }
    return result;
}

// `path` changes only when the result is true.
bool compose_inside(const std::string& rooted, const std::string& relative, const MapName& name,
                    std::string& path) {
    if (name.base.empty()) return false;

    // Check what the composed path says, not the name alone: the splitting
    // skips leading full stops, so ..\X comes apart as "\" and ".\X".
    const std::string directory = make_path(rooted, relative, "", "");
    std::string composed = make_path(rooted, relative, name.base, name.extension);
    if (composed.compare(0, directory.size(), directory) != 0) return false;
    std::string_view below(composed);
    below.remove_prefix(directory.size());
    // Without this test a longer sibling would pass the prefix comparison: C:\AB begins with C:\A,
    // but what remains is B, not a backslash.
    const bool separated = !directory.empty() && directory.back() != '\\' && directory.back() != ':';
    if (separated) {
        if (below.empty() || below.front() != '\\') return false;
        below.remove_prefix(1);
    }

    // Below the directory: one or more plain components, never a drive, a
    // root, an empty component, . or .., and nothing the host would take
    // for a separator.
    for (;;) {
        const std::size_t end = below.find('\\');
        const std::string_view component = below.substr(0, end);
        if (component.empty() || component == "." || component == "..") return false;
        // Unsigned, so that bytes from 0x80 up do not turn negative and count as control
        // characters.
        for (unsigned char c : component) {
            if (c < 0x20 || c == 0x7F || c == '/' || c == ':') return false;
        }
        if (end == std::string_view::npos) break;
        below.remove_prefix(end + 1);
    }
    path = std::move(composed);
    return true;
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool only_full_stops(std::string_view name) {
    return !name.empty() && name.find_first_not_of('.') == std::string_view::npos;
}

// The first fault of a name below its directory that keeps it inside, and
// whether a '..' climbs above the directory. Both separators count: the host
// takes a forward slash for one.
struct NameWalk {
    bool climbs_out = false;
    std::string fault;
};

// Depth rises with each ordinary name and falls with each '..': A\..\..\B goes 1, 0, -1 and so
// climbs out, although B lies deeper again.
NameWalk walk_name(std::string_view name) {
    NameWalk walk;
    int depth = 0;
    for (std::size_t at = 0;;) {
        std::size_t end = at;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view component = name.substr(at, end - at);
        const bool last = end >= name.size();
        std::string fault;
        if (component.empty()) {
            fault = last ? "ends in a separator, with no file name after it"
                         : "has an empty name between separators";
        } else if (component == "..") {
            if (--depth < 0) walk.climbs_out = true;
            fault = "has a name of full stops only ('..')";
        } else if (only_full_stops(component)) {
            fault = "has a name of full stops only ('" + std::string(component) + "')";
        } else {
            ++depth;
            if (component.find(':') != std::string_view::npos) fault = "contains a colon";
        }
        // The first fault is kept, but the walk goes on, since a later '..' may still climb out.
        if (walk.fault.empty()) walk.fault = fault;
        if (last) break;
        at = end + 1;
    }
    return walk;
}

}  // namespace

// Reasons for lying outside are tried before faults of spelling, so a name with both is reported
// as outside.
std::string refusal_reason(std::string_view written, std::string_view place) {
    const std::string outside = "would lie outside " + std::string(place);
    if (written.empty()) return "is empty";
    if (written.size() >= 2 && platform::is_ascii_letter(written[0]) && written[1] == ':')
        return outside + " (it names drive " + std::string(written.substr(0, 2)) + ")";
    if (!written.empty() && is_separator(written[0])) return outside + " (it starts at a root)";
    const NameWalk walk = walk_name(written);
    if (walk.climbs_out) return outside + " (its '..' climbs above it)";
    for (unsigned char c : written) {
        if (c < 0x20 || c == 0x7F) return "contains control characters";
    }
    if (!walk.fault.empty()) return walk.fault;
    if (written.find('/') != std::string_view::npos) return "contains a forward slash";
    return "is not a plain name below " + std::string(place);
}

}  // namespace zrk
