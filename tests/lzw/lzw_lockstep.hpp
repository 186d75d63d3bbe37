// Lockstep runs of lzw_decode against a plain step-by-step decoder written
// from the format alone: the same compressed file, cut into the same parts,
// read in the same pieces through streams with the same buffer sizes, with
// the same output limits, into targets that fail at the same byte. After
// every call the two must agree on everything a later call goes on from:
// status, returned count, state and the values it keeps, the dictionary,
// both streams' fields and buffered bytes, and every byte written so far.
// Used by the lockstep test and by the decoder's fuzz target (no gtest here).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "lzw/work_memory.hpp"

namespace zrk::lockstep {

using Bytes = std::vector<std::uint8_t>;

// --- the plain decoder ---

struct PlainState {
    bool made = false;  // a dictionary exists
    std::vector<std::uint32_t> entries;
    std::vector<bool> marks;
    std::uint32_t highest = 0;
    std::uint16_t last = 0, width = 0;
    std::int16_t saved_high = 31, saved_low = 31;
    std::uint32_t saved_accumulator = 0;
    std::uint16_t previous = 0, current = 0, next_link = 0, pending = 0, state = 0;
    std::uint8_t first_byte = 0, current_byte = 0;
    std::uint16_t after_clear = 0;

    void reset() {
        for (unsigned c = 2; c <= 257; ++c) entries[c] = static_cast<std::uint32_t>(c - 2) << 16;
        for (unsigned k = 9; k <= 15; ++k) marks[(1u << k) - 1] = true;
        last = 257;
        width = 9;
    }
    std::uint16_t link(std::uint16_t c) const { return static_cast<std::uint16_t>(entries[c]); }
    std::uint8_t byte(std::uint16_t c) const { return static_cast<std::uint8_t>(entries[c] >> 16); }
    std::uint16_t relink(std::uint16_t c, std::uint16_t to) {
        const std::uint16_t was = link(c);
        entries[c] = (entries[c] & 0xFFFF0000u) | to;
        return was;
    }
};

inline std::uint32_t plain_highest(unsigned selector) {
    if (selector <= 9) return 511;
    if (selector <= 16) return (1u << selector) - 1;
    return selector <= 18 ? 65535 : 0;
}

inline bool plain_single(std::uint16_t code) { return code >= 2 && code <= 257; }

// One call: the format's algorithm byte by byte, each write through
// buffered_file_put_byte after a look at the limit, each code through
// buffered_file_read_bits.
inline Status plain_decode(buffered_file& in, buffered_file& out, PlainState& s, std::uint32_t& limit) {
    std::uint16_t code = s.current, selector = 0, back = 0, further = 0, before = 0;
    bool after_clear = false;
    const auto read = [&](unsigned n, std::uint16_t& value) {
        return buffered_file_read_bits(in, n, value) == Status::ok;
    };
    const auto put = [&](std::uint8_t b) { return buffered_file_put_byte(out, b) == Status::ok; };
    if (s.state != 0 && !s.made) return Status::cannot_read;
    const std::uint16_t from = s.state;
    s.state = 0;
    switch (from) {
    case 0: break;
    case 1: goto write_last_byte;
    case 2: goto write_after_clear;
    case 3: goto write_inner_byte;
    case 4: goto write_first_byte;
    case 5: goto next_part;
    default: return Status::cannot_read;
    }
    if (!read(8, selector)) return Status::cannot_read;
    s.highest = plain_highest(selector);
    if (s.highest == 0) return Status::cannot_read;
    s.entries.assign(s.highest + 1, 0);
    s.marks.assign(65536, false);
    s.made = true;
    s.reset();
    if (!read(s.width, s.previous) || !plain_single(s.previous)) return Status::cannot_read;
    if (!put(s.byte(s.previous))) return Status::cannot_write;  // the first byte is not held back
    if (!read(s.width, code)) goto part_ended;
    goto have_code;
next_part:
    buffered_file_set_reader_state(in, ReaderState{s.saved_high, s.saved_low, s.saved_accumulator});
    if (s.after_clear != 0) goto read_after_clear;
    if (!read(s.width, code)) goto part_ended;
have_code:
    if (code == 1) {
        s.reset();
    read_after_clear:
        if (!read(s.width, s.previous)) {
            after_clear = true;
            goto part_ended;
        }
        if (!plain_single(s.previous)) return Status::cannot_read;
        s.current_byte = s.byte(s.previous);
    write_after_clear:
        if (out.count >= limit) {
            s.state = 2;
            goto paused;
        }
        if (!put(s.current_byte)) return Status::cannot_write;
        if (!read(s.width, code)) goto part_ended;
        goto have_code;
    }
    if (code == 0 || code > s.last + 1u || (code == s.last + 1u && s.last + 1u >= s.highest)) {
        return Status::cannot_read;
    }
    if (code > s.last) {
        s.pending = code;
        code = s.previous;
    } else {
        s.pending = 0;
    }
    back = s.relink(code, 0);
    while (back != 0) {
        further = s.relink(back, code);
        code = back;
        back = further;
    }
    s.first_byte = s.current_byte = s.byte(code);
    s.next_link = s.link(code);
    s.relink(code, 0);
    while (s.next_link != 0) {
    write_inner_byte:
        if (out.count >= limit) {
            s.state = 3;
            goto paused;
        }
        if (!put(s.current_byte)) return Status::cannot_write;
        before = code;
        code = s.next_link;
        s.current_byte = s.byte(code);
        s.next_link = s.link(code);
        s.relink(code, before);
    }
    if (out.count >= limit) {
        s.state = 1;
        goto paused;
    }
write_last_byte:  // from state 1 the due byte goes at once
    if (!put(s.current_byte)) return Status::cannot_write;
    if (s.pending != 0) {
    write_first_byte:
        if (out.count >= limit) {
            s.state = 4;
            goto paused;
        }
        if (!put(s.first_byte)) return Status::cannot_write;
        code = s.pending;
    }
    if (static_cast<std::uint16_t>(s.last + 1) < static_cast<std::uint16_t>(s.highest)) {
        s.last += 1;
        s.entries[s.last] = (static_cast<std::uint32_t>(s.first_byte) << 16) | s.previous;
        if (s.marks[s.last]) s.width += 1;
    }
    s.previous = code;
    if (!read(s.width, code)) goto part_ended;
    goto have_code;
paused:
    s.current = code;
    s.after_clear = 0;
    limit = out.count;
    return Status::ok;
part_ended:
    if (in.read_failed) return Status::cannot_read;
    s.saved_accumulator = in.accumulator;
    s.saved_high = in.high;
    s.saved_low = in.low;
    s.pending = 0;
    s.after_clear = after_clear ? 1 : 0;
    s.state = 5;
    limit = out.count;
    return Status::ok;
}

// --- the files under the streams ---

// A part of the compressed file, handed out in pieces of a chosen size.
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

// The expanded file: keeps every byte, and takes no more than `room`.
class SinkFile final : public platform::File {
public:
    SinkFile(Bytes& bytes, std::uint64_t room) : bytes_(bytes), room_(room) {}
    platform::Errno read(void*, std::size_t, std::size_t& got) override {
        got = 0;
        return EBADF;
    }
    platform::Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = static_cast<std::size_t>(std::min<std::uint64_t>(n, room_ - bytes_.size()));
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), p, p + put);
        return put < n ? ENOSPC : 0;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return EBADF;
    }
    platform::Errno close() override { return 0; }

private:
    Bytes& bytes_;
    std::uint64_t room_;
};

// A stream record as buffered_file_open makes it, over a file of ours.
inline BufferedFile make_stream(std::unique_ptr<platform::File> file, std::uint16_t direction,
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

// --- the choices of a run ---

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

inline constexpr std::uint16_t buffer_sizes[] = {256, 384, 1536, 49152};

// What is drawn for a run: where parts end, how the files hand out bytes,
// the buffer sizes, the limits, and where the target stops taking bytes.
struct Choices {
    explicit Choices(std::uint32_t seed) : random{seed == 0 ? 1u : seed} {
        target_size = buffer_sizes[random.below(4)];
        room = random.below(4) == 0 ? random.below(300000) : ~std::uint64_t{0};
    }
    Random random;
    std::uint16_t target_size;
    std::uint64_t room;

    std::size_t part(std::size_t left, bool first) {
        // The first part holds the selector and the first code (3 bytes).
        const std::size_t least = first ? std::min<std::size_t>(3, left) : 0;
        if (left <= least || random.below(3) == 0) return left;
        return least + random.below(static_cast<std::uint32_t>(std::min<std::size_t>(left - least, 1u << 30)) + 1);
    }
    std::size_t piece() { return 1 + random.below(random.below(2) ? 600 : 70000); }
    std::uint16_t source_size() { return buffer_sizes[random.below(4)]; }
    std::uint32_t limit(std::uint32_t count) {
        switch (random.below(4)) {
        case 0: return count + random.below(3);  // at the count, or one or two above
        case 1: return count + 1 + random.below(70000);
        default: return 0xFFFFFFFFu;
        }
    }
};

// --- the comparison ---

inline std::string differ(const char* what, std::uint64_t fast, std::uint64_t plain) {
    return std::string(what) + ": " + std::to_string(fast) + " against " + std::to_string(plain);
}

inline std::string compare_stream(const char* name, const buffered_file& a, const buffered_file& b) {
    const std::string n = name;
    if (a.count != b.count) return differ((n + " count").c_str(), a.count, b.count);
    if (a.index != b.index) return differ((n + " index").c_str(), a.index, b.index);
    if (a.accumulator != b.accumulator) return differ((n + " accumulator").c_str(), a.accumulator, b.accumulator);
    if (a.high != b.high || a.low != b.low) return differ((n + " low").c_str(), a.low, b.low);
    if (a.last != b.last) return differ((n + " last").c_str(), a.last, b.last);
    if (a.at_end != b.at_end || a.read_failed != b.read_failed) return n + " end flags";
    return "";
}

// The values a later call goes on from, as the pause table names them.
inline std::string compare_state(const lzw_decoder_state& a, const PlainState& b) {
    if (a.state != b.state) return differ("state", a.state, b.state);
    if (a.previous_code != b.previous) return differ("previous code", a.previous_code, b.previous);
    switch (a.state) {
    case lzw_state_inner_byte:
        if (a.next_link != b.next_link) return differ("next link", a.next_link, b.next_link);
        [[fallthrough]];
    case lzw_state_last_byte:
        if (a.current_code != b.current) return differ("current code", a.current_code, b.current);
        [[fallthrough]];
    case lzw_state_first_byte:
        if (a.pending_code != b.pending) return differ("pending code", a.pending_code, b.pending);
        if (a.first_byte != b.first_byte) return differ("first byte", a.first_byte, b.first_byte);
        if (a.state != lzw_state_first_byte && a.current_byte != b.current_byte)
            return differ("current byte", a.current_byte, b.current_byte);
        break;
    case lzw_state_after_clear:
        if (a.current_byte != b.current_byte) return differ("current byte", a.current_byte, b.current_byte);
        break;
    case lzw_state_next_part:
        if (a.after_clear != b.after_clear) return differ("after clear", a.after_clear, b.after_clear);
        if (a.saved_accumulator != b.saved_accumulator || a.saved_low != b.saved_low ||
            a.saved_high != b.saved_high) {
            return differ("saved reader", a.saved_accumulator, b.saved_accumulator);
        }
        break;
    default: break;
    }
    return "";
}

inline std::string compare_dictionary(const lzw_table* a, const PlainState& b) {
    if ((a != nullptr) != b.made) return "one has a dictionary, the other not";
    if (a == nullptr) return "";
    if (a->last_code != b.last) return differ("last code", a->last_code, b.last);
    if (a->code_width != b.width) return differ("code width", a->code_width, b.width);
    if (a->highest_code != b.highest) return differ("highest code", a->highest_code, b.highest);
    const std::uint32_t end = std::min<std::uint32_t>(b.last + 1u, b.highest);
    for (std::uint32_t c = 0; c <= end; ++c) {
        if (a->entries[c] != b.entries[c]) return differ(("entry " + std::to_string(c)).c_str(), a->entries[c], b.entries[c]);
    }
    return "";
}

// One side of the run: its state, target and the bytes it wrote.
struct Side {
    Bytes written;
    BufferedFile target;
    BufferedFile source;
};

inline std::string compare_sides(const Side& fast, const Side& plain) {
    std::string d = compare_stream("source", *fast.source, *plain.source);
    if (d.empty()) d = compare_stream("target", *fast.target, *plain.target);
    if (!d.empty()) return d;
    if (fast.written != plain.written) return "the written bytes differ";
    if (std::memcmp(fast.target->buffer, plain.target->buffer, fast.target->index) != 0) {
        return "the buffered bytes differ";
    }
    return "";
}

// Runs both decoders over `data` with the choices drawn from `seed`; an
// empty text when they agreed after every call, or else what differed first.
// `expanded`, when given, receives the bytes the run wrote.
inline std::string run(const std::uint8_t* data, std::size_t size, std::uint32_t seed,
                       Bytes* expanded = nullptr) {
    Choices choices(seed);
    Side fast, plain;
    fast.target = make_stream(std::make_unique<SinkFile>(fast.written, choices.room), 0, choices.target_size);
    plain.target = make_stream(std::make_unique<SinkFile>(plain.written, choices.room), 0, choices.target_size);
    lzw_decoder_state state;
    PlainState plain_state;
    std::size_t at = 0;
    std::string d;
    for (int call = 0, part = 0; d.empty(); ++part) {
        const std::size_t length = choices.part(size - at, part == 0);
        const std::size_t piece = choices.piece();
        const std::uint16_t source_size = choices.source_size();
        fast.source = make_stream(std::make_unique<PartFile>(data + at, length, piece), 1, source_size);
        plain.source = make_stream(std::make_unique<PartFile>(data + at, length, piece), 1, source_size);
        at += length;
        for (;; ++call) {
            std::uint32_t fast_limit = choices.limit(fast.target->count);
            std::uint32_t plain_limit = fast_limit;
            const Status a = lzw_decode(*fast.source, *fast.target, state, fast_limit);
            const Status b = plain_decode(*plain.source, *plain.target, plain_state, plain_limit);
            if (a != b) d = differ("status", static_cast<unsigned>(a), static_cast<unsigned>(b));
            if (d.empty() && fast_limit != plain_limit) d = differ("returned count", fast_limit, plain_limit);
            if (d.empty()) d = compare_sides(fast, plain);
            if (d.empty()) d = compare_dictionary(state.dictionary.get(), plain_state);
            if (d.empty() && a == Status::ok) d = compare_state(state, plain_state);
            if (!d.empty()) return "call " + std::to_string(call) + ", part " + std::to_string(part) + ": " + d;
            if (a != Status::ok) break;
            if (state.state == lzw_state_next_part) break;
        }
        if (state.state != lzw_state_next_part || at >= size) break;
    }
    if (expanded != nullptr) {
        *expanded = fast.written;
        expanded->insert(expanded->end(), fast.target->buffer, fast.target->buffer + fast.target->index);
    }
    return d;
}

}  // namespace zrk::lockstep
