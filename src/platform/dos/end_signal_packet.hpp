// The end signal's packet: "POST <name> <wparam> <lparam>", answered with
// "OK" or "ERR <why>". The same on every host; the transport is the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace zrk::platform::dos {

using platform::PostRequest;

// Longest packet either side reads; anything longer is refused whole.
constexpr std::size_t max_packet_size = 512;
// A registered message's name: 1 to 255 printable ASCII characters, no space.
constexpr std::size_t max_message_name = 255;


bool valid_message_name(std::string_view name);
// Numbers as zarnok-post takes them: decimal, or hexadecimal after 0x; the
// lparam may be negative. False for anything else or out of range.
bool parse_wparam(std::string_view text, std::uintptr_t& out);
bool parse_lparam(std::string_view text, std::intptr_t& out);

std::string encode_post(const PostRequest& request);
bool decode_post(const char* data, std::size_t size, PostRequest& out);

}  // namespace zrk::platform::dos
