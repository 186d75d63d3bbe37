// The encoder's dictionary table (see lzw_encoder_table.hpp).
#include "lzw/lzw_encoder_table.hpp"

#include <cstdlib>
#include <cstring>

namespace zrk {


bool LzwEncoderTable::allocate(unsigned code_bits) {
    code_bits_ = code_bits;
    layout_ = LzwSlotLayout{lzw_slot_bits_for(code_bits)};
    // Zeroed memory fresh from the system: pages that the input never
    // reaches are never touched, which small files notice.
    keys_.reset(static_cast<std::uint32_t*>(std::calloc(layout_.count(), sizeof(std::uint32_t))));
    codes_.reset(static_cast<std::uint16_t*>(std::calloc(layout_.count(), sizeof(std::uint16_t))));
    notes_.reset(static_cast<std::uint16_t*>(std::malloc((std::size_t{1} << code_bits) * sizeof(std::uint16_t))));
    if (keys_ == nullptr || codes_ == nullptr || notes_ == nullptr) return false;
    stamp_ = 0;
    start_generation();
    return true;
}

void LzwEncoderTable::start_generation() {
    // Stamp 0 marks a slot never used; when the stamps run out the table is
    // wiped.
    generation_ += 1;
    stamp_ += layout_.stamp_unit();
    if (stamp_ == 0) {
        std::memset(keys_.get(), 0, sizeof(std::uint32_t) * layout_.count());
        stamp_ = layout_.stamp_unit();
    }
    for (unsigned b = 0; b < 256; ++b) {
        bytes_[b] = {layout_.key(stamp_, 0, static_cast<std::uint8_t>(b)), lzw_table_detail::scatter[b]};
    }
}

}  // namespace zrk
