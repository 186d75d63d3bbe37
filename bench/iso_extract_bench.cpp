// Reading every file of a CD image of thousands of files: `zarnok-media test`
// (which opens the image, checks it, reads the map and reads each file it
// lists through the copy engine, writing nothing) against xorriso extracting
// the same tree, each a program run on the same image made by genisoimage
// (Joliet). Opening a file of the image costs that file's bytes, so the time
// grows with the number of files: the image is measured at N and at 2N files,
// and the line gives both ratios to the peer and how our time grew. (xorriso
// writes the files it extracts; `zarnok-media extract` against it is
// name_lookup_bench's.) The ratio is the median of the ratios of paired runs.
//   ZRK_BENCH_FILES  files on the smaller CD (default 1000)
//   ZRK_BENCH_RUNS   paired runs per size (default 5)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_timing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zrk::bench;



// Makes a CD of `files` files with a map naming them all and times both.
Paired measure(const fs::path& dir, int files, int runs) {
    fs::remove_all(dir);
    fs::create_directories(dir / "cd");
    write_file(dir / "cd/WINDOWS.PRD", "Zarnok Product\r\nx\r\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 100K x\r\n");
    std::string map;
    for (int i = 1; i <= files; ++i) {
        const std::string name = "F" + std::to_string(i) + ".DAT";
        write_file(dir / "cd" / name, std::string(static_cast<std::size_t>(100 + i % 3000), 'a' + i % 26));
        map += "\"1\" " + name + " % a b c d 1 x\r\n";
    }
    write_file(dir / "cd/ZRKINST.MAP", map);
    if (!run("cd '" + dir.string() + "' && genisoimage -quiet -J -V ZRKCD -o cd.iso cd")) {
        std::fprintf(stderr, "iso_extract_bench: genisoimage failed\n");
        std::exit(1);
    }
    const std::string image = (dir / "cd.iso").string();
    const std::string peer_out = (dir / "peer").string();
    const std::string ours = std::string(ZRK_MEDIA_TOOL) + " test -q '" + image + "'";
    const std::string peer = "rm -rf '" + peer_out + "' && xorriso -osirrox on -indev '" + image +
                             "' -extract / '" + peer_out + "'";
    return paired(ours, peer, runs);
}

}  // namespace

int main() {
    const int files = setting("ZRK_BENCH_FILES", 1000);
    const int runs = setting("ZRK_BENCH_RUNS", 5);
    std::string pattern = (fs::temp_directory_path() / "zrk-iso-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const Paired small = measure(dir / "small", files, runs);
    const Paired large = measure(dir / "large", 2 * files, runs);
    std::printf("read of every file of a CD image: %d files: zarnok-media test %.1f ms, xorriso "
                "extract %.1f ms, ratio %.2f; %d files: %.1f ms, %.1f ms, ratio %.2f; our time "
                "grew %.2f times for twice the files (median of %d paired runs)\n",
                files, small.ours * 1000, small.peer * 1000, small.ratio, 2 * files, large.ours * 1000,
                large.peer * 1000, large.ratio, large.ours / small.ours, runs);
    fs::remove_all(dir);
    return 0;
}
