// The caller's hooks into a copy: progress, the poll that may stop it, the
// disk prompt and the token expansion. Kept apart from copy_file.hpp so that
// the disk and per-file machinery below the copy request need not include it.
#pragma once

#include <cstdint>
#include <string>

#include "system/status.hpp"

namespace zrk {

// Callbacks take the caller's opaque context first.
using ProgressCallback = void (*)(void* context, std::uint32_t bytes);
using PollCallback = Status (*)(void* context);
// drive_root is media_root itself and may be changed; set stop non-zero to
// stop waiting for the disk.
using DiskPromptCallback = void (*)(void* context, std::string& drive_root,
                                    const char* product_name, std::uint32_t disk_number,
                                    const char* platform_name, std::uint16_t& stop,
                                    std::uint16_t retry);
// expand(context1, context2, token, output, 1024, 0, 0, 0, "", ""): writes
// the replacement of a %TOKEN% into output as a NUL-terminated text.
using ExpandCallback = Status (*)(std::uint32_t context1, std::uint32_t context2,
                                  const char* token, char* output, std::uint16_t output_size,
                                  std::uint32_t zero1, std::uint32_t zero2, std::uint32_t zero3,
                                  const char* empty1, const char* empty2);

}  // namespace zrk
