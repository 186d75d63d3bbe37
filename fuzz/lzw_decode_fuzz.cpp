// Fuzz target for the LZW decoder. The input's first four bytes seed the
// choices (where the compressed file is cut into parts, the output limits of
// the calls, the buffer sizes); the rest is the compressed file. The decoder
// must not crash, leave its dictionary or run on for ever, and cutting the
// file into parts or pausing at limits must not change a single output byte.
// Then the same file goes through lzw_decode and the plain step-by-step
// decoder in lockstep, with other choices from the same seed: the same bytes
// and the same fields after every call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "lzw/work_memory.hpp"
#include "../tests/lzw/lzw_lockstep.hpp"

namespace {

using namespace zrk;

// A part of the input as a file that is read in pieces of a chosen size.
class PartFile final : public platform::File {
public:
    PartFile(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = std::min({n, size_ - at_, piece_});
        if (got > 0) std::memcpy(buffer, data_ + at_, got);
        at_ += got;
        return 0;
    }
    platform::Errno write(const void*, std::size_t, std::size_t& put) override {
        put = 0;
        return EBADF;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return EBADF;
    }
    platform::Errno close() override { return 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// The expanded bytes are only hashed: a long output costs no memory.
struct Digest {
    std::uint64_t hash = 1469598103934665603ull;
    std::uint64_t bytes = 0;
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
        bytes += n;
    }
};

class DigestFile final : public platform::File {
public:
    explicit DigestFile(Digest& d) : digest_(d) {}
    platform::Errno read(void*, std::size_t, std::size_t& got) override {
        got = 0;
        return EBADF;
    }
    platform::Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        digest_.add(static_cast<const std::uint8_t*>(buffer), n);
        put = n;
        return 0;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return EBADF;
    }
    platform::Errno close() override { return 0; }

private:
    Digest& digest_;
};

// A stream record as buffered_file_open makes it, over a file of ours.
BufferedFile make_stream(std::unique_ptr<platform::File> file, std::uint16_t direction,
                         std::uint16_t size) {
    WorkMemory& memory = work_memory();
    BufferedFile stream(new (memory.allocate(sizeof(buffered_file))) buffered_file);
    stream->memory = &memory;
    stream->file = std::move(file);
    stream->direction = direction;
    stream->packed = direction;
    stream->buffer = static_cast<std::uint8_t*>(memory.allocate(size));
    stream->size = size;
    return stream;
}

struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
};

constexpr std::uint16_t buffer_sizes[] = {256, 384, 1536, 49152};
// Enough for any input the fuzzer makes; past it the decoder must have looped.
constexpr std::uint64_t output_bound = 1ull << 31;

struct Outcome {
    Status status = Status::ok;
    Digest digest;
};

Outcome decode(const std::uint8_t* data, std::size_t size, Random* choices) {
    Outcome outcome;
    const std::uint16_t target_size = choices ? buffer_sizes[choices->below(4)] : 49152;
    BufferedFile target = make_stream(std::make_unique<DigestFile>(outcome.digest), 0, target_size);
    lzw_decoder_state state;

    std::size_t at = 0;
    bool first = true;
    while (outcome.status == Status::ok) {
        std::size_t part = size - at;
        if (choices != nullptr) {
            // The first part holds the selector and the first code (3 bytes).
            const std::size_t least = first ? std::min<std::size_t>(3, part) : 0;
            if (part > least && choices->below(3) != 0) part = least + choices->below(static_cast<std::uint32_t>(part - least) + 1);
        }
        const std::size_t piece = choices ? 1 + choices->below(600) : size + 1;
        const std::uint16_t source_size = choices ? buffer_sizes[choices->below(4)] : 49152;
        BufferedFile source = make_stream(std::make_unique<PartFile>(data + at, part, piece), 1, source_size);
        at += part;
        first = false;
        for (;;) {
            std::uint32_t limit = 0xFFFFFFFFu;
            if (choices != nullptr && choices->below(2) == 0) {
                limit = target->count + 1 + choices->below(choices->below(2) ? 4 : 70000);
            }
            const std::uint32_t before = target->count;
            const std::uint16_t state_before = state.state;
            outcome.status = lzw_decode(*source, *target, state, limit);
            if (outcome.status != Status::ok) break;
            if (limit != target->count) std::abort();  // the count comes back
            if (state.state == lzw_state_next_part) break;
            // A pause with a higher limit than the count always made progress.
            if (target->count == before && state_before != lzw_state_next_part && state_before != 0) std::abort();
            if (target->count > output_bound) std::abort();
        }
        (void)buffered_file_close(source, 0);
        if (at >= size) break;
    }
    // Bytes still in the target's buffer belong to the output too.
    outcome.digest.add(target->buffer, target->index);
    target->index = 0;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Random choices{1};
    std::memcpy(&choices.state, data, 4);
    if (choices.state == 0) choices.state = 1;
    data += 4;
    size -= 4;

    const Outcome whole = decode(data, size, nullptr);
    const Outcome cut = decode(data, size, &choices);
    if (whole.status != cut.status || whole.digest.bytes != cut.digest.bytes ||
        whole.digest.hash != cut.digest.hash) {
        std::abort();
    }
    const std::string differs = lockstep::run(data, size, choices.next());
    if (!differs.empty()) {
        std::fprintf(stderr, "lzw_decode and the plain decoder differ: %s\n", differs.c_str());
        std::abort();
    }
    return 0;
}
