// Which lines of a map name a file of the installer, and under which names:
// the one reading of a map line that the staging, the cleanup and the media
// tool share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/map_line.hpp"

namespace zrk {

struct ClassifiedLine {
    enum class Kind {
        not_entry,       // no marker among the first two words, or no source name
        percent_source,  // the source name begins with %: nothing to copy
        file_list,       // the source is ZRKINST.MAP (any case): staged on its own
        no_target,       // no target name: not staged, but named by the list
        file,            // a file to stage: `target` is the name it is staged under
    };
    Kind kind = Kind::not_entry;
    std::string source_text;              // the source field as written
    std::optional<std::string> target_text;  // the target field as written
    std::optional<std::uint32_t> disk;    // the disk field, when it parses
    MapName source;                       // the source name split
    MapName target;                       // Kind::file: the target's (the source's for %)
};

// Takes one line (as read, line feed included) apart. Every entry carries its
// disk field, whatever its kind: the disk number goes on from it.
ClassifiedLine classify_map_line(std::string_view line);

}  // namespace zrk
