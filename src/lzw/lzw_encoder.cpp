// Our LZW encoder. The dictionary is a hash of (prefix code, byte) pairs;
// codes are numbered as the decoder will number them, one step ahead of it.
#include "lzw/lzw_encoder.hpp"

#include <cstring>
#include <new>

#include "lzw/lzw_decoder.hpp"

namespace zrk {

namespace {
constexpr std::size_t output_buffer_size = 49152;
constexpr std::size_t input_chunk_size = 49152;

// A string is known by where it sits: the ids 0 to 255 are the single
// bytes, id 256 + n the string in slot n. A slot's key is its string's
// prefix id and last byte, with the generation of the dictionary in the top
// bits; slots of an earlier generation are free, so a reset need not clear
// the table. Naming strings by slot, not by code, lets the next lookup's
// key be known before the slot's contents arrive: the lookups of a long
// match overlap instead of waiting for each other.
constexpr std::uint32_t single_byte_ids = 256;
constexpr unsigned generation_shift = 26;
constexpr std::uint32_t last_generation = 63;
inline std::uint32_t pair_key(std::uint32_t generation, std::uint32_t prefix, std::uint8_t byte) {
    return (generation << generation_shift) | (prefix << 8) | byte;
}
}  // namespace

// The keys and the codes of the slots lie apart: a probe reads keys only.
struct LzwEncoder::Slot {
    std::uint32_t key;  // pair key; 0 (generation 0) for a slot never used
};

bool lzw_valid_encoder_selector(unsigned selector) {
    return selector >= lzw_smallest_encoder_selector && selector <= lzw_largest_encoder_selector;
}

LzwEncoder::LzwEncoder(std::uint8_t selector, LzwSink sink, void* context)
    : selector_(selector), sink_(sink), context_(context) {
    if (!lzw_valid_encoder_selector(selector)) {
        failure_ = Status::failed;
        return;
    }
    highest_ = static_cast<std::uint16_t>(lzw_highest_code(selector));
    // Few slots in use keep probes rare, and a probe is a mispredicted
    // branch; up to 14 bits that is worth eight slots a code, past it the
    // cache misses of a larger table cost more than the probes.
    const std::uint32_t slot_count = std::uint32_t{selector <= 14 ? 8u : 2u} << selector;
    slot_mask_ = slot_count - 1;
    slots_.reset(new (std::nothrow) Slot[slot_count]);
    codes_.reset(new (std::nothrow) std::uint16_t[slot_count]);
    out_.reset(new (std::nothrow) std::uint8_t[output_buffer_size]);
    if (slots_ == nullptr || codes_ == nullptr || out_ == nullptr) {
        failure_ = Status::no_memory;
        return;
    }
    reset_dictionary();
}

LzwEncoder::~LzwEncoder() = default;

std::uint32_t LzwEncoder::next_generation() {
    if (generation_ == last_generation) generation_ = 0;
    if (generation_ == 0) std::memset(static_cast<void*>(slots_.get()), 0, sizeof(Slot) * (slot_mask_ + 1));
    return ++generation_;
}

void LzwEncoder::reset_dictionary() {
    next_generation();
    decoder_last_ = lzw_last_byte_code;
    width_ = lzw_start_width;
    first_code_ = true;
}

std::uint16_t LzwEncoder::code_of(std::uint32_t id) const {
    return static_cast<std::uint16_t>(id < single_byte_ids ? id + lzw_first_byte_code
                                                            : codes_[id - single_byte_ids]);
}

Status LzwEncoder::start() {
    if (started_) return Status::ok;
    started_ = true;
    return put_bits(selector_, 8);
}

Status LzwEncoder::put_bits(std::uint32_t value, unsigned width) {
    bit_buffer_ = (bit_buffer_ << width) | value;
    bit_count_ += width;
    while (bit_count_ >= 8) {
        bit_count_ -= 8;
        out_[out_used_++] = static_cast<std::uint8_t>(bit_buffer_ >> bit_count_);
        if (out_used_ == output_buffer_size) {
            const Status flushed = flush_output();
            if (flushed != Status::ok) return flushed;
        }
    }
    bit_buffer_ &= (std::uint64_t{1} << bit_count_) - 1;
    return Status::ok;
}

Status LzwEncoder::flush_output() {
    if (out_used_ == 0) return Status::ok;
    const Status sent = sink_(context_, out_.get(), out_used_);
    bytes_out_ += out_used_;
    out_used_ = 0;
    return sent;
}

// Sends a code and then does what the decoder does on reading it: every code
// but the first after the start or a clear assigns the next dictionary code,
// and assigning 511, 1023, ... widens the codes after it.
Status LzwEncoder::emit(std::uint16_t code) {
    const Status put = put_bits(code, width_);
    if (put != Status::ok) return put;
    if (first_code_) {
        first_code_ = false;
    } else if (decoder_last_ + 1 < highest_) {
        decoder_last_ += 1;
        if ((decoder_last_ & (decoder_last_ + 1)) == 0 && decoder_last_ <= 32767) width_ += 1;
    }
    return Status::ok;
}

namespace {

// Codes on their way out, 32 bits at a time, most significant bit first.
// Only the newest `held` bits of `bits` count; older ones are gone.
struct BitOut {
    std::uint64_t bits;
    unsigned held;
    std::uint8_t* out;
    std::size_t used;

    // True when the buffer is full and must be sent.
    bool put(std::uint32_t value, unsigned width) {
        bits = (bits << width) | value;
        held += width;
        if (held < 32) return false;
        held -= 32;
        const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(bits >> held));
        std::memcpy(out + used, &word, 4);
        used += 4;
        return used + 4 > output_buffer_size;
    }
};

// The codes as the decoder numbers them: every code but the first after the
// start or a clear assigns the next code, and assigning 511, 1023, ...
// widens the codes after it.
struct Numbering {
    std::uint32_t last;
    unsigned width;
    bool first;
    std::uint32_t highest;

    void count_code() {
        if (first) {
            first = false;
        } else if (last + 1 < highest) {
            last += 1;
            if ((last & (last + 1)) == 0 && last <= 32767) width += 1;
        }
    }
    // The decoder assigns the next code on reading the next code.
    bool full() const { return last + 1 >= highest; }
    void reset() {
        last = lzw_last_byte_code;
        width = lzw_start_width;
        first = true;
    }
};

}  // namespace

// The slot of `key`, or the free slot where it would go (false).
inline bool find_slot(const std::uint32_t* keys, std::uint32_t mask, std::uint32_t key,
                      std::uint32_t generation, std::uint32_t& at) {
    // The product's bits from 15 up mix every bit of the key that matters
    // for a table of up to 2^17 slots.
    at = (key * 2654435761u) >> 15 & mask;
    std::uint32_t held = keys[at];
    while (held != key && held >> generation_shift == generation) {
        at = (at + 1) & mask;
        held = keys[at];
    }
    return held == key;
}

Status LzwEncoder::send_output(std::size_t used) {
    out_used_ = used;
    return flush_output();
}

Status LzwEncoder::write(const std::uint8_t* data, std::size_t count) {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return failure_ = Status::failed;
    if ((failure_ = start()) != Status::ok) return failure_;
    bytes_in_ += count;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    if (!have_string_ && p != end) {
        string_id_ = *p++;
        have_string_ = true;
    }
    // The hot state lives in locals for the loop: stores through the slot
    // and output pointers could otherwise touch any member.
    BitOut o{bit_buffer_, bit_count_, out_.get(), out_used_};
    Numbering n{decoder_last_, width_, first_code_, highest_};
    std::uint32_t* const keys = &slots_[0].key;
    std::uint16_t* const codes = codes_.get();
    const std::uint32_t mask = slot_mask_;
    std::uint32_t generation = generation_;
    std::uint32_t string = string_id_;
    while (p != end) {
        const std::uint8_t byte = *p++;
        const std::uint32_t key = pair_key(generation, string, byte);
        std::uint32_t at = 0;
        if (find_slot(keys, mask, key, generation, at)) {
            string = single_byte_ids + at;
            continue;
        }
        if (o.put(code_of(string), n.width)) {
            if ((failure_ = send_output(o.used)) != Status::ok) break;
            o.used = 0;
        }
        n.count_code();
        if (!n.full()) {
            keys[at] = key;
            codes[at] = static_cast<std::uint16_t>(n.last + 1);
        } else {
            // Full: start afresh, as the decoder will on the clear code.
            if (o.put(lzw_clear_code, n.width)) {
                if ((failure_ = send_output(o.used)) != Status::ok) break;
                o.used = 0;
            }
            generation = next_generation();
            n.reset();
        }
        string = byte;
    }
    string_id_ = string;
    decoder_last_ = static_cast<std::uint16_t>(n.last);
    width_ = n.width;
    first_code_ = n.first;
    bit_buffer_ = o.bits;
    bit_count_ = o.held;
    out_used_ = o.used;
    return failure_;
}

Status LzwEncoder::finish() {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return Status::ok;
    if ((failure_ = start()) != Status::ok) return failure_;
    if (have_string_ && (failure_ = emit(code_of(string_id_))) != Status::ok) return failure_;
    have_string_ = false;
    // Whole bytes still held go out; the last byte is filled up with zero bits.
    if ((failure_ = put_bits(0, 0)) != Status::ok) return failure_;
    if (bit_count_ > 0 && (failure_ = put_bits(0, 8 - bit_count_)) != Status::ok) return failure_;
    if ((failure_ = flush_output()) != Status::ok) return failure_;
    finished_ = true;
    return Status::ok;
}

std::vector<std::uint8_t> lzw_compress(const std::vector<std::uint8_t>& data,
                                       std::uint8_t selector) {
    std::vector<std::uint8_t> result;
    const LzwSink append = [](void* context, const std::uint8_t* bytes, std::size_t count) {
        auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
        out.insert(out.end(), bytes, bytes + count);
        return Status::ok;
    };
    LzwEncoder encoder(selector, append, &result);
    if (encoder.write(data.data(), data.size()) != Status::ok || encoder.finish() != Status::ok) {
        return {};
    }
    return result;
}

namespace {
struct FileSink {
    platform::File* file;
    platform::Errno error = 0;
};
}  // namespace

Status lzw_compress_file(platform::File& source, platform::File& target, std::uint8_t selector,
                         LzwProgress progress, void* context, platform::Errno* error) {
    FileSink sink{&target};
    const LzwSink to_file = [](void* c, const std::uint8_t* bytes, std::size_t count) {
        auto& s = *static_cast<FileSink*>(c);
        std::size_t put = 0;
        s.error = s.file->write(bytes, count, put);
        if (s.error == 0 && put != count) s.error = ENOSPC;
        return s.error == 0 ? Status::ok : Status::cannot_write;
    };
    LzwEncoder encoder(selector, to_file, &sink);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[input_chunk_size]);
    if (chunk == nullptr) {
        if (error != nullptr) *error = ENOMEM;
        return Status::no_memory;
    }
    for (;;) {
        std::size_t got = 0;
        const platform::Errno read = source.read(chunk.get(), input_chunk_size, got);
        if (read != 0) {
            if (error != nullptr) *error = read;
            return Status::cannot_read;
        }
        if (got == 0) break;
        const Status written = encoder.write(chunk.get(), got);
        if (written != Status::ok) {
            if (error != nullptr) *error = sink.error != 0 ? sink.error : ENOMEM;
            return written;
        }
        if (progress != nullptr) progress(context, encoder.bytes_in());
    }
    const Status done = encoder.finish();
    if (done != Status::ok && error != nullptr) *error = sink.error != 0 ? sink.error : ENOMEM;
    return done;
}

}  // namespace zrk
