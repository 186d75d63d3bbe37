// The field rules of the media's small text formats: the field scan, the size
// field, the lines of a map file (ZRKINST.MAP, and the installer's file list
// zrkinst.map) and the names they carry. Shared by the staging, the cleanup
// and the media tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

// Takes a text apart field by field. Each step skips a run of delimiters,
// returns the characters up to the next delimiter, overwrites that delimiter
// with a NUL and goes on after it. The delimiters may change between steps.
class FieldScan {
public:
    explicit FieldScan(char* text) : position_(text) {}
    // The next field, or null when only delimiters or the end are left.
    char* next(const char* delimiters);
    // Everything after the last field's delimiter (never null).
    char* rest() { return position_; }

private:
    char* position_;
};

// A decimal number, optionally followed directly by K (x1024) or M (x1048576),
// then nothing but spaces. Valid: writes `value` and gives true. Invalid (other
// characters, a unit after a space, more than 32 bits): writes nothing.
// The empty text is valid and gives 0.
bool parse_size(const char* text, std::uint32_t& value);

// One line of a map file that describes a file.
struct MapEntry {
    std::string marker;                 // the field that begins with a double quote
    std::string source;                 // the name on the media
    std::optional<std::string> target;  // the staged name; % stands for the source's
    std::optional<std::uint32_t> disk;  // set only when the disk field parses
};

// Reads one line (as read, line feed included). False when the line is not an
// entry: no marker among its first two words, or no source name after it.
bool parse_map_line(std::string_view line, MapEntry& entry);

// A map name split at its first full stop (leading full stops skipped): A.B.C
// gives A and B.C; a name without a full stop has an empty extension.
struct MapName {
    std::string base;
    std::string extension;
};
MapName split_map_name(std::string_view name);

// A target written as % (or any text beginning with it) stands for the source.
inline bool names_source(std::string_view target) {
    return !target.empty() && target.front() == '%';
}

// Composes the path of a map name inside a directory given as rooted and
// relative pieces. False, with `path` untouched, when the path would not lie
// below that directory: an empty base name, a drive, a root, a . or ..
// component, an empty component, a control character or a forward slash.
bool compose_inside(const std::string& rooted, const std::string& relative, const MapName& name,
                    std::string& path);

// Why compose_inside refuses a name, in words for a message about the name as
// written: "would lie outside <place>" (a drive, a root, a '..' that climbs
// above it), "contains control characters", "has an empty name between
// separators", "ends in a separator, with no file name after it", "has a name
// of full stops only ('...')", "contains a colon", "contains a forward slash".
// `place` names the directory ("the output directory").
std::string refusal_reason(std::string_view written, std::string_view place);

}  // namespace zrk
