// Extracting every file of a disk whose files all lie in one directory into
// one output directory: `zarnok-media extract` from a directory disk against
// `cp -r` of the same directory, and from a CD image (genisoimage, Joliet)
// against xorriso extracting it. Each name the DOS machine looks up costs a
// stat, not a listing of its directory, so the time grows with the number of
// files, not with its square: each disk is measured at N and at 2N files,
// and the line gives the ratios to the peers and how our time grew. The
// ratio is the median of the ratios of paired runs.
//   ZRK_BENCH_FILES  files on the smaller disk (default 2000)
//   ZRK_BENCH_RUNS   paired runs per size (default 3)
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




std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A disk of `files` small files and a map naming them all, as a directory
// and as a CD image.
void make_disk(const fs::path& dir, int files) {
    fs::remove_all(dir);
    fs::create_directories(dir / "disk");
    write_file(dir / "disk/WINDOWS.PRD", "Zarnok Product\r\nx\r\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 100K x\r\n");
    std::string map;
    for (int i = 1; i <= files; ++i) {
        const std::string name = "F" + std::to_string(i) + ".DAT";
        write_file(dir / "disk" / name, std::string(static_cast<std::size_t>(10 + i % 200), 'a' + i % 26));
        map += "\"1\" " + name + " % a b c d 1 x\r\n";
    }
    write_file(dir / "disk/ZRKINST.MAP", map);
    if (!run("cd " + quoted(dir) + " && genisoimage -quiet -J -V ZRKCD -o cd.iso disk")) {
        std::fprintf(stderr, "name_lookup_bench: genisoimage failed\n");
        std::exit(1);
    }
}

struct Sizes {
    Paired directory, image;
};

Sizes measure(const fs::path& dir, int files, int runs) {
    make_disk(dir, files);
    const fs::path out = dir / "out", peer = dir / "peer";
    const std::string extract = std::string(ZRK_MEDIA_TOOL) + " extract -q ";
    const std::string clear = "rm -rf " + quoted(out) + " " + quoted(peer) + " && ";
    Sizes s;
    s.directory = paired(clear + extract + quoted(dir / "disk") + " -d " + quoted(out),
                         clear + "cp -r " + quoted(dir / "disk") + " " + quoted(peer), runs);
    s.image = paired(clear + extract + quoted(dir / "cd.iso") + " -d " + quoted(out),
                     clear + "xorriso -osirrox on -indev " + quoted(dir / "cd.iso") +
                         " -extract / " + quoted(peer),
                     runs);
    return s;
}

void report(const char* what, const char* peer, int files, const Paired& small, const Paired& large,
            int runs) {
    std::printf("extract of every file of one directory, %s: %d files: zarnok-media %.1f ms, %s "
                "%.1f ms, ratio %.2f; %d files: %.1f ms, %.1f ms, ratio %.2f; our time grew %.2f "
                "times for twice the files (median of %d paired runs)\n",
                what, files, small.ours * 1000, peer, small.peer * 1000, small.ratio, 2 * files,
                large.ours * 1000, large.peer * 1000, large.ratio, large.ours / small.ours, runs);
}

}  // namespace

int main() {
    const int files = setting("ZRK_BENCH_FILES", 2000);
    const int runs = setting("ZRK_BENCH_RUNS", 3);
    std::string pattern = (fs::temp_directory_path() / "zrk-lookup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const Sizes small = measure(dir / "small", files, runs);
    const Sizes large = measure(dir / "large", 2 * files, runs);
    report("a directory disk", "cp -r", files, small.directory, large.directory, runs);
    report("a CD image", "xorriso extract", files, small.image, large.image, runs);
    fs::remove_all(dir);
    return 0;
}
