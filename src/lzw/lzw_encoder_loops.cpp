// The encoder's inner loop (see lzw_encoder_loops.hpp). It is made once for
// every table size, so that the layout's numbers are constants, and keeps
// its state in locals, so that it can stay in registers: stores through the
// table and the output could otherwise touch anything.
#include "lzw/lzw_encoder_loops.hpp"

#include <cstring>

namespace zrk::lzw_loops {

namespace {

// Codes on their way out, most significant bit first.
struct BitSink {
    std::uint64_t bits;
    unsigned held;
    std::uint8_t* out;

    // Puts `width` bits (9 to 16) of `value` and stores every whole byte.
    // It always stores eight bytes at `out`: the bytes past the whole ones
    // are written again by the next call.
    void put(std::uint32_t value, unsigned width) {
        bits = (bits << width) | value;
        held += width;  // 9 to 7 + 16
        const std::uint64_t in_order = __builtin_bswap64(bits << (64 - held));
        std::memcpy(out, &in_order, 8);
        out += held >> 3;
        held &= 7;
    }
};

// The decoder's numbering.
struct Numbering {
    LzwEncoderTable& table;
    std::uint32_t highest;
    std::uint32_t last;
    std::uint32_t next_event;
    unsigned width;

    // After `last` has reached the next event: the width grows, or the
    // dictionary is full, the clear code goes out and the table starts
    // afresh, as the decoder will on reading it (true).
    bool on_event(BitSink& sink) {
        if (last + 1 != highest) {
            width += 1;
            next_event = event_for(width, highest);
            return false;
        }
        sink.put(lzw_clear_code, width);
        table.start_generation();
        last = last_before_first_code;
        width = lzw_start_width;
        next_event = event_for(width, highest);
        return true;
    }
};

// Moves `at` to the slot of `key` (true) or to the free slot where it would
// go. A key mostly sits at its home, which is tried first.
template <unsigned slot_bits>
bool find(const std::uint32_t* keys, std::uint32_t key, std::uint32_t& at) {
    constexpr LzwSlotLayout layout{slot_bits};
    std::uint32_t held = keys[at];
    if (held == key) return true;
    while (layout.holds_other(held, key)) {
        at = (at + 1) & layout.mask();
        held = keys[at];
        if (held == key) return true;
    }
    return false;
}

template <unsigned slot_bits>
void encode(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* const stop, LzwEncoderTable& table,
            std::uint32_t highest) {
    constexpr LzwSlotLayout layout{slot_bits};
    std::uint32_t* const keys = table.keys();
    std::uint16_t* const codes = table.codes();
    const LzwEncoderTable::ByteEntry* const bytes = table.bytes();
    Numbering n{table, highest, cursor.last, cursor.next_event, cursor.width};
    BitSink sink{cursor.bits, cursor.held, cursor.out};
    std::uint32_t string = cursor.string;
    std::uint32_t code = cursor.code;
    for (; p != stop; ++p) {
        const std::uint8_t byte = *p;
        const std::uint32_t key = bytes[byte].key | string;
        std::uint32_t at = layout.home(string, bytes[byte].scatter);
        if (find<slot_bits>(keys, key, at)) {
            string = at;
            code = codes[at];
            continue;
        }
        sink.put(code, n.width);
        n.last += 1;
        if (n.last != n.next_event || !n.on_event(sink)) {
            keys[at] = key;
            codes[at] = static_cast<std::uint16_t>(n.last + 1);
        }
        string = layout.single(byte);
        code = byte + lzw_first_byte_code;
    }
    cursor = {string, code, n.last, n.next_event, n.width, sink.bits, sink.held, sink.out};
}

}  // namespace

void encode_block(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* stop, LzwEncoderTable& table,
                  std::uint32_t highest) {
    switch (table.layout().slot_bits) {
        case 13: return encode<13>(cursor, p, stop, table, highest);
        case 14: return encode<14>(cursor, p, stop, table, highest);
        case 15: return encode<15>(cursor, p, stop, table, highest);
        case 16: return encode<16>(cursor, p, stop, table, highest);
        case 17: return encode<17>(cursor, p, stop, table, highest);
        default: return encode<18>(cursor, p, stop, table, highest);
    }
}

}  // namespace zrk::lzw_loops
