// Fuzzes the map file. Line by line: the field scan against a plain
// tokenizer, the size field against a plain reading of its rule, the map
// line and the names it carries, and the composed paths, which never leave
// their directory. As a whole: the input is ZRKINST.MAP on the media and
// goes through the staging's own line loop into C:\TEMP, then is the
// installer's list zrkinst.map for the cleanup there. Media files, and
// every file outside the staging directory, stay as they were.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bootstrap/cleanup.hpp"
#include "bootstrap/staging.hpp"
#include "fuzz_world.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media/map_line.hpp"
#include "system/text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zrk;

// Every file below the root except the staging directory, with its bytes.
using Snapshot = std::map<std::string, std::string>;

struct MapWorld {
    fuzz::World world;
    Snapshot outside;

    MapWorld() {
        world.write("A/TAVIK.EXE", "MZ the installer");
        world.write("A/README.TXT", "read me\r\n");
        const std::string help = "help text help text help text help text\r\n";
        const std::vector<std::uint8_t> packed = lzw_compress({help.begin(), help.end()}, 12);
        world.write("A/_HELP.TXT", std::string(packed.begin(), packed.end()));
        // PART.DAT in three pieces, DATA.BIN compressed in three pieces.
        world.write("A/1ART.DAT", "first ");
        world.write("A/2ART.DAT", "second ");
        world.write("A/0ART.DAT", "last");
        const std::string data(5000, 'd');
        const std::vector<std::uint8_t> z = lzw_compress({data.begin(), data.end()}, 13);
        const std::string zs(z.begin(), z.end());
        world.write("A/_1ATA.BIN", zs.substr(0, 10));
        world.write("A/_2ATA.BIN", zs.substr(10, 20));
        world.write("A/_0ATA.BIN", zs.substr(30));
        world.write("A/WINDOWS.PRD", "1\n2\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 1K x\n");
        fs::create_directories(world.host("A/SUB"));
        world.write("A/SUB/INNER.TXT", "inner");
        world.write("C/KEEP.TXT", "keep");
        world.write("C/WINDOWS/WIN.INI", "[Zarnok]\n");
        world.write("D/KEEP.TXT", "keep too");
        fs::create_directories(world.host("C/TEMP"));
        outside = snapshot();
    }

    Snapshot snapshot() const {
        Snapshot s;
        const std::string staging = world.host("C/TEMP");
        for (auto it = fs::recursive_directory_iterator(world.root()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string p = it->path().string();
            if (p == staging || p.rfind(staging + "/", 0) == 0) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (it->is_symlink() || !it->is_regular_file()) {
                s[p] = it->is_directory() ? "<dir>" : "<other>";
                continue;
            }
            s[p] = world.read(p.substr(world.root().size() + 1));
        }
        s.erase(world.host("A/ZRKINST.MAP"));  // the input itself
        return s;
    }

    void empty_staging() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(world.host("C/TEMP"), ec)) fs::remove_all(e.path(), ec);
    }
};

MapWorld& map_world() {
    static MapWorld w;
    return w;
}

// The fields between runs of delimiters, as the scan rule says.
std::vector<std::string> tokens(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::string t = text.substr(0, text.find('\0'));
    while (i < t.size()) {
        while (i < t.size() && delimiters.find(t[i]) != std::string::npos) ++i;
        if (i >= t.size()) break;
        std::size_t j = i;
        while (j < t.size() && delimiters.find(t[j]) == std::string::npos) ++j;
        out.push_back(t.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The size rule read plainly: spaces, digits, an optional unit right after
// them, then spaces only; at most 32 bits.
bool reference_size(const std::string& text, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::uint64_t v = 0;
    bool big = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > 0xFFFFFFFFu) big = true, v = 0x100000000ull;
        ++i;
    }
    if (big) return false;
    if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) v <<= 10, ++i;
    else if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) v <<= 20, ++i;
    if (v > 0xFFFFFFFFu) return false;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

void check_size(const std::string& text) {
    const std::string t = text.substr(0, text.find('\0'));
    std::uint32_t got = 0xA5A5A5A5u, want = 0xA5A5A5A5u;
    const bool ok = parse_size(t.c_str(), got);
    if (ok != reference_size(t, want) || got != want) std::abort();
}

void check_scan(const std::string& line) {
    for (const char* delimiters : {" ", " \"", "\"", "."}) {
        std::string buffer = line;
        buffer.push_back('\0');
        FieldScan scan(buffer.data());
        std::vector<std::string> got;
        while (const char* f = scan.next(delimiters)) got.emplace_back(f);
        if (got != tokens(line, delimiters)) std::abort();
        if (scan.next(delimiters) != nullptr || scan.rest() == nullptr) std::abort();
    }
}

void check_inside(const std::string& rooted, const std::string& relative, const MapName& name) {
    std::string path = "untouched";
    if (!compose_inside(rooted, relative, name, path)) {
        if (path != "untouched") std::abort();
        return;
    }
    const std::string directory = make_path(rooted, relative, "", "");
    if (path.compare(0, directory.size(), directory) != 0 || path.size() <= directory.size()) std::abort();
    std::string below = path.substr(directory.size());
    if (below.front() == '\\') below.erase(0, 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = below.find('\\', start);
        const std::string part = below.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find_first_of(":/") != std::string::npos)
            std::abort();
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void check_line(const std::string& line) {
    check_scan(line);
    for (const std::string& word : tokens(line, " ")) check_size(word);
    check_size(line);

    MapEntry entry;
    entry.source = "untouched";
    const std::string text = line.substr(0, line.find('\0'));
    if (!parse_map_line(text, entry)) {
        if (entry.source != "untouched") std::abort();
        return;
    }
    if (entry.marker.empty() || entry.marker[0] != '"' || entry.source.empty() ||
        entry.source.find_first_of(" \"") != std::string::npos)
        std::abort();
    if (entry.target && (entry.target->empty() || entry.target->find_first_of(" \"") != std::string::npos))
        std::abort();
    const MapName source = split_map_name(entry.source);
    if (source.base.find('.') != std::string::npos) std::abort();
    const MapName target = entry.target && !names_source(*entry.target)
                                     ? split_map_name(*entry.target)
                                     : source;
    for (const MapName& name : {source, target}) {
        check_inside("C:\\", "TEMP", name);
        check_inside("A:\\", "", name);
        check_inside("", "", name);
        check_inside("C:\\TEMP\\", "SUB\\", name);
    }
}

// Lines as the staging reads them: up to a line feed, at most 2047 characters.
std::vector<std::string> lines_of(const std::string& input) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t end = input.find('\n', i);
        end = end == std::string::npos ? input.size() : end + 1;
        end = std::min(end, i + 2047);
        lines.push_back(input.substr(i, end - i));
        i = end;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    MapWorld& w = map_world();
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : lines_of(input)) check_line(line);

    // The whole input through the staging, then through the cleanup.
    w.world.write("A/ZRKINST.MAP", input);
    std::string staging = "C:\\TEMP";
    (void)boot::stage_installer(staging, "A:\\", "");
    w.world.write("C/TEMP/zrkinst.map", input);
    // A name the host cannot take (too long) may stop the cleanup; when it
    // gets through, the list and the product file are gone too.
    if (boot::cleanup_staging("C:\\TEMP", true) == Status::ok &&
        (fs::exists(w.world.host("C/TEMP/zrkinst.map")) || fs::exists(w.world.host("C/TEMP/WINDOWS.PRD"))))
        std::abort();
    if (const Snapshot now = w.snapshot(); now != w.outside) {
        for (const auto& [path, bytes] : w.outside)
            if (now.count(path) == 0 || now.at(path) != bytes) std::fprintf(stderr, "changed or gone: %s\n", path.c_str());
        for (const auto& [path, bytes] : now)
            if (w.outside.count(path) == 0) std::fprintf(stderr, "new: %s\n", path.c_str());
        std::abort();
    }
    w.empty_staging();
    return 0;
}
