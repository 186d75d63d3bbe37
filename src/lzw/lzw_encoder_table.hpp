// The encoder's dictionary: which (string, byte) pairs have a code, in an
// open-addressed table with linear probing, sized by the code width with
// many more slots than codes, so that a lookup seldom meets another pair.
//
// A string is named by the slot that holds it: the ids 0 to mask are slots,
// the single bytes have 256 distinct ids above mask, spread so that the
// pairs that start with them spread over the table. A slot holds a 32-bit
// key, from the top the generation stamp, the string's last byte and the id
// of the string without its last byte, and beside it, in a second array, the
// string's code. Probes read keys only.
//
// The slot of (string, byte) is reached from the string's id with a
// multiply by three, an add and a mask, not from anything stored in the
// slot: while a match goes on, each lookup's address is ready a few cycles
// after the previous one, without waiting for its load.
//
// Slots of an earlier generation count as free, so starting afresh after a
// clear code takes a new stamp instead of clearing the table, which is wiped
// only when the stamps run out. The codes the encoder sends do not depend on
// where a pair sits, so none of this changes the output.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zrk {

// Slots per code: few slots in use keep probes rare (a probe is a
// mispredicted branch); at the larger widths the cache misses of a larger
// table cost more than the probes. 16 bits: 1.5 MB. At the small widths
// the loop that does not branch waits for every lookup, and a table near
// the first-level cache's size does best.
constexpr unsigned lzw_slot_bits_for(unsigned code_bits) {
    if (code_bits <= 10) return code_bits + 2;
    if (code_bits == 11) return code_bits + 3;
    return code_bits + (code_bits <= 12 ? 4 : code_bits <= 14 ? 3 : 2);
}

namespace lzw_table_detail {
constexpr std::array<std::uint32_t, 256> make_scatter() {
    std::array<std::uint32_t, 256> values{};
    std::uint64_t x = 0;
    for (auto& v : values) {  // splitmix64
        x += 0x9E3779B97F4A7C15u;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        v = static_cast<std::uint32_t>(z ^ (z >> 31));
    }
    return values;
}
// A random number per byte, so that the children of one string spread over
// the table.
inline constexpr std::array<std::uint32_t, 256> scatter = make_scatter();
}  // namespace lzw_table_detail

// Where things stand in a table of 2^slot_bits slots. The table and the
// loops share these numbers; the loops take them as constants.
struct LzwSlotLayout {
    unsigned slot_bits;

    constexpr std::uint32_t count() const { return std::uint32_t{1} << slot_bits; }
    constexpr std::uint32_t mask() const { return count() - 1; }
    // An odd factor maps the bytes to distinct numbers below the table size.
    constexpr std::uint32_t single(std::uint8_t byte) const { return count() | ((byte * 0x9E3779B1u) & mask()); }
    // Ids stay below 2 * count; the byte stands above them, the stamp above it.
    constexpr std::uint32_t stamp_unit() const { return std::uint32_t{1} << (slot_bits + 9); }
    constexpr std::uint32_t key(std::uint32_t stamp, std::uint32_t string, std::uint8_t byte) const {
        return stamp | std::uint32_t{byte} << (slot_bits + 1) | string;
    }
    // The slot where the pair (string, byte) is looked for first; `scatter`
    // is the byte's scatter number. Multiplying by an odd number keeps the
    // map from ids to slots one to one for each byte, so a run of one byte
    // walks a long cycle of slots instead of settling on one.
    constexpr std::uint32_t home(std::uint32_t string, std::uint32_t scatter) const {
        return (string * 3 + scatter) & mask();
    }
    // Keys of one generation differ only below the stamp: the slot holds a
    // pair of the current generation other than `key` when the two differ
    // by a number from 1 to stamp_unit - 1. One comparison.
    constexpr bool holds_other(std::uint32_t held, std::uint32_t key) const {
        return (held ^ key) - 1 < stamp_unit() - 1;
    }
};

class LzwEncoderTable {
public:
    // What the loop looks up for each input byte: the key's part that
    // stands for the byte, with the current stamp, and its scatter number.
    struct ByteEntry {
        std::uint32_t key;
        std::uint32_t scatter;
    };

    // Room for the dictionary of codes up to `code_bits` wide; false when
    // the memory cannot be had.
    bool allocate(unsigned code_bits);
    // Every pair is gone.
    void start_generation();

    unsigned code_bits() const { return code_bits_; }
    LzwSlotLayout layout() const { return layout_; }
    // layout().count() slots: their keys, and the codes of their strings.
    std::uint32_t* keys() const { return keys_.get(); }
    std::uint16_t* codes() const { return codes_.get(); }
    // Changes with the stamp.
    const ByteEntry* bytes() const { return bytes_.data(); }
    // Counts the generations started.
    std::uint32_t generation() const { return generation_; }
    // Room for a code at every number below 2^code_bits: the loop that
    // does not branch notes its codes there before they go out.
    std::uint16_t* notes() const { return notes_.get(); }

private:
    unsigned code_bits_ = 0;
    LzwSlotLayout layout_{0};
    std::array<ByteEntry, 256> bytes_{};
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint32_t[], Free> keys_;
    std::unique_ptr<std::uint16_t[], Free> codes_;
    std::unique_ptr<std::uint16_t[], Free> notes_;
    std::uint32_t stamp_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace zrk
