// What the benchmarks that time programs against a peer share: settings from
// the environment, files written whole, commands run and timed, and paired
// runs (each side first in every other round, so that both see the same load
// and the same caches) reduced to their medians.
#pragma once

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zrk::bench {

// The environment's positive number, else the fallback.
inline int setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a shell command with its output thrown away; true when it succeeds.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The wall time of a command, which must succeed (else the benchmark ends).
inline double seconds_of(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (!run(command)) {
        std::fprintf(stderr, "%s: failed: %s\n", program_invocation_short_name, command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Paired {
    double ours = 0, peer = 0, ratio = 0;  // median times and median of the ratios
};

inline Paired paired(const std::string& ours, const std::string& peer, int runs) {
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

}  // namespace zrk::bench
