// Fuzzes the end signal: the input is one packet. decode_post must refuse
// it or give a request that encodes and decodes back to itself; the number
// readers agree with their own printing. The packet then goes over a real
// connection to a listener in a scratch directory: the reply is "OK" exactly
// when the packet decodes (and the queue then holds the message it names),
// "ERR ..." otherwise, and an empty or closed connection gets no reply.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz_world.hpp"
#include "platform/posix/end_signal.hpp"

namespace {

using namespace zrk::platform;
using namespace zrk::platform::posix;
using namespace zrk::platform::dos;

struct Endpoint {
    zrk::fuzz::QuietUi ui;
    std::string directory;
    std::unique_ptr<Listener> listener;
    Endpoint() {
        std::string pattern = "/tmp/zrk-fuzz-post-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        std::string error;
        ListenOptions options;
        options.directory = directory;
        options.export_address = false;
        listener = Listener::open(ui, options, error);
        if (!listener) std::abort();
    }
    ~Endpoint() {
        listener.reset();
        std::error_code ec;
        std::filesystem::remove_all(directory, ec);
    }
};

Endpoint& endpoint() {
    static Endpoint e;
    return e;
}

bool same(const PostRequest& a, const PostRequest& b) {
    return a.name == b.name && a.wparam == b.wparam && a.lparam == b.lparam;
}

// Sends the packet over a fresh connection and returns the reply ("" for none).
std::string exchange(Endpoint& e, const std::uint8_t* data, std::size_t size) {
    int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) std::abort();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, e.listener->address().c_str(), sizeof address.sun_path - 1);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
    if (size == 0) {
        ::shutdown(s, SHUT_WR);  // a peer that says nothing: no half-second wait
    } else if (::send(s, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    e.listener->take_connections();
    std::string reply;
    pollfd wait{s, POLLIN, 0};
    if (::poll(&wait, 1, 0) == 1) {
        char buffer[600];
        const ssize_t got = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) reply.assign(buffer, static_cast<std::size_t>(got));
    }
    ::close(s);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);

    PostRequest request;
    request.name = "untouched";
    const bool decoded = decode_post(text, size, request);
    if (decoded) {
        if (!valid_message_name(request.name)) std::abort();
        const std::string again = encode_post(request);
        PostRequest back;
        if (again.size() > max_packet_size || !decode_post(again.data(), again.size(), back) ||
            !same(back, request))
            std::abort();
    } else if (request.name != "untouched") {
        std::abort();  // a refused packet writes nothing
    }

    // The number readers: what they take, they print back the same.
    const std::string_view whole(text, size);
    std::uintptr_t w = 0;
    if (parse_wparam(whole, w)) {
        std::uintptr_t w2 = 0;
        if (!parse_wparam(std::to_string(w), w2) || w2 != w) std::abort();
    }
    std::intptr_t l = 0;
    if (parse_lparam(whole, l)) {
        std::intptr_t l2 = 0;
        if (!parse_lparam(std::to_string(l), l2) || l2 != l) std::abort();
    }

    // Over the socket.
    Endpoint& e = endpoint();
    const std::string reply = exchange(e, data, size);
    if (size == 0) {
        if (!reply.empty()) std::abort();
        return 0;
    }
    if (decoded) {
        if (reply == "OK\n") {
            Message m;
            if (!e.ui.get_message(m)) std::abort();
            if (m.message != e.ui.register_window_message(request.name) || m.wparam != request.wparam ||
                m.lparam != request.lparam)
                std::abort();
        } else if (reply != "ERR the queue did not take it\n") {
            std::abort();  // only a full registry may refuse a good packet
        }
    } else if (reply != (size > max_packet_size ? "ERR message too long\n" : "ERR not a message\n")) {
        std::abort();
    }
    return 0;
}
