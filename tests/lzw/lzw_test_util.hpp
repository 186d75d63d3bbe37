// Helpers of the decompression tests: a bit writer for hand-made code
// streams, sample data, and a driver that hands a compressed file to
// lzw_decode part by part, as the copy engine does, with a chosen limit.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "lzw/memory_machine.hpp"
#include "platform/platform.hpp"

namespace zrk::test {

// Codes of given widths, most significant bit first, the last byte filled up
// with zero bits.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t selector) { bytes_.push_back(selector); }
    BitWriter& code(std::uint32_t value, unsigned width) {
        for (unsigned bit = width; bit-- > 0;) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> bit) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
        return *this;
    }
    // True when the codes so far end on a byte boundary.
    bool aligned() const { return used_ == 0; }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    unsigned used_ = 0;
};

inline Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Words drawn from a small vocabulary: compresses well, with long strings.
inline Bytes text_like(std::size_t n, std::uint32_t seed) {
    static const char* const words[] = {"the ", "installer ", "copies ", "files ", "from ",
                                        "disk ", "ZRKINST ", "staging\r\n", "TAVIK.EXE ",
                                        "a ", "of ", "and ", "expand ", "\t"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const char* w = words[rng() % (sizeof words / sizeof words[0])];
        for (; *w != 0 && out.size() < n; ++w) out.push_back(static_cast<std::uint8_t>(*w));
    }
    return out;
}

inline std::vector<Bytes> split_at(const Bytes& whole, std::vector<std::size_t> cuts) {
    std::vector<Bytes> parts;
    std::size_t from = 0;
    cuts.push_back(whole.size());
    for (std::size_t cut : cuts) {
        parts.emplace_back(whole.begin() + static_cast<long>(from), whole.begin() + static_cast<long>(cut));
        from = cut;
    }
    return parts;
}

struct DecodeRun {
    Status status = Status::ok;
    Bytes output;
    std::uint16_t state = 0;
    std::uint16_t after_clear = 0;
    std::uint32_t count = 0;      // the limit value of the last call
    std::uint16_t last_code = 0;  // dictionary after the run (0: none made)
    std::uint16_t code_width = 0;
    std::set<std::uint16_t> states_seen;
    std::vector<std::uint16_t> after_part_states;
    int calls = 0;
    std::uint16_t target_buffer = 0;  // buffer sizes the streams got
    std::uint16_t source_buffer = 0;
};

// The next limit, given the target's count; all ones by default.
using LimitPolicy = std::function<std::uint32_t(std::uint32_t count)>;

// Decodes the parts in order through buffered_file streams on a memory
// machine; a run in a pause state is called again until its part ends.
inline DecodeRun decode_parts(const std::vector<Bytes>& parts, LimitPolicy policy = nullptr,
                              int call_bound = 10'000'000) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    DecodeRun run;
    lzw_decoder_state state;
    BufferedFile target = buffered_file_open("C:\\OUT.BIN", "", "", "", buffered_file_write, 0);
    if (target == nullptr) {
        run.status = Status::cannot_write;
        return run;
    }
    run.target_buffer = target->size;
    for (std::size_t i = 0; i < parts.size() && run.status == Status::ok; ++i) {
        const std::string name = "A:\\PART" + std::to_string(i);
        machine.put(name, parts[i]);
        BufferedFile source = buffered_file_open(name, "", "", "", buffered_file_read, 1);
        run.source_buffer = source->size;
        for (;;) {
            std::uint32_t limit = policy ? policy(target->count) : 0xFFFFFFFFu;
            run.status = lzw_decode(*source, *target, state, limit);
            ++run.calls;
            if (run.status != Status::ok) break;
            run.count = limit;
            run.states_seen.insert(state.state);
            if (state.state == lzw_state_next_part || run.calls >= call_bound) break;
        }
        run.after_part_states.push_back(state.state);
        (void)buffered_file_close(source, 0);
        if (run.calls >= call_bound) break;
    }
    run.state = state.state;
    run.after_clear = state.after_clear;
    if (state.dictionary != nullptr) {
        run.last_code = state.dictionary->last_code;
        run.code_width = state.dictionary->code_width;
    }
    if (buffered_file_close(target, 1) != Status::ok && run.status == Status::ok) {
        run.status = Status::cannot_write;
    }
    run.output = machine.get("C:\\OUT.BIN");
    return run;
}

inline DecodeRun decode_whole(const Bytes& compressed) { return decode_parts({compressed}); }

}  // namespace zrk::test
