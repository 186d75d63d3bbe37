// Stored names over the system's own path and piece rules.
#include "author/stored_names.hpp"

#include <cstdio>
#include <cstring>

#include "media/media_names.hpp"
#include "system/text.hpp"

namespace zrk::media::author {

namespace {

// Works out the names a file has on the disks by putting the bare name under a drive root,
// applying the path functions piece_name and stored_path, and cutting the directory off again.
// Writing and checking thus share one set of rules. Piece indexes start at 0, and the last piece
// has a name of its own outside the numbering. For a compressed piece the piece rule is applied
// first and the compressed rule second.
const std::string root = "A:\\";

// Without a backslash rfind returns npos, and adding 1 wraps to 0, so the whole text is returned.
std::string file_part(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

std::string compressed_path(const std::string& path) { return stored_path(path, true); }

// Numbered piece `index` (0 for the first) of a path.
std::string numbered_piece(const std::string& path, std::size_t index) {
    std::string p = path;
    piece_name(p, PieceMode::first);
    // Each numbered name is made from the one before, so the steps have to be walked from the
    // first piece.
    for (std::size_t i = 0; i < index; ++i) piece_name(p, PieceMode::next);
    return p;
}

std::string piece_path(const std::string& path, std::size_t index, std::size_t count) {
    if (count <= 1) return path;
    // With a count of 3, indexes 0 and 1 get numbered names and index 2 the last piece's name. A
    // count of 0 or 1 leaves the path as it is.
    if (index + 1 == count) {
        std::string p = path;
        piece_name(p, PieceMode::last);
        return p;
    }
    return numbered_piece(path, index);
}

}  // namespace

std::string upper(std::string text) {
    upcase_text(text);
    return text;
}

std::string stored_file_name(const std::string& name, bool compressed, std::size_t index,
                             std::size_t count) {
    const std::string piece = piece_path(root + name, index, count);
    return file_part(compressed ? compressed_path(piece) : piece);
}

std::string probe_after_pieces(const std::string& name, bool compressed, std::size_t count) {
    // Numbered names are used up to index count - 2, so this is the first numbered name the file
    // does not use. `count` must be at least 1, or the subtraction wraps.
    const std::string piece = numbered_piece(root + name, count - 1);
    return file_part(compressed ? compressed_path(piece) : piece);
}

std::vector<std::string> lookup_names(const std::string& name) {
    std::vector<std::string> names;
    // Keeps the order of stored_names; compressed_pieces_found depends on position 3.
    for (const StoredName& s : stored_names(root + name)) names.push_back(file_part(s.path));
    return names;
}

std::string set_label(std::uint32_t disk) { return disk_label(label_text, disk); }

bool compressed_pieces_found(const std::string& name, std::size_t count) {
    // split_copy writes the piece names of the compressed name; the staging
    // looks for, and the copy engine reads, compressed(piece(name)).
    const std::string packed = compressed_path(root + name);
    // The two orders of applying the rules need not give the same name, so every piece is
    // compared. Finally the first piece must also be the fourth name that the lookup tries.
    for (std::size_t i = 0; i < count; ++i) {
        if (file_part(piece_path(packed, i, count)) != stored_file_name(name, true, i, count))
            return false;
    }
    return lookup_names(name)[3] == stored_file_name(name, true, 0, count);
}

std::size_t most_pieces(const std::string& name) {
    const std::string first = file_part(numbered_piece(root + name, 0));
    const std::string plain = name;
    // The digit of the first piece is 1, or 2 where the name already had a 1.
    for (std::size_t i = 0; i < first.size() && i < plain.size(); ++i) {
        // Numbered pieces run from the first digit to 9, plus the last piece with its own name. A
        // first digit of 1 gives 8 + 2 = 10 pieces, and 2 gives 7 + 2 = 9.
        if (first[i] != plain[i]) return static_cast<std::size_t>('9' - first[i]) + 2;
    }
    return 10;  // a 1 that stays 1 cannot happen; keep the usual limit
}

std::string name_problem(const std::string& name) {
    // Splits at the first full stop, so a second one falls into the extension and is refused
    // there: A.B.C has the extension B.C, whose full stop is not an allowed character.
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty()) return "it has no name before the full stop";
    if (base.size() > 8) return "its name has more than 8 characters";
    if (extension.size() > 3) return "its extension has more than 3 characters";
    if (dot != std::string::npos && extension.empty()) return "it ends in a full stop";
    if (base.front() == '%') return "it begins with %, which the map reads as no file";
    static const char allowed[] = "_-!#$&'()@^`{}~";
    for (const std::string* part : {&base, &extension}) {
        for (char c : *part) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            const bool digit = c >= '0' && c <= '9';
            // strchr also matches the closing zero of the list, so a zero byte has to be excluded
            // explicitly. A space is not in the list either; it would split a map line into extra
            // words.
            if (letter || digit || (c != 0 && std::strchr(allowed, c) != nullptr)) continue;
            // char may be signed, and without the conversion a byte such as 0xC3 would be negative
            // and print wrongly as hexadecimal.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7F) {
                // Half of a UTF-8 character shown alone would garble the line.
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                return std::string("it holds the byte ") + hex +
                       " (not a printable ASCII character), which DOS names or the map cannot carry";
            }
            return std::string("it holds the character '") + c + "', which DOS names or the map cannot carry";
        }
    }
    // An empty text means that the name can be used.
    return {};
}

}  // namespace zrk::media::author
