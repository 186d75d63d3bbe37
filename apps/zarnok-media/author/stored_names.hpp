// The names a file of the map lies under on a disk, by the copy engine's and
// the staging's own rules (piece digits, compressed names), for a plain
// 8.3 file name such as HELP.TXT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrk::media::author {

// Piece `index` of `count` as the copy engine opens it: the piece digit,
// then the compressed name. count 1 is the file stored whole.
std::string stored_file_name(const std::string& name, bool compressed, std::size_t index,
                             std::size_t count);

// What the copy engine tries on the disk after the last numbered piece
// before it takes the last piece: the name a further numbered piece would
// have. Nothing of that name may lie there.
std::string probe_after_pieces(const std::string& name, bool compressed, std::size_t count);

// The staging's four tries on the first disk, in order: plain, first piece,
// compressed, first piece of the compressed name.
std::vector<std::string> lookup_names(const std::string& name);

// Whether the staging finds the compressed pieces where the copy engine
// reads them: for a name that begins with an underscore the piece digit and
// the compressed name do not commute, and compressed pieces are not found.
bool compressed_pieces_found(const std::string& name, std::size_t count);

// The most pieces the digit rules can name (numbered ones up to 9, then the last).
std::size_t most_pieces(const std::string& name);

// A name DOS and the map can carry: 1 to 8 characters, a full stop and 0 to
// 3 more, letters, digits and _-!#$&'()@^`{}~ only, not beginning with %.
// Gives an empty text when it is fine, else why not.
std::string name_problem(const std::string& name);

// ASCII upper case.
std::string upper(std::string text);

// The label of disk n of a set: ZRKINST n.
std::string set_label(std::uint32_t disk);

}  // namespace zrk::media::author
