// The encoder's dictionary table (see lzw_encoder_table.hpp).
#include "lzw/lzw_encoder_table.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zrk {

namespace {
// Slots per code: few slots in use keep probes rare (a probe is a
// mispredicted branch); at 15 and 16 bits the cache misses of a larger table
// cost more than the probes.
unsigned slot_bits_for(unsigned code_bits) { return code_bits + (code_bits <= 12 ? 3 : code_bits <= 14 ? 2 : 1); }
}  // namespace

bool LzwEncoderTable::allocate(unsigned code_bits) {
    layout_ = LzwSlotLayout{slot_bits_for(code_bits)};
    // Zeroed memory fresh from the system: pages that the input never
    // reaches are never touched, which small files notice.
    slots_.reset(static_cast<std::uint64_t*>(std::calloc(std::size_t{layout_.count()} + 1, sizeof(std::uint64_t))));
    if (slots_ == nullptr) return false;
    stamp_ = 0;
    start_generation();
    return true;
}

void LzwEncoderTable::start_generation() {
    // Stamp 0 marks a slot never used; when the stamps run out the table is
    // wiped.
    stamp_ += layout_.stamp_unit();
    if (stamp_ == 0) {
        std::memset(static_cast<void*>(slots_.get()), 0, sizeof(std::uint64_t) * layout_.count());
        stamp_ = layout_.stamp_unit();
    }
    for (unsigned b = 0; b < 256; ++b) {
        bytes_[b] = {layout_.key(stamp_, 0, static_cast<std::uint8_t>(b)), lzw_table_detail::scatter[b]};
    }
}

}  // namespace zrk
