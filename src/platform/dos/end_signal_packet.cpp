// The end signal's packets and numbers: what a poster sends, what the
// listener accepts, checked field by field before anything is posted.
#include "platform/dos/end_signal_packet.hpp"

#include <limits>
#include <vector>

namespace zrk::platform::dos {

namespace {

// Shared by both parameter parsers, which pass their own type's limit, so range and overflow are
// checked in this one place. A sign, blank or other stray character gives false, and out is
// written only on success. The limit must be at least 15, or limit - digit below would wrap.
bool parse_magnitude(std::string_view text, std::uintmax_t limit, std::uintmax_t& out) {
    unsigned base = 10;
    // A bare "0x" stays decimal and then fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 40) return false;
    std::uintmax_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        // Tested before multiplying, so value can neither pass the limit nor wrap. With limit 255
        // in decimal, 25 followed by 5 passes (25 > 25 is false), while 25 followed by 6 is
        // refused (25 > 24).
        if (value > (limit - digit) / base) return false;
        value = value * base + digit;
    }
    out = value;
    return true;
}

// Doubled, leading or trailing spaces yield empty fields, which decode_post then refuses by count
// or by content. The views point into the caller's text and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // The equality lets a trailing space produce its last, empty field; after the final field
    // start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) space = text.size();
        fields.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return fields;
}

}  // namespace

bool valid_message_name(std::string_view name) {
    if (name.empty() || name.size() > max_message_name) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return false;
    }
    return true;
}

bool parse_wparam(std::string_view text, std::uintptr_t& out) {
    std::uintmax_t value = 0;
    if (!parse_magnitude(text, std::numeric_limits<std::uintptr_t>::max(), value)) return false;
    out = static_cast<std::uintptr_t>(value);
    return true;
}

bool parse_lparam(std::string_view text, std::intptr_t& out) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    auto max = static_cast<std::uintmax_t>(std::numeric_limits<std::intptr_t>::max());
    std::uintmax_t value = 0;
    // The negative side reaches one further: in 8 bits, 128 would pass only after a minus.
    if (!parse_magnitude(text, negative ? max + 1 : max, value)) return false;
    if (negative) {
        // max + 1 does not fit the signed type, so the minimum is named directly instead of being
        // negated.
        out = value == max + 1 ? std::numeric_limits<std::intptr_t>::min()
                               : -static_cast<std::intptr_t>(value);
    } else {
        out = static_cast<std::intptr_t>(value);
    }
    return true;
}

// The name must already satisfy valid_message_name, since a space in it would shift the fields.
std::string encode_post(const PostRequest& request) {
    return "POST " + request.name + " " + std::to_string(request.wparam) + " " +
           std::to_string(request.lparam) + "\n";
}

bool decode_post(const char* data, std::size_t size, PostRequest& out) {
    if (data == nullptr || size == 0 || size > max_packet_size) return false;
    std::string_view text(data, size);
    // Just one newline is dropped; a second stays in the last field and fails as a digit.
    if (text.back() == '\n') text.remove_suffix(1);
    if (text.find('\0') != std::string_view::npos) return false;
    std::vector<std::string_view> fields = split_fields(text);
    if (fields.size() != 4 || fields[0] != "POST") return false;
    // Filled locally, so a refused packet leaves out untouched.
    PostRequest request;
    if (!valid_message_name(fields[1])) return false;
    request.name = std::string(fields[1]);
    if (!parse_wparam(fields[2], request.wparam)) return false;
    if (!parse_lparam(fields[3], request.lparam)) return false;
    out = std::move(request);
    return true;
}

}  // namespace zrk::platform::dos
