// Fuzzes the copy of a file stored in pieces on consecutive disks. The first
// byte of the input chooses how many pieces (2 to 5) and the next bytes where
// they are cut; the rest is the file. Copied as it lies, the pieces must join
// into exactly the file's bytes; expanded, they must give the same status and
// bytes as the same compressed file stored whole (the decoder's state goes on
// from piece to piece).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "fuzz_world.hpp"

namespace {

using namespace zrk;
namespace fs = std::filesystem;

fuzz::World& world() {
    static fuzz::World w;
    return w;
}

Status copy(const std::string& source, const std::string& target, bool compressed) {
    CopyRequest request;
    request.source_path = source;
    request.target_path = target;
    request.compressed = compressed ? 1 : 0;
    request.disk_number = 1;
    request.piece_count = 1;
    request.label_text = "ZRKINST";
    request.product_name = "Zarnok Installer";
    return copy_file(request);
}

// Piece names of DATA.BIN (1, 2, ... and 0 for the last) and of its
// compressed form _DATA.BIN (_1ATA.BIN ...).
std::string piece(bool compressed, char digit) {
    return std::string(compressed ? "A/_" : "A/") + digit + "ATA.BIN";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small inputs: a few thousand codes can still expand to megabytes.
    if (size < 1 || size > 4096) return 0;
    fuzz::World& w = world();
    media_root() = "A:\\";
    const std::size_t count = 2 + data[0] % 4;
    std::size_t header = 1 + (count - 1);
    if (size < header) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + header, size - header);

    // Cut points from the header bytes, in order. The first piece holds the
    // selector and the first code (3 bytes), as the decoder needs them there.
    std::vector<std::size_t> cuts;
    std::size_t at = std::min<std::size_t>(3, body.size());
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t left = body.size() - at;
        at += left == 0 ? 0 : data[1 + i] % (left + 1);
        cuts.push_back(at);
    }
    cuts.push_back(body.size());
    std::error_code ec;
    for (bool compressed : {false, true}) {
        for (char d = '0'; d <= '5'; ++d) fs::remove(w.host(piece(compressed, d)), ec);
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char digit = i + 1 == count ? '0' : static_cast<char>('1' + i);
            w.write(piece(compressed, digit), body.substr(from, cuts[i] - from));
            from = cuts[i];
        }
    }
    w.write("A/_WHOLE.BIN", body);

    // As it lies: the pieces joined.
    if (copy("DATA.BIN", "C:\\TEMP\\PLAIN.BIN", false) != Status::ok) std::abort();
    if (w.read("C/TEMP/PLAIN.BIN") != body) std::abort();

    // Expanded: in pieces as whole.
    const Status whole = copy("WHOLE.BIN", "C:\\TEMP\\WHOLE.BIN", true);
    const Status pieces = copy("DATA.BIN", "C:\\TEMP\\SPLIT.BIN", true);
    if (whole != pieces) std::abort();
    if (whole == Status::ok && w.read("C/TEMP/WHOLE.BIN") != w.read("C/TEMP/SPLIT.BIN")) std::abort();
    return 0;
}
