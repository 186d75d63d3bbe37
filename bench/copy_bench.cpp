// Copies a 256 MB file with copy_file through the DOS machine and with cp,
// in one run on the same directory, and prints the ratio of the two times
// (goal: copy_file within 5% of cp) as the median of the ratios of paired
// runs, with the median times and the peak memory of each (copy_file runs in
// a child of its own, as cp does), beside two floors: a bare 48 KB
// read/write loop and a bare 48 KB copy_file_range loop. ZRK_BENCH_MB changes
// the size, ZRK_BENCH_ROUNDS the number of paired runs (default 5).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Child {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system
    long peak_kb = 0;
};

// Runs `body` in a child process; its wall time and peak memory.
template <class Body>
Child run_child(Body body) {
    const auto start = clock_type::now();
    const pid_t pid = ::fork();
    if (pid == 0) body();
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Child{WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds_since(start), cpu, usage.ru_maxrss};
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

    int rounds = 5;
    if (const char* r = std::getenv("ZRK_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));

    // Paired rounds, so that all see the same page cache and the same load.
    std::vector<double> copy_times, cp_times, ratios, cpu_ratios, raw_times, kernel_times;
    long copy_peak = 0, cp_peak = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each goes first in every other round.
        const auto run_cp = [&] {
            fs::remove(dir / "BYCP.BIN");
            return run_child([&] {
                ::execlp("cp", "cp", source.c_str(), (dir / "BYCP.BIN").c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            });
        };
        const auto run_copy = [&] {
            fs::remove(dir / "BYCOPY.BIN");
            return run_child([&] {
                zrk::CopyRequest request;
                request.source_path = "C:\\SOURCE.BIN";
                request.target_path = "C:\\BYCOPY.BIN";
                ::_exit(zrk::copy_file(request) == zrk::Status::ok ? 0 : 1);
            });
        };
        Child cp, copy;
        if (round % 2 == 0) {
            cp = run_cp();
            copy = run_copy();
        } else {
            copy = run_copy();
            cp = run_cp();
        }
        if (!cp.ok) {
            std::fprintf(stderr, "copy_bench: cp failed\n");
            return 1;
        }
        if (!copy.ok || fs::file_size(dir / "BYCOPY.BIN") != bytes) {
            std::fprintf(stderr, "copy_bench: copy_file failed\n");
            return 1;
        }
        cp_times.push_back(cp.seconds);
        copy_times.push_back(copy.seconds);
        ratios.push_back(copy.seconds / cp.seconds);
        cpu_ratios.push_back(copy.cpu_seconds / cp.cpu_seconds);
        cp_peak = std::max(cp_peak, cp.peak_kb);
        copy_peak = std::max(copy_peak, copy.peak_kb);

        fs::remove(dir / "BYRAW.BIN");
        auto start = clock_type::now();
        if (!raw_copy(source, dir / "BYRAW.BIN")) {
            std::fprintf(stderr, "copy_bench: read/write loop failed\n");
            return 1;
        }
        raw_times.push_back(seconds_since(start));

        fs::remove(dir / "BYKERNEL.BIN");
        start = clock_type::now();
        if (!kernel_copy(source, dir / "BYKERNEL.BIN")) {
            std::fprintf(stderr, "copy_bench: copy_file_range loop failed\n");
            return 1;
        }
        kernel_times.push_back(seconds_since(start));
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    const double mb = static_cast<double>(bytes) / (1 << 20);
    const double copy_time = median(copy_times), cp_time = median(cp_times);
    std::printf("copy_file: %.3f s (%.0f MB/s), peak memory %.1f MB\n", copy_time, mb / copy_time,
                copy_peak / 1024.0);
    std::printf("cp:        %.3f s (%.0f MB/s), peak memory %.1f MB\n", cp_time, mb / cp_time,
                cp_peak / 1024.0);
    std::printf("48 KB read/write loop: %.3f s, %.2f of cp\n", median(raw_times), median(raw_times) / cp_time);
    std::printf("48 KB copy_file_range loop: %.3f s, %.2f of cp\n", median(kernel_times),
                median(kernel_times) / cp_time);
    std::printf("copy_file / cp time ratio: %.2f, cpu %.2f (medians of %d paired runs; goal: at most 1.05)\n",
                median(ratios), median(cpu_ratios), rounds);
    return 0;
}
