// zarnok-post NAME [WPARAM [LPARAM]] on Windows: registers the window message
// NAME and posts it to every window of the Zarnok bootstrap (class
// BootClass), as an installer does at its end.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/end_signal.hpp"

namespace {

void print_usage(std::FILE* out) {
    std::fputs(
        "Usage: zarnok-post NAME [WPARAM [LPARAM]]\n"
        "Posts the registered window message NAME to every window of the Zarnok\n"
        "bootstrap (class BootClass) on this desktop. An installer ends its run with\n"
        "  zarnok-post WM_ZARNOK_EXIT_INSTALL\n"
        "\n"
        "  WPARAM     unsigned number, decimal or 0x hexadecimal (default 0)\n"
        "  LPARAM     number, decimal or 0x hexadecimal, may be negative (default 0)\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Exit status: 0 when a bootstrap took the message, 1 when none did, 2 for a\n"
        "wrong command line.\n",
        out);
}

// Gives back the exit status 2 for main to return, which keeps a wrong command line distinct from
// the 1 of a message that no window took.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "zarnok-post: %s (try --help)\n", what.c_str());
    return 2;
}

// A registered message's name: 1 to 255 printable ASCII characters, no space.
bool valid_message_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    for (char c : name) {
        // Plain char may be signed; as unsigned, a byte of 0x80 or more compares as a large number
        // and falls to the upper test below.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) return false;
    }
    return true;
}

// Decimal, or hexadecimal after 0x, no larger than `max`.
bool parse_magnitude(std::string_view text, std::uintmax_t max, std::uintmax_t& out) {
    int base = 10;
    // The prefix counts only with something after it. A bare "0x" stays decimal, where parsing
    // stops at the x and the end test refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Signs are refused after the prefix is gone, so 0x-5 fails. parse_lparam takes off one minus
    // itself, so --5 fails here too, and a lone "-" arrives as empty text.
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    std::uintmax_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end test refuses trailing characters, as in 12ab, and the error covers numbers too large
    // for uintmax_t. `out` is written only once all tests have passed.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
    out = value;
    return true;
}

bool parse_wparam(std::string_view text, std::uintptr_t& out) {
    std::uintmax_t value = 0;
    // The limit follows the pointer size of the build: 0xFFFFFFFF is the largest value where
    // pointers have 32 bits.
    if (!parse_magnitude(text, std::numeric_limits<std::uintptr_t>::max(), value)) return false;
    out = static_cast<std::uintptr_t>(value);
    return true;
}

bool parse_lparam(std::string_view text, std::intptr_t& out) {
    // The minus stands before any 0x, so -0x10 is read as the magnitude 0x10 and gives -16.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const auto max = static_cast<std::uintmax_t>(std::numeric_limits<std::intptr_t>::max());
    std::uintmax_t value = 0;
    // The negative side reaches one further than the positive. With 32-bit pointers max is
    // 2147483647, so -2147483648 is accepted while 2147483648 is refused.
    if (!parse_magnitude(text, negative ? max + 1 : max, value)) return false;
    if (!negative) {
        out = static_cast<std::intptr_t>(value);
    } else {
        // The magnitude max + 1 has no positive counterpart in intptr_t, so it can't be cast and
        // then negated; the minimum is named directly instead.
        out = value == max + 1 ? std::numeric_limits<std::intptr_t>::min()
                               : -static_cast<std::intptr_t>(value);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            print_usage(stdout);
            return 0;
        } else if (!options_done && arg == "--version") {
            std::printf("zarnok-post %s\n", ZRK_VERSION_TEXT);
            return 0;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-' &&
                   !(arg[1] >= '0' && arg[1] <= '9')) {
            // Negative numbers pass as operands here, whichever place they take. A WPARAM of -7 is
            // thus turned down later by parse_wparam, with a message about the number rather than
            // the option.
            return usage_error("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty()) return usage_error("no message name given");
    if (operands.size() > 3) return usage_error("too many arguments");

    // A reference into operands, which must not grow or change from here on.
    const std::string& name = operands[0];
    if (!valid_message_name(name)) return usage_error("not a message name: " + name);
    // These zeros are the defaults that the help text promises for operands left out.
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    if (operands.size() > 1 && !parse_wparam(operands[1], wparam)) {
        return usage_error("WPARAM is not an unsigned number: " + operands[1]);
    }
    if (operands.size() > 2 && !parse_lparam(operands[2], lparam)) {
        return usage_error("LPARAM is not a number: " + operands[2]);
    }

    // Any count above zero is success, however many windows there were.
    if (zrk::platform::win32::post_to_bootstrap_windows(name, wparam, lparam) > 0) return 0;
    std::fprintf(stderr, "zarnok-post: no Zarnok bootstrap window is open to hear %s\n",
                 name.c_str());
    return 1;
}
