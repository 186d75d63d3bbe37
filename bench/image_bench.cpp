// Opening and listing a floppy image of thousands of entries: `zarnok-media
// list` (which opens the image, checks every file of it and reads the map)
// against `mdir` of mtools listing the same root, each a program run on the
// same image. The image is a 2.88M floppy made by mtools whose root holds
// 8000 entries (mformat -r 500), nearly all empty files with dates and times
// of their own. The ratio is the median of the ratios of paired runs; the
// line also gives the median times.
//   ZRK_BENCH_ENTRIES  files in the root (default 7990, the most it holds)
//   ZRK_BENCH_RUNS     paired runs (default 9)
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


}  // namespace

int main() {
    const int entries = setting("ZRK_BENCH_ENTRIES", 7990);
    const int runs = setting("ZRK_BENCH_RUNS", 9);
    std::string pattern = (fs::temp_directory_path() / "zrk-image-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    fs::create_directories(dir / "files");
    write_file(dir / "files/WINDOWS.PRD", "Zarnok Product\r\nx\r\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 100K x\r\n");
    write_file(dir / "files/ZRKINST.MAP", "\"1\" TAVIK.EXE % a b c d 1 x\r\n");
    write_file(dir / "files/TAVIK.EXE", "installer\n");
    const auto first = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    for (int i = 1; i <= entries - 3; ++i) {
        const fs::path file = dir / "files" / ("F" + std::to_string(i));
        write_file(file, "");
        fs::last_write_time(file, first + std::chrono::minutes(421 * i));
    }
    const std::string image = (dir / "disk.img").string();
    if (!run("cd '" + dir.string() + "' && mformat -C -i disk.img -f 2880 -r 500 -v 'ZRKINST 1' :: && "
             "mcopy -m -i disk.img files/* ::")) {
        std::fprintf(stderr, "image_bench: mformat or mcopy failed\n");
        return 1;
    }
    const std::string ours = std::string(ZRK_MEDIA_TOOL) + " list '" + image + "'";
    const std::string peer = "mdir -i '" + image + "' ::";
    const Paired p = paired(ours, peer, runs);
    std::printf("list of a 2.88M image with %d root entries: zarnok-media list %.1f ms, mdir %.1f ms, "
                "ratio %.2f (median of %d paired runs)\n",
                entries + 1, p.ours * 1000, p.peer * 1000, p.ratio, runs);
    fs::remove_all(dir);
    return 0;
}
