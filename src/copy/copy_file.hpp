// The one way the system copies a file: from the distribution disks (label
// checks, prompts, pieces over several disks, expansion) or between local
// paths; the other way round as pieces onto labelled disks; and moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "copy/callbacks.hpp"
#include "system/status.hpp"

namespace zrk {

// The inputs of one copy, in their order.
struct CopyRequest {
    std::string source_path;  // its piece digit is rewritten in place
    std::string target_path;  // likewise when writing pieces
    std::uint16_t append = 0;
    std::uint16_t compressed = 0;
    std::uint16_t split = 0;
    std::uint16_t substitute = 0;
    std::uint32_t disk_number = 0;  // 0: no disk handling
    std::uint32_t piece_count = 0;
    // split_copy: bytes left free on each target disk. assemble_copy: the
    // free space its writes never break into (0: none), with status 21.
    std::uint32_t reserve = 0;
    std::string label_text;
    std::string product_name;
    DiskPromptCallback prompt = nullptr;
    ProgressCallback progress = nullptr;
    PollCallback poll = nullptr;
    void* context = nullptr;
    std::uint32_t expand_context1 = 0;
    std::uint32_t expand_context2 = 0;
    ExpandCallback expand = nullptr;
    const std::uint32_t* piece_sizes = nullptr;  // indexed by piece number from 0
    std::size_t piece_sizes_count = 0;           // entries piece_sizes holds
};

// split 0: one target from the file or its pieces on consecutive disks.
// split 1: the source as piece_count pieces onto labelled disks; refused with
// failed (29), before anything is opened, for compression, for several pieces
// without disks (disk_number 0) and for a piece_sizes table shorter than the
// pieces. A source that does not fit into the pieces is cannot_write (21).
Status copy_file(CopyRequest& request);

// Rename, else clear the target and rename again, else copy and delete the
// source (a whole copy is a done move even when the source stays behind; only
// the cross-drive fallback reports a deletion that fails).
Status move_file(const std::string& from, const std::string& to, std::uint16_t compressed,
                 std::uint32_t size, ProgressCallback progress, PollCallback poll,
                 void* context);

}  // namespace zrk
