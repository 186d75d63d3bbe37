// The names of the distribution media: the files every set carries, the disk
// labels, the names of a file's pieces and of its compressed form, and the
// four names under which a file of the map may lie on its disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/status.hpp"

namespace zrk {

// --- the files beside the program on the media ---
// The product file; its third line carries the space requirement.
constexpr const char* product_file_name = "windows";
constexpr const char* product_file_extension = "prd";
// The map of the installer's files and their disks.
constexpr const char* media_map_name = "ZRKINST";
constexpr const char* media_map_extension = "MAP";
// The list the installer leaves for the cleanup. A map line naming it (in any
// case) is never staged: the map itself is staged on its own.
constexpr const char* file_list_name = "zrkinst";
constexpr const char* file_list_extension = "map";

// --- the disks ---
// Disk n is labelled "ZRKINST n"; the prompts name the product.
constexpr const char* label_text = "ZRKINST";
constexpr const char* product_name = "Zarnok Installer";

// "%s %ld" of label text and disk number: ZRKINST 2.
std::string disk_label(std::string_view label_text, std::uint32_t disk_number);

// The piece digit of a file stored over several disks: the character at
// position 0 of the name piece, 1 for an 8-character name, one further when
// that character is an underscore. First gives 1 (2 when it already is 1),
// next adds one, last gives 0. A name without that character is left alone.
enum class PieceMode { first, next, last };
void piece_name(std::string& path, PieceMode mode);

// A path with its name piece turned into the compressed name (SETUP.EXE lies
// compressed as _SETUP.EXE); the plain path itself when `compressed` is false.
std::string stored_path(const std::string& plain_path, bool compressed);

// How a file lies on its disk.
enum class Stored { none, plain, plain_pieces, compressed, compressed_pieces };
inline bool is_compressed(Stored s) { return s == Stored::compressed || s == Stored::compressed_pieces; }
inline bool in_pieces(Stored s) { return s == Stored::plain_pieces || s == Stored::compressed_pieces; }

struct StoredName {
    Stored how;
    std::string path;
};
// The four names a file whose plain path is `plain_path` may lie under, in the
// order they are tried: plain, first piece, compressed, compressed first piece.
// The compressed names are those the copy engine opens when it expands.
std::array<StoredName, 4> stored_names(const std::string& plain_path);

// Tries the four names with path_exists and stops at the first that is there;
// `stored` none when none is. `found_path` names it. A failing existence test
// is the result.
Status find_stored(const std::string& plain_path, Stored& stored, std::string& found_path);

}  // namespace zrk
