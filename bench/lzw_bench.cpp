// Expand throughput of our LZW decoder against Debian's uncompress (ncompress),
// run as a peer program on the same corpus: text, binaries from /usr/bin and
// zeros, at least 32 MB, each compressed by its own tool. Prints MB/s of both
// and their ratio. Usage: lzw_bench [MEGABYTES]
#include <fcntl.h>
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
#include <string>
#include <vector>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 5;  // best of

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
    return out;
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs a program with stdout to a file (or /dev/null); the exit status.
int run(const std::vector<std::string>& argv, const std::string& stdout_path) {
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
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string dos(const fs::path& p) {
    std::string out = "Z:";
    for (char c : p.string()) out += c == '/' ? '\\' : c;
    return out;
}

// One expansion through the system's own streams and decoder.
bool expand_ours(const fs::path& compressed, const fs::path& output, std::uint64_t& bytes) {
    zrk::BufferedFile source = zrk::buffered_file_open(dos(compressed), "", "", "", 1, 1);
    zrk::BufferedFile target = zrk::buffered_file_open(dos(output), "", "", "", 0, 0);
    if (source == nullptr || target == nullptr) return false;
    zrk::lzw_decoder_state state;
    std::uint32_t limit = 0xFFFFFFFFu;
    if (zrk::lzw_decode(*source, *target, state, limit) != zrk::Status::ok) return false;
    bytes = limit;
    return zrk::buffered_file_close(target, 1) == zrk::Status::ok;
}

bool have_program(const char* name) {
    return run({"sh", "-c", std::string("command -v ") + name}, "/dev/null") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 36;
    const std::size_t total = std::max<std::size_t>(megabytes, 3) << 20;

    char pattern[] = "/tmp/zrk-lzw-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("lzw_bench: mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    std::string error;
    auto machine = zrk::platform::dos::machine_from_text("[drive Z]\ntype = fixed\npath = /\n", "/", "bench", error);
    if (machine == nullptr) {
        std::fprintf(stderr, "lzw_bench: %s\n", error.c_str());
        return 1;
    }
    zrk::platform::ScopedMachine scoped(*machine);

    // The corpus: a third text, a third binaries, a third zeros.
    Bytes corpus = gather({"/usr/include", "/usr/share/doc", "/usr/share/common-licenses"},
                          {".h", ".txt", "copyright", ".hpp"}, total / 3);
    const std::size_t text_size = corpus.size();
    Bytes binaries = gather({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, {}, total / 3);
    corpus.insert(corpus.end(), binaries.begin(), binaries.end());
    const std::size_t binary_size = binaries.size();
    corpus.resize(std::max(corpus.size() + total / 3, total), 0);
    const fs::path plain = dir / "corpus.bin";
    write_file(plain, corpus);
    std::printf("corpus: %.1f MB (text %.1f MB, binaries %.1f MB, zeros %.1f MB)\n",
                corpus.size() / 1048576.0, text_size / 1048576.0, binary_size / 1048576.0,
                (corpus.size() - text_size - binary_size) / 1048576.0);

    const bool peer = have_program("compress") && have_program("uncompress");
    if (!peer) std::printf("compress/uncompress (ncompress) not found: measuring ours alone\n");

    int status = 0;
    for (unsigned bits : {13u, 16u}) {
        const fs::path ours = dir / ("ours" + std::to_string(bits) + ".lzw");
        write_file(ours, zrk::lzw_compress(corpus, static_cast<std::uint8_t>(bits)));
        const fs::path out = dir / "out.bin";

        double best_ours = 1e9;
        std::uint64_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            if (!expand_ours(ours, out, bytes)) {
                std::fprintf(stderr, "lzw_bench: our expansion failed\n");
                return 1;
            }
            best_ours = std::min(best_ours, seconds_since(start));
        }
        std::ifstream check(out, std::ios::binary);
        const Bytes back((std::istreambuf_iterator<char>(check)), std::istreambuf_iterator<char>());
        if (back != corpus) {
            std::fprintf(stderr, "lzw_bench: our expansion differs from the corpus\n");
            return 1;
        }
        const double mb = corpus.size() / 1048576.0;
        std::printf("%2u bits  ours:       %7.1f MB/s  (compressed %.1f%%)\n", bits, mb / best_ours,
                    100.0 * fs::file_size(ours) / corpus.size());

        if (!peer) continue;
        const fs::path theirs = dir / ("corpus" + std::to_string(bits) + ".Z");
        if (run({"compress", "-c", "-b", std::to_string(bits), plain.string()}, theirs.string()) > 1) {
            std::fprintf(stderr, "lzw_bench: compress failed\n");
            return 1;
        }
        double best_theirs = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const auto start = Clock::now();
            if (run({"uncompress", "-c", theirs.string()}, out.string()) != 0) {
                std::fprintf(stderr, "lzw_bench: uncompress failed\n");
                return 1;
            }
            best_theirs = std::min(best_theirs, seconds_since(start));
        }
        if (fs::file_size(out) != corpus.size()) {
            std::fprintf(stderr, "lzw_bench: uncompress gave a different size\n");
            status = 1;
        }
        std::printf("%2u bits  uncompress: %7.1f MB/s  (compressed %.1f%%)\n", bits, mb / best_theirs,
                    100.0 * fs::file_size(theirs) / corpus.size());
        std::printf("%2u bits  ratio ours/uncompress: %.2f\n", bits, best_theirs / best_ours);
    }
    fs::remove_all(dir);
    return status;
}
