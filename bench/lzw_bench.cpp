// Expand and compress against the LZW peers, each tool a program run on its
// own files: `zarnok-media expand` against `compress -d` (ncompress) and
// `gzip -d` (on Debian /usr/bin/uncompress is gzip), and `zarnok-media
// compress` against `compress` at the same code width. The corpus is a mix
// of C headers and texts, binaries and zeros (48 MB by default), each kind
// also alone, and random bytes. Every ratio is the median of the ratios of
// paired runs (each tool once a round, the first turning), which stands up to
// a busy machine, in wall time and, in brackets, in CPU time (user and
// system), which leaves out the waits for a busy machine's cores; each line
// also gives the median times and the peak memory of each program. Outputs
// are checked against the corpus.
//   ZRK_BENCH_MB      size of the mix (default 48; each kind a third)
//   ZRK_BENCH_RUNS    paired runs per measurement (default 5)
//   ZRK_BENCH_WIDTHS  code widths, e.g. "9,10,11,12,13,14,15,16" (default 13,16)
//   ZRK_BENCH_KINDS   the kinds to measure, e.g. "mix" (default all)
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Regular files under the roots, in name order, until `limit` bytes are had.
Bytes gather(const std::vector<std::string>& roots, const std::vector<std::string>& endings,
             std::size_t limit) {
    std::vector<fs::path> files;
    for (const auto& root : roots) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec) break;
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            const std::string name = it->path().string();
            bool wanted = endings.empty();
            for (const auto& e : endings)
                wanted = wanted || (name.size() >= e.size() &&
                                    name.compare(name.size() - e.size(), e.size(), e) == 0);
            if (wanted) files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const auto& f : files) {
        if (out.size() >= limit) break;
        std::ifstream in(f, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.insert(out.end(), b.begin(), b.begin() + static_cast<long>(std::min(b.size(), limit - out.size())));
    }
    out.resize(limit, 0);  // a small system: the rest stays zero
    return out;
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

struct Ran {
    bool ok = false;
    double seconds = 0;
    double cpu_seconds = 0;  // user and system: what a busy machine's waits leave out
    long peak_kb = 0;        // the child's largest resident set
};

// Runs a program with stdout to a file; its wall time and peak memory.
Ran run(const std::vector<std::string>& argv, const std::string& stdout_path) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0) ::_exit(126);
        ::dup2(out, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Ran r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peak_kb = usage.ru_maxrss;
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Tool {
    std::string name;
    std::vector<std::string> argv;
    std::string output;
};

struct Measured {
    std::vector<double> times;
    std::vector<double> cpu_times;
    long peak_kb = 0;
    bool failed = false;  // a peer that failed (ncompress cannot read its own 9-bit files)
};

// Paired runs: in each round every tool once, the one to start turning from
// round to round so that none always finds the caches as another left them;
// false when ours failed.
bool measure(const std::vector<Tool>& tools, int runs, std::vector<Measured>& result) {
    result.assign(tools.size(), {});
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < tools.size(); ++k) {
            const std::size_t t = (k + static_cast<std::size_t>(r)) % tools.size();
            if (result[t].failed) continue;
            const Ran ran = run(tools[t].argv, tools[t].output);
            if (!ran.ok) {
                std::fprintf(stderr, "lzw_bench: %s failed\n", tools[t].name.c_str());
                if (t == 0) return false;
                result[t].failed = true;
                continue;
            }
            result[t].times.push_back(ran.seconds);
            result[t].cpu_times.push_back(ran.cpu_seconds);
            result[t].peak_kb = std::max(result[t].peak_kb, ran.peak_kb);
        }
    }
    return true;
}

double paired_ratio(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i) ratios.push_back(ours[i] / peer[i]);
    return median(ratios);
}

void print(const char* verb, const std::string& kind, unsigned width, const std::vector<Tool>& tools,
           const std::vector<Measured>& m) {
    std::printf("%-8s %-8s %2u bits  %s %.3f s %.1f MB", verb, kind.c_str(), width, tools[0].name.c_str(),
                median(m[0].times), m[0].peak_kb / 1024.0);
    for (std::size_t t = 1; t < tools.size(); ++t) {
        if (m[t].failed) {
            std::printf(" | %s failed", tools[t].name.c_str());
            continue;
        }
        std::printf(" | %s %.3f s %.1f MB, ratio %.2f (cpu %.2f)", tools[t].name.c_str(), median(m[t].times),
                    m[t].peak_kb / 1024.0, paired_ratio(m[0].times, m[t].times),
                    paired_ratio(m[0].cpu_times, m[t].cpu_times));
    }
    std::printf("\n");
    std::fflush(stdout);
}

bool have_program(const char* name) {
    return run({"sh", "-c", std::string("command -v ") + name}, "/dev/null").ok;
}

std::vector<unsigned> widths_from(const char* text) {
    std::vector<unsigned> widths;
    std::stringstream in(text != nullptr ? text : "13,16");
    for (std::string item; std::getline(in, item, ',');) {
        const unsigned w = static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 10));
        if (w >= 9 && w <= 16) widths.push_back(w);
    }
    return widths;
}

// Whether ZRK_BENCH_KINDS names the kind (all when it is not set).
bool wanted(const std::string& kind) {
    const char* kinds = std::getenv("ZRK_BENCH_KINDS");
    if (kinds == nullptr) return true;
    std::stringstream in(kinds);
    for (std::string item; std::getline(in, item, ',');) {
        if (item == kind) return true;
    }
    return false;
}

struct Kind {
    std::string name;
    fs::path plain;
};

// Writes the corpus files. Their bytes are let go before any measurement:
// a child forked from a large process would count its pages as its own.
std::vector<Kind> make_corpus(const fs::path& dir, std::size_t third) {
    const Bytes text = gather({"/usr/include", "/usr/share/doc", "/usr/share/common-licenses"},
                              {".h", ".txt", "copyright", ".hpp"}, third);
    const Bytes binaries = gather({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, {}, third);
    Bytes random(third);
    std::mt19937 rng(1);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    Bytes mix = text;
    mix.insert(mix.end(), binaries.begin(), binaries.end());
    mix.resize(mix.size() + third, 0);
    const Bytes zeros(third, 0);
    const std::vector<std::pair<std::string, const Bytes*>> corpus = {
        {"mix", &mix}, {"text", &text}, {"binaries", &binaries}, {"zeros", &zeros}, {"random", &random}};
    std::vector<Kind> kinds;
    for (const auto& [name, bytes] : corpus) {
        write_file(dir / name, *bytes);
        kinds.push_back({name, dir / name});
    }
    return kinds;
}

}  // namespace

int main() {
    const char* mb_text = std::getenv("ZRK_BENCH_MB");
    const std::size_t megabytes = std::max<std::size_t>(mb_text ? std::strtoul(mb_text, nullptr, 10) : 48, 3);
    const char* runs_text = std::getenv("ZRK_BENCH_RUNS");
    const int runs = std::max(1, runs_text ? std::atoi(runs_text) : 5);
    const std::vector<unsigned> widths = widths_from(std::getenv("ZRK_BENCH_WIDTHS"));
    const std::string tool = ZRK_MEDIA_TOOL;

    if (!have_program("compress") || !have_program("gzip")) {
        std::printf("lzw_bench: compress (ncompress) or gzip not found: nothing to compare with\n");
        return 1;
    }
    char pattern[] = "/tmp/zrk-lzw-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("lzw_bench: mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;

    const std::size_t third = (megabytes << 20) / 3;
    const std::vector<Kind> kinds = make_corpus(dir, third);
    ::malloc_trim(0);  // the corpus's pages go back before any child is forked
    std::printf("corpus: mix %.1f MB (text, binaries, zeros a third each); each kind and random %.1f MB; "
                "medians of %d paired runs; ratio = ours / peer; peak memory of each program\n",
                3.0 * third / 1048576.0, third / 1048576.0, runs);

    const std::string out = (dir / "out").string();
    for (unsigned width : widths) {
        const std::string w = std::to_string(width);
        for (const Kind& kind : kinds) {
            if (!wanted(kind.name)) continue;
            const std::string ours_packed = (dir / ("_" + kind.name + w)).string();
            const std::string their_packed = (dir / (kind.name + w + ".Z")).string();
            std::vector<Measured> m;
            const std::vector<Tool> compressors = {
                {"ours", {tool, "compress", "-f", "-q", kind.plain.string(), "-o", ours_packed, "--selector", w}, "/dev/null"},
                {"compress", {"compress", "-c", "-b", w, kind.plain.string()}, their_packed}};
            if (!measure(compressors, runs, m)) return 1;
            print("compress", kind.name, width, compressors, m);

            const std::vector<Tool> expanders = {
                {"ours", {tool, "expand", "-f", "-q", ours_packed, "-o", out}, "/dev/null"},
                {"compress -d", {"compress", "-d", "-c", their_packed}, out + ".ncompress"},
                {"gzip -d", {"gzip", "-d", "-c", their_packed}, out + ".gzip"}};
            if (!measure(expanders, runs, m)) return 1;
            if (!same_file(out, kind.plain) || (!m[1].failed && !same_file(out + ".ncompress", kind.plain)) ||
                (!m[2].failed && !same_file(out + ".gzip", kind.plain))) {
                std::fprintf(stderr, "lzw_bench: an expansion of %s differs from it\n", kind.name.c_str());
                return 1;
            }
            print("expand", kind.name, width, expanders, m);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
