// Map lines classified in the order the staging decides them.
#include "media/map_entry.hpp"

#include "media/media_names.hpp"
#include "system/text.hpp"

namespace zrk {

// Copies the parsed fields into the result before any kind is chosen, then tests the kinds in
// order, so a % source wins over the list name and both win over a missing target, while a line
// that does not parse comes back as the default not_entry.
ClassifiedLine classify_map_line(std::string_view line) {
    ClassifiedLine result;
    MapEntry entry;
    if (!parse_map_line(line, entry)) return result;
    result.source_text = entry.source;
    result.target_text = entry.target;
    result.disk = entry.disk;
    result.source = split_map_name(entry.source);

    if (!result.source.base.empty() && result.source.base.front() == '%') {
        result.kind = ClassifiedLine::Kind::percent_source;
    } else if (same_text_nocase(result.source.base, file_list_name) &&
               same_text_nocase(result.source.extension, file_list_extension)) {
        result.kind = ClassifiedLine::Kind::file_list;
    } else if (!entry.target) {
        result.kind = ClassifiedLine::Kind::no_target;
    } else {
        result.kind = ClassifiedLine::Kind::file;
        // When names_source holds for the target field, the split source name is taken over whole,
        // extension included.
        result.target = names_source(*entry.target) ? result.source : split_map_name(*entry.target);
    }
    return result;
}

}  // namespace zrk
