// Our LZW encoder: writes the compressed format that lzw_decode reads, for
// the media tools. It follows the decoder's dictionary exactly (an entry for
// every code but the first after the start and after each clear code, wider
// codes once 511, 1023, ... are assigned) and sends a clear code when full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lzw/lzw_encoder_table.hpp"
#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk {

constexpr std::uint8_t lzw_smallest_encoder_selector = 9;
constexpr std::uint8_t lzw_largest_encoder_selector = 16;

// Takes each run of compressed bytes; a non-ok result stops the encoder with it.
using LzwSink = Status (*)(void* context, const std::uint8_t* bytes, std::size_t count);

class LzwEncoder {
public:
    // selector 9 to 16 (see lzw_valid_encoder_selector); output goes to the sink.
    LzwEncoder(std::uint8_t selector, LzwSink sink, void* context);
    ~LzwEncoder();
    LzwEncoder(const LzwEncoder&) = delete;
    LzwEncoder& operator=(const LzwEncoder&) = delete;

    // The selector byte goes out with the first write or at finish.
    // no_memory when the encoder could not get its tables; failed for a bad
    // selector; else ok or the sink's status.
    Status write(const std::uint8_t* data, std::size_t count);
    // Sends the last code and the final byte's zero bits. Nothing may be
    // written after it. An empty input gives the selector byte alone, which
    // the decoder refuses: the format has no way to hold an empty file.
    Status finish();

    std::uint64_t bytes_in() const { return bytes_in_; }
    std::uint64_t bytes_out() const { return bytes_out_; }

private:
    // Where the encoder stands between writes: the match so far, the codes
    // as the decoder will number them, and the bits not yet whole bytes.
    struct State {
        std::uint32_t string = 0;      // the longest match so far (a table id)
        std::uint32_t code = 0;        // its code
        std::uint32_t last = 0;        // the decoder's last code after the codes sent
        std::uint32_t next_event = 0;  // the last code at which the width grows or the table is full
        unsigned width = 0;            // of the next code sent
        std::uint64_t bits = 0;        // the newest `held` bits (fewer than 8) are not yet out
        unsigned held = 0;
        std::size_t out_used = 0;
        bool guessing = true;  // see lzw_loops::Cursor
    };

    Status start();
    Status put_bits(std::uint32_t value, unsigned width);
    Status flush_output();
    Status send_whole_buffer(std::uint8_t*& out);
    Status encode(const std::uint8_t* p, const std::uint8_t* end);

    std::uint8_t selector_;
    LzwSink sink_;
    void* context_;
    Status failure_ = Status::ok;
    bool started_ = false;
    bool finished_ = false;
    bool have_string_ = false;
    std::uint32_t highest_ = 0;  // M of the selector

    State state_;
    LzwEncoderTable table_;
    std::unique_ptr<std::uint8_t[]> out_;

    std::uint64_t bytes_in_ = 0;
    std::uint64_t bytes_out_ = 0;
};

bool lzw_valid_encoder_selector(unsigned selector);

// The compressed form of a whole byte sequence (empty on a bad selector).
std::vector<std::uint8_t> lzw_compress(const std::vector<std::uint8_t>& data,
                                       std::uint8_t selector = 13);

// Called now and then with the input bytes taken so far.
using LzwProgress = void (*)(void* context, std::uint64_t bytes_in);

// Compresses everything `source` holds into `target` (both raw files); the
// target is not closed. cannot_read / cannot_write name the side that failed,
// and `error` then holds its errno.
Status lzw_compress_file(platform::File& source, platform::File& target, std::uint8_t selector,
                         LzwProgress progress = nullptr, void* context = nullptr,
                         platform::Errno* error = nullptr);

}  // namespace zrk
