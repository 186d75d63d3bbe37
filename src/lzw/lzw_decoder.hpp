// The LZW decoder (modules zidt and zilz): the dictionary, and a resumable
// expansion of a code stream that pauses at an output limit or when the
// current part of the compressed file ends, and goes on from its state.
#pragma once

#include <cstdint>
#include <memory>

#include "lzw/buffered_file.hpp"
#include "system/status.hpp"

namespace zrk {

class WorkMemory;

// Code values of the stream.
constexpr std::uint16_t lzw_clear_code = 1;
constexpr std::uint16_t lzw_first_byte_code = 2;    // byte b is code b + 2
constexpr std::uint16_t lzw_last_byte_code = 257;
constexpr std::uint16_t lzw_first_string_code = 258;
constexpr std::uint16_t lzw_start_width = 9;
constexpr std::uint8_t lzw_largest_selector = 18;
constexpr std::uint8_t lzw_default_selector = 13;

// Highest code M of a selector: 511 for 0 to 9, 2^S - 1 for 10 to 16, 65535
// for 17 and 18; 0 for the selectors 19 to 255, which have none.
std::uint32_t lzw_highest_code(std::uint8_t selector);

// What the fast path knows of a code's string besides its entry: its length,
// its first byte, and the target count at which it was last written whole
// (lzw_nowhere when that is not known).
struct lzw_string {
    std::uint32_t at;
    std::uint16_t length;
    std::uint8_t first;
    std::uint8_t unused;
};
constexpr std::uint32_t lzw_nowhere = 0xFFFFFFFFu;
constexpr std::uint32_t lzw_window_bytes = 1u << 20;
// Block copies out of the window may read this far past its end.
constexpr std::uint32_t lzw_window_slack = 16;

// Entry c describes code c: the prefix link in its low 16 bits (0 for a
// single byte), the string's last byte in its high 16 bits.
struct lzw_table {
    std::uint32_t* entries = nullptr;  // highest_code + 1 of them
    std::uint32_t highest_code = 0;    // M
    std::uint16_t last_code = 0;       // assigned most recently; 257 after a reset
    std::uint16_t code_width = 0;      // bits of the next code; 9 after a reset
    std::uint8_t* width_marks = nullptr;  // 65536 bits: assigning c widens the codes after it
    WorkMemory* memory = nullptr;      // where the blocks came from
    // One per entry, taken with the table when there is memory for it; none:
    // every code takes the careful path.
    lzw_string* strings = nullptr;
    // The target as the last call left it: a call that finds it otherwise
    // forgets where strings were written.
    const buffered_file* history_target = nullptr;
    std::uint32_t history_count = 0;
    std::uint16_t history_index = 0;
    std::uint32_t history_start = 0;  // earlier counts are not in the history
    // The output before the target's buffer, so that old strings can still
    // be copied: byte n of the output at window[n % lzw_window_bytes] for
    // the counts from window_from to window_end. None when there was no
    // memory for it.
    std::uint8_t* window = nullptr;
    std::uint32_t window_from = 0;
    std::uint32_t window_end = 0;

    lzw_table() = default;
    lzw_table(const lzw_table&) = delete;
    lzw_table& operator=(const lzw_table&) = delete;
    ~lzw_table();
};

struct lzw_table_deleter {
    void operator()(lzw_table* table) const;
};
using LzwTable = std::unique_ptr<lzw_table, lzw_table_deleter>;

constexpr std::size_t lzw_width_mark_bytes = 8192;

inline std::uint16_t lzw_link(std::uint32_t entry) { return static_cast<std::uint16_t>(entry); }
inline std::uint8_t lzw_byte(std::uint32_t entry) { return static_cast<std::uint8_t>(entry >> 16); }
inline std::uint32_t lzw_entry(std::uint16_t link, std::uint8_t byte) {
    return (static_cast<std::uint32_t>(byte) << 16) | link;
}

// A reset dictionary for the selector; none for the selectors 19 to 255 or
// when there is no memory. The string records are left out when only they
// cannot be had.
LzwTable lzw_table_create(std::uint8_t selector);
void lzw_table_reset(lzw_table& dictionary);
// Releases the dictionary; it becomes none (none already: nothing happens).
void lzw_table_destroy(LzwTable& dictionary);
// No string is known to be anywhere in the output any more; the history
// begins again at the target count `count`.
void lzw_forget_history(lzw_table& dictionary, std::uint32_t count);
// The target's full buffer, about to be written, joins the window; `count`
// is the count of its first byte.
void lzw_keep_in_window(lzw_table& dictionary, const std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t count);
// The entry of `code` as it was; its link becomes `link`, its byte stays.
inline std::uint32_t lzw_relink(lzw_table& dictionary, std::uint16_t code, std::uint16_t link) {
    const std::uint32_t entry = dictionary.entries[code];
    dictionary.entries[code] = (entry & 0xFFFF0000u) | link;
    return entry;
}

// Where a run stands between calls.
enum lzw_run_state : std::uint16_t {
    lzw_state_start = 0,        // nothing read yet (or working)
    lzw_state_last_byte = 1,    // paused before the last byte of a string
    lzw_state_after_clear = 2,  // paused before the byte of the code after a clear code
    lzw_state_inner_byte = 3,   // paused before a byte of a string other than its last
    lzw_state_first_byte = 4,   // paused before the repeated first byte
    lzw_state_next_part = 5,    // the source part is used up
};

// Everything a run needs to go on. Create it with no dictionary and state 0
// before the first call; it releases its dictionary when it goes.
struct lzw_decoder_state {
    LzwTable dictionary;
    std::int16_t saved_high = 31;
    std::int16_t saved_low = 31;
    std::uint32_t saved_accumulator = 0;
    std::uint16_t previous_code = 0;
    std::uint16_t current_code = 0;
    std::uint16_t next_link = 0;
    std::uint16_t pending_code = 0;
    std::uint16_t state = lzw_state_start;
    std::uint8_t first_byte = 0;
    std::uint8_t current_byte = 0;
    // In state 5: 1 when the part ended right after a clear code, so that the
    // next part's first code is read as the code after a clear code.
    std::uint16_t after_clear = 0;
};

// Expands codes of the source part into the target until the part is used up
// (state 5) or the target's count reaches `limit` (states 1 to 4); both give
// ok, and `limit` then holds the target's count. cannot_read: no selector or
// first code, a selector of 19 or more, or a corrupt code stream; no_memory:
// no dictionary; cannot_write: the target took fewer bytes than offered.
Status lzw_decode(buffered_file& source, buffered_file& target, lzw_decoder_state& state,
                  std::uint32_t& limit);

}  // namespace zrk
