// The decoder's dictionary (module zidt): one entry per code, made once the
// selector is known, reset at the start and at every clear code.
#include <cstring>
#include <new>

#include "lzw/lzw_decoder.hpp"
#include "lzw/work_memory.hpp"

namespace zrk {

std::uint32_t lzw_highest_code(std::uint8_t selector) {
    if (selector <= 9) return 511;
    if (selector <= 16) return (std::uint32_t{1} << selector) - 1;
    if (selector <= lzw_largest_selector) return 65535;
    return 0;
}

lzw_table::~lzw_table() {
    if (entries != nullptr) memory->release(entries, (highest_code + 1) * sizeof(std::uint32_t));
    if (width_marks != nullptr) memory->release(width_marks, lzw_width_mark_bytes);
    if (strings != nullptr) memory->release(strings, (highest_code + 1) * sizeof(lzw_string));
    if (window != nullptr) memory->release(window, lzw_window_bytes + lzw_window_slack);
}

void lzw_table_deleter::operator()(lzw_table* table) const {
    WorkMemory* memory = table->memory;
    table->~lzw_table();
    memory->release(table, sizeof(lzw_table));
}

LzwTable lzw_table_create(std::uint8_t selector) {
    const std::uint32_t highest = lzw_highest_code(selector);
    if (highest == 0) return nullptr;

    WorkMemory& memory = work_memory();
    void* record = memory.allocate(sizeof(lzw_table));
    if (record == nullptr) return nullptr;
    LzwTable table(new (record) lzw_table);
    table->memory = &memory;
    table->highest_code = highest;

    const std::size_t entry_bytes = (highest + 1) * sizeof(std::uint32_t);
    table->entries = static_cast<std::uint32_t*>(memory.allocate(entry_bytes));
    if (table->entries == nullptr) return nullptr;
    // Codes above the last assigned one are never read; zeros keep a fresh
    // dictionary the same from run to run all the same.
    std::memset(table->entries, 0, entry_bytes);

    table->width_marks = static_cast<std::uint8_t*>(memory.allocate(lzw_width_mark_bytes));
    if (table->width_marks == nullptr) return nullptr;
    std::memset(table->width_marks, 0, lzw_width_mark_bytes);

    // Only the fast path needs these; without them the run takes the
    // careful path all the way instead of failing.
    table->strings = static_cast<lzw_string*>(memory.allocate((highest + 1) * sizeof(lzw_string)));
    if (table->strings != nullptr) {
        for (std::uint32_t c = 0; c <= highest; ++c) table->strings[c] = lzw_string{lzw_nowhere, 1, 0, 0};
        table->window = static_cast<std::uint8_t*>(memory.allocate(lzw_window_bytes + lzw_window_slack));
        // Never-written bytes are never copied out, but block copies read a
        // little past a string: let them read zeros.
        if (table->window != nullptr) std::memset(table->window, 0, lzw_window_bytes + lzw_window_slack);
    }

    lzw_table_reset(*table);
    return table;
}

void lzw_table_reset(lzw_table& dictionary) {
    for (std::uint32_t c = lzw_first_byte_code; c <= lzw_last_byte_code; ++c) {
        dictionary.entries[c] = lzw_entry(0, static_cast<std::uint8_t>(c - lzw_first_byte_code));
    }
    // Assigning 2^k - 1 makes the codes after it one bit wider.
    for (unsigned k = 9; k <= 15; ++k) {
        const std::uint32_t code = (std::uint32_t{1} << k) - 1;
        dictionary.width_marks[code >> 3] |= static_cast<std::uint8_t>(1u << (code & 7));
    }
    dictionary.last_code = lzw_last_byte_code;
    dictionary.code_width = lzw_start_width;
    if (dictionary.strings != nullptr) {
        for (std::uint32_t c = lzw_first_byte_code; c <= lzw_last_byte_code; ++c) {
            dictionary.strings[c] =
                lzw_string{lzw_nowhere, 1, static_cast<std::uint8_t>(c - lzw_first_byte_code), 0};
        }
    }
}

void lzw_forget_history(lzw_table& dictionary, std::uint32_t count) {
    if (dictionary.strings != nullptr) {
        for (std::uint32_t c = 0; c <= dictionary.highest_code; ++c) dictionary.strings[c].at = lzw_nowhere;
    }
    dictionary.history_start = count;
    dictionary.window_from = count;
    dictionary.window_end = count;
}

void lzw_keep_in_window(lzw_table& dictionary, const std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t count) {
    if (dictionary.window == nullptr) return;
    if (count != dictionary.window_end) dictionary.window_from = count;  // a gap: start afresh
    // Bytes from before the history began are not known to be ours.
    if (dictionary.window_from < dictionary.history_start) dictionary.window_from = dictionary.history_start;
    const std::uint32_t at = count % lzw_window_bytes;
    const std::uint32_t first = size < lzw_window_bytes - at ? size : lzw_window_bytes - at;
    std::memcpy(dictionary.window + at, buffer, first);
    std::memcpy(dictionary.window, buffer + first, size - first);
    dictionary.window_end = count + size;
    if (dictionary.window_end - dictionary.window_from > lzw_window_bytes) {
        dictionary.window_from = dictionary.window_end - lzw_window_bytes;
    }
}

void lzw_table_destroy(LzwTable& dictionary) { dictionary.reset(); }

}  // namespace zrk
