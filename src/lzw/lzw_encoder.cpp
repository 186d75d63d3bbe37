// Our LZW encoder. The dictionary is a hash of (prefix, byte) pairs (see
// lzw_encoder_table.hpp); codes are numbered as the decoder will number
// them, one step ahead of it; the inner loop is in lzw_encoder_loops.cpp.
#include "lzw/lzw_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder_loops.hpp"

namespace zrk {

namespace {
// The sink gets whole buffers of this size, and the rest at the finish.
constexpr std::size_t output_buffer_size = 49152;
constexpr std::size_t input_chunk_size = 49152;

// The loop takes the input in blocks; room for a block's codes is made
// before it: at most one code a byte and a clear code every 253 codes, 16
// bits each, and the bytes that the loop stores past its output.
constexpr std::size_t block_size = 8192;
constexpr std::size_t output_spare = 2 * (block_size + block_size / 253 + 2) + lzw_loops::output_overrun;
}  // namespace

bool lzw_valid_encoder_selector(unsigned selector) {
    return selector >= lzw_smallest_encoder_selector && selector <= lzw_largest_encoder_selector;
}

LzwEncoder::LzwEncoder(std::uint8_t selector, LzwSink sink, void* context)
    : selector_(selector), sink_(sink), context_(context) {
    if (!lzw_valid_encoder_selector(selector)) {
        failure_ = Status::failed;
        return;
    }
    highest_ = lzw_highest_code(selector);
    out_.reset(new (std::nothrow) std::uint8_t[output_buffer_size + output_spare]);
    if (!table_.allocate(selector) || out_ == nullptr) {
        failure_ = Status::no_memory;
        return;
    }
    state_.last = lzw_loops::last_before_first_code;
    state_.width = lzw_start_width;
    state_.next_event = lzw_loops::event_for(lzw_start_width, highest_);
}

LzwEncoder::~LzwEncoder() = default;

Status LzwEncoder::start() {
    if (started_) return Status::ok;
    started_ = true;
    return put_bits(selector_, 8);
}

Status LzwEncoder::put_bits(std::uint32_t value, unsigned width) {
    state_.bits = (state_.bits << width) | value;
    state_.held += width;
    while (state_.held >= 8) {
        state_.held -= 8;
        out_[state_.out_used++] = static_cast<std::uint8_t>(state_.bits >> state_.held);
        if (state_.out_used == output_buffer_size) {
            const Status flushed = flush_output();
            if (flushed != Status::ok) return flushed;
        }
    }
    return Status::ok;
}

Status LzwEncoder::flush_output() {
    if (state_.out_used == 0) return Status::ok;
    const Status sent = sink_(context_, out_.get(), state_.out_used);
    bytes_out_ += state_.out_used;
    state_.out_used = 0;
    return sent;
}

// Once a whole buffer is filled it goes to the sink, and the bytes past it
// move to the front.
Status LzwEncoder::send_whole_buffer(std::uint8_t*& out) {
    const std::size_t used = static_cast<std::size_t>(out - out_.get());
    if (used < output_buffer_size) return Status::ok;
    const Status sent = sink_(context_, out_.get(), output_buffer_size);
    bytes_out_ += output_buffer_size;
    std::memmove(out_.get(), out_.get() + output_buffer_size, used - output_buffer_size);
    out -= output_buffer_size;
    return sent;
}

Status LzwEncoder::write(const std::uint8_t* data, std::size_t count) {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return failure_ = Status::failed;
    if ((failure_ = start()) != Status::ok) return failure_;
    bytes_in_ += count;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + count;
    if (!have_string_ && p != end) {
        state_.string = table_.layout().single(*p);
        state_.code = *p + lzw_first_byte_code;
        have_string_ = true;
        ++p;
    }
    return failure_ = encode(p, end);
}

// Block by block, with room for each block's codes made before it.
Status LzwEncoder::encode(const std::uint8_t* p, const std::uint8_t* const end) {
    lzw_loops::Cursor c{state_.string, state_.code, state_.last, state_.next_event, state_.width,
                        state_.bits, state_.held, out_.get() + state_.out_used, state_.guessing};
    Status status = Status::ok;
    while (p != end && (status = send_whole_buffer(c.out)) == Status::ok) {
        const std::uint8_t* const stop = p + std::min<std::size_t>(block_size, end - p);
        lzw_loops::encode_block(c, p, stop, table_, highest_);
        p = stop;
    }
    state_ = {c.string, c.code, c.last, c.next_event, c.width, c.bits, c.held,
              static_cast<std::size_t>(c.out - out_.get()), c.guessing};
    return status;
}

Status LzwEncoder::finish() {
    if (failure_ != Status::ok) return failure_;
    if (finished_) return Status::ok;
    if ((failure_ = start()) != Status::ok) return failure_;
    if (have_string_ && (failure_ = put_bits(state_.code, state_.width)) != Status::ok) return failure_;
    have_string_ = false;
    // The last byte is filled up with zero bits.
    if (state_.held > 0 && (failure_ = put_bits(0, 8 - state_.held)) != Status::ok) return failure_;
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
