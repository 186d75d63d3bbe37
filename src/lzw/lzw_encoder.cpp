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

inline std::uint32_t pair_key(std::uint16_t prefix, std::uint8_t byte) {
    return (static_cast<std::uint32_t>(prefix) << 8) | byte;
}
}  // namespace

struct LzwEncoder::Slot {
    std::uint32_t key;  // pair key + 1; 0 for a free slot
    std::uint16_t code;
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
    // Twice as many slots as codes keeps the probe chains short.
    const std::uint32_t slot_count = std::uint32_t{2} << selector;
    slot_mask_ = slot_count - 1;
    slots_.reset(new (std::nothrow) Slot[slot_count]);
    out_.reset(new (std::nothrow) std::uint8_t[output_buffer_size]);
    if (slots_ == nullptr || out_ == nullptr) {
        failure_ = Status::no_memory;
        return;
    }
    reset_dictionary();
}

LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::reset_dictionary() {
    std::memset(static_cast<void*>(slots_.get()), 0, sizeof(Slot) * (slot_mask_ + 1));
    decoder_last_ = lzw_last_byte_code;
    width_ = lzw_start_width;
    first_code_ = true;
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

Status LzwEncoder::write(const std::uint8_t* data, std::size_t count) {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return failure_ = Status::failed;
    if ((failure_ = start()) != Status::ok) return failure_;
    bytes_in_ += count;

    std::size_t i = 0;
    if (!have_string_ && count > 0) {
        string_code_ = static_cast<std::uint16_t>(data[0] + lzw_first_byte_code);
        have_string_ = true;
        i = 1;
    }
    Slot* const slots = slots_.get();
    for (; i < count; ++i) {
        const std::uint8_t byte = data[i];
        const std::uint32_t key = pair_key(string_code_, byte) + 1;
        std::uint32_t at = (key * 2654435761u) >> 8 & slot_mask_;
        while (slots[at].key != 0 && slots[at].key != key) at = (at + 1) & slot_mask_;
        if (slots[at].key == key) {
            string_code_ = slots[at].code;
            continue;
        }
        if ((failure_ = emit(string_code_)) != Status::ok) return failure_;
        if (decoder_last_ + 1 < highest_) {
            // The decoder assigns this string on reading the next code.
            slots[at].key = key;
            slots[at].code = static_cast<std::uint16_t>(decoder_last_ + 1);
        } else {
            // Full: start afresh, as the decoder will on the clear code.
            if ((failure_ = put_bits(lzw_clear_code, width_)) != Status::ok) return failure_;
            reset_dictionary();
        }
        string_code_ = static_cast<std::uint16_t>(byte + lzw_first_byte_code);
    }
    return Status::ok;
}

Status LzwEncoder::finish() {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return Status::ok;
    if ((failure_ = start()) != Status::ok) return failure_;
    if (have_string_ && (failure_ = emit(string_code_)) != Status::ok) return failure_;
    have_string_ = false;
    // The last byte is filled up with zero bits.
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
