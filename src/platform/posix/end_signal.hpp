// The end signal on a POSIX host: the bootstrap listens on a Unix
// seqpacket socket in a private directory; a program of the same user posts
// "POST <name> <wparam> <lparam>" there and reads back "OK" or "ERR <why>".
// Used by the bootstrap (listener), zarnok-post (poster) and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/dos/end_signal_packet.hpp"
#include "platform/posix/descriptor_input.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"

namespace zrk::platform::posix {

using platform::PostOutcome;
using platform::PostRequest;

// Connections taken per wake of the listener, and how long one may take to
// deliver its packet (the poster sends right after connecting).
constexpr int max_connections_per_wake = 8;
constexpr int packet_wait_ms = 500;

struct ListenOptions {
    // Directory for the socket; empty: a private one ($XDG_RUNTIME_DIR/zarnok,
    // else a fresh 0700 directory under /tmp). A given directory is used as
    // it is and left in place.
    std::string directory;
    mode_t socket_mode = 0600;
    // Whether to export the address to started programs (ZRK_BOOT_SOCKET).
    bool export_address = true;
};

class Listener : public EndSignal {
public:
    ~Listener() override;
    const std::string& address() const override { return path_; }
    void set_target_window(WindowHandle window) override { target_ = window; }
    int descriptor() const { return socket_ != nullptr ? socket_->descriptor() : -1; }
    // Takes the waiting connections and posts what they carry; the ready
    // callback of the listening socket.
    void take_connections();

    static std::unique_ptr<Listener> open(Ui& ui, const ListenOptions& options,
                                          std::string& error);

private:
    Listener(Ui& ui) : ui_(ui) {}
    void serve(int connection);

    Ui& ui_;
    std::unique_ptr<DescriptorInput> socket_;
    std::string path_;
    std::string made_directory_;  // removed again when the listener closes
    bool watched_ = false;   // an input of the queue
    bool exported_ = false;
    WindowHandle target_ = 0;
};

// Posts one message to one bootstrap; `detail` says why when not heard.
PostOutcome post_to_bootstrap(const std::string& socket_path, const PostRequest& request,
                              int reply_timeout_ms, std::string& detail);

// Every socket address of a bootstrap of this user: the sockets in
// $XDG_RUNTIME_DIR/zarnok and in this user's private directories under /tmp.
std::vector<std::string> user_bootstrap_sockets();

}  // namespace zrk::platform::posix
