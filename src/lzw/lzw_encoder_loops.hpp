// The encoder's inner loops over one block of input, one byte a step: one
// that branches on each lookup's outcome, and at the small widths (9 to 11
// bits, where a code seldom matches more than a few bytes and the outcome
// cannot be guessed) one that does not, each taken where it does better.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder_table.hpp"

namespace zrk::lzw_loops {

// Before the first code after the start or a clear the numbering stands one
// below the decoder's: that code assigns nothing, and counting it like any
// other brings the two together.
constexpr std::uint32_t last_before_first_code = lzw_last_byte_code - 1;

// The last code at which something happens: the width grows once the
// decoder has assigned 2^width - 1, and the dictionary is full once it has
// assigned M - 1 (no code is left for the next assignment).
inline std::uint32_t event_for(unsigned width, std::uint32_t highest) {
    const std::uint32_t widen = (std::uint32_t{1} << width) - 1;
    return widen < highest - 1 ? widen : highest - 1;
}

// The encoder's state between blocks.
struct Cursor {
    std::uint32_t string;      // the longest match so far (a table id)
    std::uint32_t code;        // its code
    std::uint32_t last;        // the decoder's last code after the codes sent
    std::uint32_t next_event;  // see event_for
    unsigned width;            // of the next code sent
    std::uint64_t bits;        // the newest `held` bits (fewer than 8) are not yet out
    unsigned held;
    std::uint8_t* out;         // where the next whole byte goes
    bool guessing;             // the small widths: the loop that branches on a lookup's outcome
};

// Room the loop needs past the output it gives: it stores eight bytes at once.
constexpr std::size_t output_overrun = 8;

// Encodes the bytes from p to stop: on a miss the match's code goes out,
// the pair (match, byte) gets the next code, and the byte starts the next
// match.
void encode_block(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* stop, LzwEncoderTable& table,
                  std::uint32_t highest);

}  // namespace zrk::lzw_loops
