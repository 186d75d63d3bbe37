// The LZW decoder (module zilz) as a resumable state machine: one record
// holds everything the call works with, the mode says which step comes
// next, and the one way out stores the state back. Most codes go through
// the fast path (lzw_fast.cpp); the steps here are the careful path for
// everything else: clear codes, strings that meet the limit or the end of a
// buffer, corrupt codes, the ends of parts, and runs whose dictionary has no
// string records. They write strings without a stack: the prefix links are
// reversed on the way back to a string's first byte and restored on the way
// forward while its bytes are written.
#include "lzw/lzw_decoder.hpp"

#include "lzw/lzw_run.hpp"

namespace zrk {

namespace lzw_detail {

namespace {

inline bool is_single_byte(std::uint16_t code) {
    return code >= lzw_first_byte_code && code <= lzw_last_byte_code;
}

inline bool width_mark(const lzw_table& table, std::uint16_t code) {
    return (table.width_marks[code >> 3] >> (code & 7)) & 1u;
}

void take_dictionary(Run& run) {
    run.table = run.state.dictionary.get();
    run.out.keep_history_in(run.table);
    run.entries = run.table->entries;
    run.last = run.table->last_code;
    run.width = run.table->code_width;
    run.highest = static_cast<std::uint16_t>(run.table->highest_code);
}

// The string records say where strings were written in this target; a
// target that is not as the last call left it makes them worthless.
void check_history(Run& run) {
    lzw_table& table = *run.table;
    if (table.strings == nullptr) return;
    if (table.history_target == &run.target && table.history_count == run.target.count &&
        table.history_index == run.target.index) {
        return;
    }
    lzw_forget_history(table, run.target.count);
}

Mode fail(Run& run, Status status) {
    run.status = status;
    return Mode::failed;
}

// A write that did not go in: the run pauses in `state`, or fails.
Mode stopped(Run& run, Put put, std::uint16_t state) {
    if (put == Put::failed) return fail(run, Status::cannot_write);
    run.pause_state = state;
    return Mode::paused;
}

Mode begin(Run& run) {
    // A run that has gone past its start always holds its dictionary.
    if (run.state.state != lzw_state_start && run.state.dictionary == nullptr) {
        return fail(run, Status::cannot_read);
    }
    if (run.state.dictionary != nullptr) {
        take_dictionary(run);
        check_history(run);
    }
    // The run is at work (state 0) until an exit records where it stopped.
    const std::uint16_t resume_from = run.state.state;
    run.state.state = lzw_state_start;
    switch (resume_from) {
    case lzw_state_start: return Mode::start;
    case lzw_state_last_byte: return Mode::last_byte_at_once;
    case lzw_state_after_clear: return Mode::write_after_clear;
    case lzw_state_inner_byte: return Mode::write_string;
    case lzw_state_first_byte: return Mode::first_byte_again;
    case lzw_state_next_part: return Mode::next_part;
    default: return fail(run, Status::cannot_read);
    }
}

Mode start(Run& run) {
    std::uint16_t selector = 0;
    if (buffered_file_read_bits(run.source, 8, selector) != Status::ok) {
        return fail(run, Status::cannot_read);
    }
    // A state is made for one file; one that still holds a dictionary gets a fresh one.
    run.out.keep_history_in(nullptr);
    lzw_table_destroy(run.state.dictionary);
    run.table = nullptr;
    run.state.dictionary = lzw_table_create(static_cast<std::uint8_t>(selector));
    if (run.state.dictionary == nullptr) {
        const bool known = lzw_highest_code(static_cast<std::uint8_t>(selector)) != 0;
        return fail(run, known ? Status::no_memory : Status::cannot_read);
    }
    take_dictionary(run);
    check_history(run);

    if (buffered_file_read_bits(run.source, run.width, run.previous) != Status::ok ||
        !is_single_byte(run.previous)) {
        return fail(run, Status::cannot_read);
    }
    if (run.out.put_unchecked(lzw_byte(run.entries[run.previous])) != Put::done) {
        return fail(run, Status::cannot_write);
    }
    return Mode::read_code;
}

Mode next_part(Run& run) {
    // The fresh stream of the next part goes on with the bits the last one left.
    buffered_file_set_reader_state(run.source, ReaderState{run.state.saved_high, run.state.saved_low,
                                                           run.state.saved_accumulator});
    run.previous = run.state.previous_code;
    return run.state.after_clear != 0 ? Mode::read_after_clear : Mode::read_code;
}

Mode read_code(Run& run) {
    if (lzw_fast_ready(run)) {
        run.out.store();
        const bool have = lzw_fast_codes(run);
        run.out.load();
        if (have) return Mode::have_code;
    }
    if (buffered_file_read_bits(run.source, run.width, run.code) != Status::ok) {
        return Mode::part_ended;
    }
    return Mode::have_code;
}

// Walks back to the string's first byte, turning each link to point forward.
void reverse_links(Run& run) {
    std::uint32_t* entries = run.entries;
    std::uint16_t code = run.code;
    std::uint16_t back = lzw_link(lzw_relink(*run.table, code, 0));
    while (back != 0) {
        const std::uint16_t further = lzw_link(lzw_relink(*run.table, back, code));
        code = back;
        back = further;
    }
    const std::uint32_t entry = entries[code];
    run.first_byte = lzw_byte(entry);
    run.current_byte = run.first_byte;
    run.next_link = lzw_link(entry);
    entries[code] = entry & 0xFFFF0000u;
    run.code = code;
}

Mode have_code(Run& run) {
    if (run.code == lzw_clear_code) {
        lzw_table_reset(*run.table);
        run.last = run.table->last_code;
        run.width = run.table->code_width;
        return Mode::read_after_clear;
    }
    // Only codes the dictionary holds, or the one it is about to assign.
    const std::uint32_t next = run.last + 1u;
    if (run.code == 0 || run.code > next || (run.code == next && next >= run.highest)) {
        return fail(run, Status::cannot_read);
    }
    if (run.code > run.last) {
        run.pending = run.code;
        run.code = run.previous;
    } else {
        run.pending = 0;
    }
    reverse_links(run);
    return Mode::write_string;
}

Mode read_after_clear(Run& run) {
    if (buffered_file_read_bits(run.source, run.width, run.previous) != Status::ok) {
        run.after_clear = 1;
        return Mode::part_ended;
    }
    if (!is_single_byte(run.previous)) return fail(run, Status::cannot_read);
    run.current_byte = lzw_byte(run.entries[run.previous]);
    return Mode::write_after_clear;
}

Mode write_after_clear(Run& run) {
    const Put put = run.out.put(run.current_byte);
    if (put != Put::done) return stopped(run, put, lzw_state_after_clear);
    return Mode::read_code;
}

// Writes each byte before the last, putting each link back.
Mode write_string(Run& run) {
    std::uint32_t* entries = run.entries;
    while (run.next_link != 0) {
        const Put put = run.out.put(run.current_byte);
        if (put != Put::done) return stopped(run, put, lzw_state_inner_byte);
        const std::uint16_t before = run.code;
        run.code = run.next_link;
        const std::uint32_t entry = entries[run.code];
        run.current_byte = lzw_byte(entry);
        run.next_link = lzw_link(entry);
        entries[run.code] = (entry & 0xFFFF0000u) | before;
    }
    return Mode::last_byte;
}

Mode last_byte(Run& run, bool at_once) {
    const Put put = at_once ? run.out.put_unchecked(run.current_byte) : run.out.put(run.current_byte);
    if (put != Put::done) return stopped(run, put, lzw_state_last_byte);
    return run.pending != 0 ? Mode::first_byte_again : Mode::assign;
}

Mode first_byte_again(Run& run) {
    const Put put = run.out.put(run.first_byte);
    if (put != Put::done) return stopped(run, put, lzw_state_first_byte);
    run.code = run.pending;
    return Mode::assign;
}

Mode assign(Run& run) {
    if (static_cast<std::uint16_t>(run.last + 1) < run.highest) {
        run.last += 1;
        run.entries[run.last] = lzw_entry(run.previous, run.first_byte);
        if (width_mark(*run.table, run.last)) run.width += 1;
        if (lzw_string* strings = run.table->strings; strings != nullptr) {
            const lzw_string& prefix = strings[run.previous];
            strings[run.last] = lzw_string{lzw_nowhere, static_cast<std::uint16_t>(prefix.length + 1),
                                           prefix.first, 0};
        }
    }
    run.previous = run.code;
    return Mode::read_code;
}

// --- The exits: each writes the state back ---

void store_table(Run& run) {
    if (run.table == nullptr) return;
    run.table->last_code = run.last;
    run.table->code_width = run.width;
    run.table->history_target = &run.target;
    run.table->history_count = run.target.count;
    run.table->history_index = run.target.index;
}

Mode paused(Run& run, std::uint32_t& limit) {
    lzw_decoder_state& state = run.state;
    state.state = run.pause_state;
    state.previous_code = run.previous;
    state.current_code = run.code;
    state.next_link = run.next_link;
    state.pending_code = run.pending;
    state.first_byte = run.first_byte;
    state.current_byte = run.current_byte;
    state.after_clear = 0;
    limit = run.out.store();
    store_table(run);
    return Mode::done;
}

Mode part_ended(Run& run, std::uint32_t& limit) {
    // Only the end of the file ends a part; a read error leaves the file
    // short, and a short file reported as expanded would be lost data.
    if (run.source.read_failed) return fail(run, Status::cannot_read);
    lzw_decoder_state& state = run.state;
    const ReaderState reader = buffered_file_reader_state(run.source);
    state.saved_high = reader.high;
    state.saved_low = reader.low;
    state.saved_accumulator = reader.accumulator;
    state.previous_code = run.previous;
    state.pending_code = 0;
    state.after_clear = run.after_clear;
    state.state = lzw_state_next_part;
    limit = run.out.store();
    store_table(run);
    return Mode::done;
}

Mode failed(Run& run) {
    run.out.store();
    store_table(run);
    return Mode::done;
}

}  // namespace

Run::Run(buffered_file& source_stream, buffered_file& target_stream, lzw_decoder_state& decoder,
         std::uint32_t limit)
    : source(source_stream), target(target_stream), state(decoder), out(target_stream, limit),
      code(decoder.current_code), previous(decoder.previous_code), pending(decoder.pending_code),
      next_link(decoder.next_link), first_byte(decoder.first_byte),
      current_byte(decoder.current_byte) {}

}  // namespace lzw_detail

Status lzw_decode(buffered_file& source, buffered_file& target, lzw_decoder_state& state,
                  std::uint32_t& limit) {
    using namespace lzw_detail;
    Run run(source, target, state, limit);
    for (;;) {
        switch (run.mode) {
        case Mode::begin: run.mode = begin(run); break;
        case Mode::start: run.mode = start(run); break;
        case Mode::next_part: run.mode = next_part(run); break;
        case Mode::read_code: run.mode = read_code(run); break;
        case Mode::have_code: run.mode = have_code(run); break;
        case Mode::read_after_clear: run.mode = read_after_clear(run); break;
        case Mode::write_after_clear: run.mode = write_after_clear(run); break;
        case Mode::write_string: run.mode = write_string(run); break;
        case Mode::last_byte: run.mode = last_byte(run, false); break;
        case Mode::last_byte_at_once: run.mode = last_byte(run, true); break;
        case Mode::first_byte_again: run.mode = first_byte_again(run); break;
        case Mode::assign: run.mode = assign(run); break;
        case Mode::paused: run.mode = paused(run, limit); break;
        case Mode::part_ended: run.mode = part_ended(run, limit); break;
        case Mode::failed: run.mode = failed(run); break;
        case Mode::done: return run.status;
        }
    }
}

}  // namespace zrk
