// Reading every file of a CD image of thousands of files: `zarnok-media test`
// (which opens the image, checks it, reads the map and reads each file it
// lists through the copy engine, writing nothing) against xorriso extracting
// the same tree, each a program run on the same image made by genisoimage
// (Joliet). Opening a file of the image costs that file's bytes, so the time
// grows with the number of files: the image is measured at N and at 2N files,
// and the line gives both ratios to the peer and how our time grew. (xorriso
// writes the files it extracts; `zarnok-media extract` is left out because
// its time is the output directory's, which it lists for every file.) The
// ratio is the median of the ratios of paired runs.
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double seconds_of(const std::string& command) {
    const auto start = Clock::now();
    if (!run(command)) {
        std::fprintf(stderr, "iso_extract_bench: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Result {
    double ours = 0, peer = 0, ratio = 0;
};

// Makes a CD of `files` files with a map naming them all and times both.
Result measure(const fs::path& dir, int files, int runs) {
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
    std::vector<double> ratios, our_times, peer_times;
    for (int r = 0; r < runs; ++r) {
        const bool ours_first = r % 2 == 0;
        const double a = seconds_of(ours_first ? ours : peer);
        const double b = seconds_of(ours_first ? peer : ours);
        our_times.push_back(ours_first ? a : b);
        peer_times.push_back(ours_first ? b : a);
        ratios.push_back(our_times.back() / peer_times.back());
    }
    return {median(our_times), median(peer_times), median(ratios)};
}

}  // namespace

int main() {
    const int files = setting("ZRK_BENCH_FILES", 1000);
    const int runs = setting("ZRK_BENCH_RUNS", 5);
    std::string pattern = (fs::temp_directory_path() / "zrk-iso-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    const Result small = measure(dir / "small", files, runs);
    const Result large = measure(dir / "large", 2 * files, runs);
    std::printf("read of every file of a CD image: %d files: zarnok-media test %.1f ms, xorriso "
                "extract %.1f ms, ratio %.2f; %d files: %.1f ms, %.1f ms, ratio %.2f; our time "
                "grew %.2f times for twice the files (median of %d paired runs)\n",
                files, small.ours * 1000, small.peer * 1000, small.ratio, 2 * files, large.ours * 1000,
                large.peer * 1000, large.ratio, large.ours / small.ours, runs);
    fs::remove_all(dir);
    return 0;
}
