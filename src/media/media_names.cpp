// Disk labels, piece names, compressed names and the stored names of a file.
#include "media/media_names.hpp"

#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk {

// The parameter hides the constant of the same name, so the label is built from the caller's text.
std::string disk_label(std::string_view label_text, std::uint32_t disk_number) {
    return std::string(label_text) + " " + std::to_string(disk_number);
}

void piece_name(std::string& path, PieceMode mode) {
    PathPieces pieces = split_path(path);
    std::string& name = pieces.name;
    // ABCDEFGH gives position 1 and becomes A1CDEFGH as first piece; SETUP gives position 0 and
    // becomes 1ETUP.
    std::size_t position = name.size() == 8 ? 1 : 0;
    if (position < name.size() && name[position] == '_') ++position;
    // A name without a character at the digit position has no pieces.
    if (position >= name.size()) return;

    char& digit = name[position];
    switch (mode) {
        case PieceMode::first:
            // A name that already has 1 there, such as 1DATA, takes 2, so the first piece never
            // shares the plain name.
            digit = digit == '1' ? '2' : '1';
            break;
        case PieceMode::next:
            // Counts on from the digit now in the path, so first must have run on the same path
            // before.
            digit = static_cast<char>(digit + 1);
            break;
        case PieceMode::last:
            digit = '0';
            break;
    }
    path = make_path(pieces.rooted, pieces.relative, pieces.name, pieces.extension);
}

std::string stored_path(const std::string& plain_path, bool compressed) {
    if (!compressed) return plain_path;
    PathPieces pieces = split_path(plain_path);
    compressed_name(pieces.name);
    return make_path(pieces.rooted, pieces.relative, pieces.name, pieces.extension);
}

std::array<StoredName, 4> stored_names(const std::string& plain_path) {
    std::string first_piece = plain_path;
    piece_name(first_piece, PieceMode::first);
    const std::string compressed = stored_path(plain_path, true);
    // The digit goes in after compression, because the added underscore shifts its position:
    // _SETUP becomes _1ETUP.
    std::string compressed_first_piece = compressed;
    piece_name(compressed_first_piece, PieceMode::first);
    return {{
        {Stored::plain, plain_path},
        {Stored::plain_pieces, first_piece},
        {Stored::compressed, compressed},
        {Stored::compressed_pieces, compressed_first_piece},
    }};
}

Status find_stored(const std::string& plain_path, Stored& stored, std::string& found_path) {
    stored = Stored::none;
    for (const StoredName& name : stored_names(plain_path)) {
        bool exists = false;
        // An error ends the search at once, with the later names untried and `stored` still none.
        if (Status s = path_exists(name.path, exists); s != Status::ok) return s;
        if (exists) {
            stored = name.how;
            found_path = name.path;
            return Status::ok;
        }
    }
    // A missing file is also ok, so callers must check `stored` before using `found_path`, which
    // is left unchanged here.
    return Status::ok;
}

}  // namespace zrk
