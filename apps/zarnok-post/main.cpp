// zarnok-post NAME [WPARAM [LPARAM]]: posts the registered window message
// NAME to the bootstrap named by ZRK_BOOT_SOCKET, or, when that is unset, to
// every bootstrap of this user, as a broadcast to all top-level windows would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/end_signal_packet.hpp"
#include "platform/process.hpp"
#include "version_text.hpp"

namespace {

namespace platform = zrk::platform;
namespace dos = zrk::platform::dos;

// Handed unchanged to both ways of posting below, the single named bootstrap and the broadcast.
constexpr int reply_timeout_ms = 5000;

// The caller picks the stream: help that was asked for goes to stdout and ends with status 0. The
// exit statuses in the text have to match what main returns.
void print_usage(std::FILE* out) {
    std::fputs(
        "Usage: zarnok-post NAME [WPARAM [LPARAM]]\n"
        "Posts the registered window message NAME to the Zarnok bootstrap that started\n"
        "this program (the one ZRK_BOOT_SOCKET names), or to every bootstrap of this\n"
        "user when ZRK_BOOT_SOCKET is unset. An installer ends its run with\n"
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

// Returns the exit status 2, so that main can report and leave in one statement.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "zarnok-post: %s (try --help)\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    // Set by the first "--"; from then on each argument is an operand, even one that starts with a
    // dash. A second "--" is therefore an operand too.
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            print_usage(stdout);
            return 0;
        } else if (!options_done && arg == "--version") {
            std::printf("zarnok-post %s\n", zrk::version_text);
            return 0;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-' &&
                   !(arg[1] >= '0' && arg[1] <= '9')) {
            // A dash followed by a digit is not taken for an option, so -5 or -0x10 reaches the
            // operands as a negative LPARAM without a "--" before it. A lone "-" is an operand as
            // well.
            return usage_error("unknown option " + arg);
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.empty()) return usage_error("no message name given");
    if (operands.size() > 3) return usage_error("too many arguments");

    // Operands that are left out leave wparam and lparam as the request's own construction set
    // them.
    platform::PostRequest request;
    request.name = operands[0];
    if (!dos::valid_message_name(request.name)) {
        return usage_error("not a message name: " + request.name);
    }
    // The count is tested first, so operands[1] is read only when it was given.
    if (operands.size() > 1 && !dos::parse_wparam(operands[1], request.wparam)) {
        return usage_error("WPARAM is not an unsigned number: " + operands[1]);
    }
    if (operands.size() > 2 && !dos::parse_lparam(operands[2], request.lparam)) {
        return usage_error("LPARAM is not a number: " + operands[2]);
    }

    const char* named = std::getenv(platform::boot_socket_variable);
    // A variable that is set but empty counts as unset and leads to the broadcast.
    if (named != nullptr && named[0] != '\0') {
        std::string detail;
        const platform::PostOutcome outcome =
            platform::post_end_signal(named, request, reply_timeout_ms, detail);
        // Only heard gives status 0. A refusal and any other outcome both end in 1 and differ just
        // in the message printed.
        if (outcome == platform::PostOutcome::heard) return 0;
        if (outcome == platform::PostOutcome::refused) {
            std::fprintf(stderr, "zarnok-post: the bootstrap at %s refused %s: %s\n", named,
                         request.name.c_str(), detail.c_str());
        } else {
            std::fprintf(stderr, "zarnok-post: no bootstrap listens at %s (%s)\n", named,
                         detail.c_str());
        }
        return 1;
    }

    // One bootstrap that took the message is enough for success, even if another refused it;
    // last_refusal is then not shown.
    int heard = 0;
    std::string last_refusal;
    platform::broadcast_end_signal(request, reply_timeout_ms, heard, last_refusal);
    if (heard > 0) return 0;
    // The refusal text also tells the two failures apart: when it is empty, the message says that
    // no bootstrap is running.
    if (!last_refusal.empty()) {
        std::fprintf(stderr, "zarnok-post: no bootstrap took %s: %s\n", request.name.c_str(),
                     last_refusal.c_str());
    } else {
        std::fprintf(stderr, "zarnok-post: no bootstrap of this user is running to hear %s\n",
                     request.name.c_str());
    }
    return 1;
}
