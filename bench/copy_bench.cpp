// Copies a 256 MB file with copy_file through the DOS machine and with cp,
// in one run on the same directory, and prints the ratio of the two times
// (goal: copy_file within 10% of cp), beside two floors: a bare 48 KB
// read/write loop and a bare 48 KB copy_file_range loop. ZRK_BENCH_MB changes
// the size, ZRK_BENCH_ROUNDS the number of rounds (the best of each is kept).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy/copy_file.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void make_source(const fs::path& path, std::size_t bytes) {
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < bytes; done += block.size()) {
        for (char& c : block) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

// The floor for the engine's chunk size: a bare read/write loop of 48 KB.
bool raw_copy(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(49152);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

// The floor for kernel copies in steps of 48 KB.
bool kernel_copy(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 49152, 0);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    return ok;
}

}  // namespace

int main() {
    std::size_t megabytes = 256;
    if (const char* mb = std::getenv("ZRK_BENCH_MB")) megabytes = std::strtoul(mb, nullptr, 10);
    const std::size_t bytes = megabytes << 20;

    char pattern[] = "/tmp/zrk-copy-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path source = dir / "SOURCE.BIN";
    make_source(source, bytes);

    std::string error;
    std::unique_ptr<zrk::platform::Machine> machine = zrk::platform::dos::machine_from_text(
        "[drive C]\ntype = fixed\npath = " + dir.string() + "\n", dir.string(), "bench", error);
    if (!machine) {
        std::fprintf(stderr, "copy_bench: %s\n", error.c_str());
        return 1;
    }
    zrk::platform::ScopedMachine use(*machine);

    int rounds = 3;
    if (const char* r = std::getenv("ZRK_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));

    // Best of the rounds for each, alternating, so that all see a warm page cache.
    double best_copy = 1e9, best_cp = 1e9, best_raw = 1e9, best_kernel = 1e9;
    const std::string cp_command =
        "cp '" + source.string() + "' '" + (dir / "BYCP.BIN").string() + "'";
    for (int round = 0; round < rounds; ++round) {
        fs::remove(dir / "BYCP.BIN");
        auto start = clock_type::now();
        if (std::system(cp_command.c_str()) != 0) {
            std::fprintf(stderr, "copy_bench: cp failed\n");
            return 1;
        }
        best_cp = std::min(best_cp, seconds_since(start));

        fs::remove(dir / "BYRAW.BIN");
        start = clock_type::now();
        if (!raw_copy(source, dir / "BYRAW.BIN")) {
            std::fprintf(stderr, "copy_bench: read/write loop failed\n");
            return 1;
        }
        best_raw = std::min(best_raw, seconds_since(start));

        fs::remove(dir / "BYKERNEL.BIN");
        start = clock_type::now();
        if (!kernel_copy(source, dir / "BYKERNEL.BIN")) {
            std::fprintf(stderr, "copy_bench: copy_file_range loop failed\n");
            return 1;
        }
        best_kernel = std::min(best_kernel, seconds_since(start));

        fs::remove(dir / "BYCOPY.BIN");
        zrk::CopyRequest request;
        request.source_path = "C:\\SOURCE.BIN";
        request.target_path = "C:\\BYCOPY.BIN";
        start = clock_type::now();
        const zrk::Status status = zrk::copy_file(request);
        best_copy = std::min(best_copy, seconds_since(start));
        if (status != zrk::Status::ok || fs::file_size(dir / "BYCOPY.BIN") != bytes) {
            std::fprintf(stderr, "copy_bench: copy_file failed (%s)\n", zrk::status_name(status));
            return 1;
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    const double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf("copy_file: %.3f s (%.0f MB/s)\n", best_copy, mb / best_copy);
    std::printf("cp:        %.3f s (%.0f MB/s)\n", best_cp, mb / best_cp);
    std::printf("48 KB read/write loop: %.3f s (%.0f MB/s), %.2f of cp\n", best_raw, mb / best_raw,
                best_raw / best_cp);
    std::printf("48 KB copy_file_range loop: %.3f s (%.0f MB/s), %.2f of cp\n", best_kernel,
                mb / best_kernel, best_kernel / best_cp);
    std::printf("copy_file / cp time ratio: %.2f (goal: at most 1.10)\n", best_copy / best_cp);
    return 0;
}
