// The manifest of a product's source directory: a small text file that says
// which file is the installer, names files are staged under, files that
// must stay whole or plain, where a file must start, files that go onto the
// first disk outside the map, and the product file's lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zrk::media::author {

// Its name in the source directory; it is not one of the product's files.
constexpr const char* manifest_file_name = "zarnok-media.manifest";
constexpr const char* default_installer = "TAVIK.EXE";
constexpr const char* default_product = "Zarnok Product";

// File names are kept in upper case: DOS names match without regard to case.
struct Manifest {
    std::string installer = default_installer;
    std::map<std::string, std::string> targets;  // source -> staged name as written
    std::set<std::string> whole;
    std::set<std::string> plain;
    std::map<std::string, std::uint32_t> start_disk;
    std::set<std::string> loose;
    std::optional<std::string> size_field;       // as written in windows.prd
    std::string product = default_product;

    // Every file name the manifest speaks of, with the line that names it.
    std::map<std::string, unsigned> named;
};

// Reads the manifest text; false with "LINE: what" in `error`.
bool parse_manifest(const std::string& text, Manifest& out, std::string& error);

}  // namespace zrk::media::author
