// The per-file machinery of the copy engine (module szicp): the copy_state of
// one file copy, opening and closing source and target in each copy mode, the
// transfer loop with its progress and poll calls, and the token substitution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "copy/callbacks.hpp"
#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk {

// Transfer buffer sizes: the first one tried, and the smallest one accepted.
constexpr std::uint16_t copy_buffer_largest = 49152;
constexpr std::uint16_t copy_buffer_smallest = 384;
// Longest token text before its closing percent sign (the opening one counted),
// and the size of the buffer that expand writes its replacement into.
constexpr std::size_t substitution_token_limit = 1024;
constexpr std::uint16_t substitution_output_size = 1024;
// The largest 32-bit value: no byte limit.
constexpr std::uint32_t copy_no_limit = 0xFFFFFFFFu;

// Work area of the substitute mode; lives across the pieces of one file.
struct substitution_area {
    std::uint32_t context1 = 0;
    std::uint32_t context2 = 0;
    ExpandCallback expand = nullptr;
    char pending_text[substitution_token_limit + 1] = {};  // a token open at the end of a piece
    std::uint16_t pending = 0;                              // 1 while such a token is open
};

// One end of a copy: a plain file (plain and substitute modes) or a buffered
// stream (expand mode). At most one of the two is open.
struct CopyEnd {
    std::unique_ptr<platform::File> file;
    BufferedFile stream;
    bool is_open() const { return file != nullptr || stream != nullptr; }
};

// The work area a copy_state owns: the transfer buffer, the decoder state or
// the substitution area, by the mode. Comes from work_memory(), so that tests
// can make memory short.
class WorkArea {
public:
    WorkArea() = default;
    ~WorkArea() { reset(); }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    bool allocate_buffer(std::size_t bytes);
    template <class Record>
    bool allocate_record();
    void reset();

    bool empty() const { return block_ == nullptr; }
    std::uint8_t* buffer() const { return static_cast<std::uint8_t*>(block_); }
    template <class Record>
    Record* record() const {
        return static_cast<Record*>(block_);
    }

private:
    void* block_ = nullptr;
    std::size_t bytes_ = 0;
    void (*destroy_)(void*) = nullptr;  // runs the record's destructor
};

// Everything one file copy needs; set up at the start of a copy, released on
// every way out.
struct copy_state {
    CopyEnd source;
    CopyEnd target;
    WorkArea work_area;
    std::uint32_t reported = 0;  // bytes reported to progress since the target was opened
    std::uint16_t append = 0;
    std::uint16_t compress = 0;
    std::uint16_t expand = 0;
    std::uint16_t substitute = 0;
    std::uint16_t buffer_size = 0;
    // Set by transfer_data when a step found the end of the source.
    bool source_ended = false;
    // The sizes the sources had when they were opened, added up over the
    // pieces (known: every piece could tell), and the target's size after
    // its open (not 0 when appending): what a whole copy leaves in the target.
    std::uint64_t source_bytes = 0;
    bool source_sizes_known = true;
    std::uint64_t target_start = 0;

    copy_state() = default;
    copy_state(const copy_state&) = delete;
    copy_state& operator=(const copy_state&) = delete;
    ~copy_state();
};

Status setup_copy_state(copy_state& state, std::uint16_t append, std::uint16_t compress,
                        std::uint16_t expand, std::uint16_t substitute, std::uint32_t context1,
                        std::uint32_t context2, ExpandCallback expand_callback);
void release_copy_state(copy_state& state);

Status open_source(copy_state& state, const std::string& path);
Status open_target(copy_state& state, const std::string& path);
Status close_source(copy_state& state);
Status close_target(copy_state& state, std::uint16_t final);
Status make_writable(copy_state& state, const std::string& source_path,
                     const std::string& target_path);
Status stamp_target(copy_state& state, const std::string& source_path,
                    const std::string& target_path);

Status transfer_data(copy_state& state, std::uint32_t limit, ProgressCallback progress,
                     PollCallback poll, void* context);

// Moves up to `count` bytes; `count` becomes the number moved (less at the end).
Status copy_chunk(platform::File& source, platform::File& target, std::uint8_t* buffer,
                  std::uint32_t& count);
// Copies the rest of the source with %TOKEN%s replaced; `count` becomes the
// number of source bytes consumed.
Status substitute_copy(platform::File& source, platform::File& target, substitution_area& area,
                       std::uint32_t& count);

// stamp_target's table from the machine's errno to a status.
Status stamp_status(platform::Errno error);

}  // namespace zrk
