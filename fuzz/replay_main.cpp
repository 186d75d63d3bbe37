// A stand-in for libFuzzer's driver in the normal build: runs every file of
// the seed corpus, then a fixed number of deterministic mutations of them, so
// that `make check` exercises each fuzz target briefly under the sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Feeds byte strings to the one fuzz target linked in: first the seeds as they are, then altered
// copies of them. main loads and sorts the seeds, and a single generator with a fixed seed picks
// each base and drives mutate, so a run depends on the seeds and their order. The target's return
// value is ignored; a failure shows only as the process ending early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies 1 to 4 edits to a copy of base, each working on the result of the one before. An edit
// that needs existing bytes does nothing on an empty input but still uses up its step.
Bytes mutate(const Bytes& base, const std::vector<Bytes>& corpus, std::mt19937& random) {
    Bytes out = base;
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 6) {
            case 0:  // flip a bit
                if (!out.empty()) out[random() % out.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:  // set a byte to an interesting value
                if (!out.empty()) {
                    static const std::uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, '\n', '%', '"', ' '};
                    out[random() % out.size()] = values[random() % sizeof values];
                }
                break;
            case 2:  // insert random bytes
                // The run is 1 to 8 copies of one random value. The position may equal the size,
                // which appends.
                out.insert(out.begin() + (out.empty() ? 0 : random() % (out.size() + 1)),
                           static_cast<std::size_t>(1 + random() % 8), static_cast<std::uint8_t>(random()));
                break;
            case 3:  // cut the tail
                if (!out.empty()) out.resize(random() % out.size());
                break;
            case 4:  // remove a range
                if (out.size() > 2) {
                    std::size_t at = random() % out.size();
                    // n is at most the bytes from at to the end: with 5 bytes and at 3 it is 1 or
                    // 2.
                    std::size_t n = 1 + random() % (out.size() - at);
                    out.erase(out.begin() + at, out.begin() + at + n);
                }
                break;
            case 5:  // splice with another input
                if (!corpus.empty()) {
                    const Bytes& other = corpus[random() % corpus.size()];
                    if (!other.empty()) {
                        std::size_t at = out.empty() ? 0 : random() % out.size();
                        out.resize(at);
                        out.insert(out.end(), other.begin() + random() % other.size(), other.end());
                    }
                }
                break;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS]\n", argv[0]);
        return 2;
    }
    const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    std::vector<Bytes> corpus;
    std::error_code ec;
    if (std::filesystem::is_directory(argv[1], ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // Directory order is unspecified; sorting gives each seed the same index from run to run.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) corpus.push_back(read_all(f));
    }
    // One empty input keeps the modulo by corpus.size() defined when the directory is missing or
    // holds no files.
    if (corpus.empty()) corpus.push_back(Bytes{});
    for (const Bytes& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());

    std::mt19937 random(12345);
    // The time starts after the seeds have run and is checked only between inputs, so done can end
    // below mutations.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long done = 0;
    for (; done < mutations && std::chrono::steady_clock::now() < deadline; ++done) {
        Bytes input = mutate(corpus[random() % corpus.size()], corpus, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %zu corpus inputs and %ld mutations\n", corpus.size(), done);
    return 0;
}
