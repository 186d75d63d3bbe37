// The end signal over a Unix seqpacket socket: the listener inside the
// bootstrap's message queue, the poster used by zarnok-post, and the scan of
// this user's socket directories. Only the same user is heard (SO_PEERCRED);
// every read is bounded and every packet checked before anything is posted.
#include "platform/posix/end_signal.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zrk::platform::posix {

using dos::decode_post;
using dos::encode_post;
using dos::max_packet_size;

namespace {

// user_bootstrap_sockets finds sockets by the same names that Listener::open builds, so the two
// must change together. The fixed tmp_socket_name is enough under /tmp because the directory
// around it is already unique.
constexpr const char* socket_prefix = "boot-";
constexpr const char* socket_suffix = ".sock";
constexpr const char* tmp_socket_name = "boot.sock";

// For effective user 1000 this gives "zarnok-1000."; the closing dot keeps user 100 from matching
// the directories of user 1000.
std::string tmp_directory_prefix() { return "zarnok-" + std::to_string(geteuid()) + "."; }

// A directory only this user may enter, and no symbolic link.
bool private_directory(const std::string& path) {
    // lstat judges the name itself, so a link to a good directory fails S_ISDIR. Mode 0700 passes;
    // 0710 leaves 010 under the mask and fails.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// Guards both the unlink before bind and the scan. A plain file or another user's socket at the
// path is left alone, and bind then fails on it.
bool owned_socket(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

// $XDG_RUNTIME_DIR when it is usable: absolute, this user's, private.
std::string runtime_directory() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg == nullptr || xdg[0] != '/') return {};
    std::string dir(xdg);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!private_directory(dir)) return {};
    return dir;
}

// False means the address must not be used. The length test is >= because the closing zero has to
// fit too: with Linux's 108-byte sun_path the longest path is 107 characters.
bool fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size test comes first, since the unsigned subtraction would wrap for a text shorter than
    // the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Best effort: a poster that has gone must not raise SIGPIPE, and one that does not read must not
// hold up the message queue.
void send_reply(int connection, const std::string& reply) {
    ssize_t ignored = send(connection, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

// Keeps the socket names of several listeners in one process apart: the third one in process 4711
// gets the serial "4711-2".
std::atomic<unsigned> listener_count{0};

}  // namespace

// --- the listener ---

std::unique_ptr<Listener> Listener::open(Ui& ui, const ListenOptions& options,
                                         std::string& error) {
    // Each early return below destroys this half-built listener. Its destructor undoes just what
    // the fields record, so a field is set only once there is something to undo.
    std::unique_ptr<Listener> listener(new Listener(ui));
    const std::string serial =
        std::to_string(getpid()) + "-" + std::to_string(listener_count.fetch_add(1));

    std::string path;
    if (!options.directory.empty()) {
        path = options.directory + "/" + socket_prefix + serial + socket_suffix;
    } else {
        std::string runtime = runtime_directory();
        if (!runtime.empty()) {
            std::string dir = runtime + "/zarnok";
            // EEXIST is the usual case after the first run, but what exists may be anything, hence
            // the private_directory check. A failure here is no error: path stays empty and /tmp
            // is tried.
            if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
                if (private_directory(dir)) {
                    path = dir + "/" + socket_prefix + serial + socket_suffix;
                    listener->made_directory_ = dir;
                }
            }
        }
        sockaddr_un probe;
        // A runtime path too long for a socket address falls back to the shorter /tmp one; a given
        // directory has no such fallback and ends in the error below.
        if (!path.empty() && !fill_address(path, probe)) {
            path.clear();
            listener->made_directory_.clear();
        }
        if (path.empty()) {
            std::string pattern = "/tmp/" + tmp_directory_prefix() + "XXXXXX";
            // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated
            // buffer; it creates the directory with mode 0700.
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back('\0');
            if (mkdtemp(buffer.data()) == nullptr) {
                error = std::string("cannot make a private directory under /tmp: ") +
                        std::strerror(errno);
                return nullptr;
            }
            listener->made_directory_ = buffer.data();
            path = listener->made_directory_ + "/" + tmp_socket_name;
        }
    }

    sockaddr_un address;
    if (!fill_address(path, address)) {
        error = "socket path too long: " + path;
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot open the end-signal socket: ") + std::strerror(errno);
        return nullptr;
    }
    listener->socket_ = std::make_unique<DescriptorInput>(fd, true);
    // A socket of our own name left by an earlier run with the same id.
    if (owned_socket(path)) unlink(path.c_str());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Set only after bind has made the socket file; otherwise a failed bind would have the
    // destructor unlink a name this listener did not create.
    listener->path_ = path;
    // The mode is set before listen because no connection succeeds until then, so nobody gets in
    // under the mode that the umask left.
    if (chmod(path.c_str(), options.socket_mode) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The callback keeps a bare pointer. It stays good when the unique_ptr is moved, as the object
    // itself does not, and the destructor removes the input before the object goes.
    Listener* self = listener.get();
    ui.add_input(*listener->socket_, [self] { self->take_connections(); });
    listener->watched_ = true;
    if (options.export_address) {
        set_program_environment(boot_socket_variable, path);
        listener->exported_ = true;
    }
    return listener;
}

Listener::~Listener() {
    // The order matters: the queue lets go of the input before it is destroyed, and the socket
    // file goes before rmdir, which removes only an empty directory. Another listener's socket in
    // the shared runtime directory therefore keeps that directory in place.
    if (socket_ != nullptr && watched_) ui_.remove_input(*socket_);
    socket_.reset();
    if (!path_.empty()) unlink(path_.c_str());
    if (!made_directory_.empty()) rmdir(made_directory_.c_str());
    if (exported_) set_program_environment(boot_socket_variable, "");
}

void Listener::take_connections() {
    // The limit lets the queue get back to its other work. Retried accepts use up a turn too, and
    // with 8 silent peers at 500 ms each a wake lasts about 4 seconds.
    for (int i = 0; i < max_connections_per_wake; ++i) {
        UniqueFd connection(
            accept4(socket_->descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // nothing more waiting (or an error the next wake sees again)
        }
        serve(connection.get());
    }
}

void Listener::serve(int connection) {
    ucred peer {};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, not the peer, and they are checked before a byte is
    // read. The poster sees the silent close as refused.
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer || peer.uid != geteuid()) {
        return;  // not ours to hear: closed without a word
    }
    pollfd wait {connection, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, packet_wait_ms);
    } while (ready < 0 && errno == EINTR);
    // A peer that hangs up also makes poll return ready; recv then gives 0 and the connection is
    // dropped below.
    if (ready <= 0) return;

    char packet[max_packet_size + 1];
    ssize_t got;
    do {
        // With MSG_TRUNC recv returns the packet's full length even where the buffer cut it, so an
        // oversized packet is recognised whatever its size. Seqpacket keeps boundaries, so one
        // recv takes one whole message.
        got = recv(connection, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return;
    if (static_cast<std::size_t>(got) > max_packet_size) {
        send_reply(connection, "ERR message too long\n");
        return;
    }
    PostRequest request;
    if (!decode_post(packet, static_cast<std::size_t>(got), request)) {
        send_reply(connection, "ERR not a message\n");
        return;
    }
    MessageId id = ui_.register_window_message(request.name);
    // A target window that is gone: the queue itself still hears it.
    bool posted = id != 0 && ui_.post_message(target_, id, request.wparam, request.lparam);
    // Tried only when a target was set; with target_ at 0 the first post already went to the queue
    // itself.
    if (!posted && id != 0 && target_ != 0) posted = ui_.post_message(0, id, request.wparam, request.lparam);
    if (!posted) {
        send_reply(connection, "ERR the queue did not take it\n");
        return;
    }
    send_reply(connection, "OK\n");
}

// --- the poster ---

PostOutcome post_to_bootstrap(const std::string& socket_path, const PostRequest& request,
                              int reply_timeout_ms, std::string& detail) {
    sockaddr_un address;
    if (!fill_address(socket_path, address)) {
        detail = "socket path too long";
        return PostOutcome::not_listening;
    }
    const UniqueFd connection(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!connection) {
        detail = std::strerror(errno);
        return PostOutcome::not_listening;
    }
    const int s = connection.get();
    timeval limit {};
    // Whole seconds, at least one: 2500 ms becomes 2 and 300 ms becomes 1. A zero here would mean
    // no limit at all. On Linux the send timeout also bounds a connect that waits on a full
    // backlog.
    limit.tv_sec = std::max(1, reply_timeout_ms / 1000);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected;
    do {
        connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        detail = std::strerror(errno);
        return PostOutcome::not_listening;
    }
    std::string packet = encode_post(request);
    if (send(s, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) {
        // Connected, then closed on before a word: a bootstrap that will not hear us.
        if (errno == EPIPE || errno == ECONNRESET) {
            detail = "the bootstrap would not take the message";
            return PostOutcome::refused;
        }
        detail = std::strerror(errno);
        return PostOutcome::not_listening;
    }
    // reply_timeout_ms is used as given here, so a negative value waits for the answer without
    // limit.
    pollfd wait {s, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, reply_timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return PostOutcome::heard;  // queued; taken when it next reads
    char reply[max_packet_size + 1];
    ssize_t got = recv(s, reply, max_packet_size, MSG_DONTWAIT);
    // Zero bytes means the listener closed without answering, as serve does for another user or a
    // packet that came too late.
    if (got <= 0) {
        detail = "the bootstrap would not take the message";
        return PostOutcome::refused;
    }
    std::string text(reply, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text == "OK") return PostOutcome::heard;
    // "ERR not a message" yields the detail "not a message"; rfind from position 0 tests the start
    // of the text only.
    detail = text.rfind("ERR ", 0) == 0 ? text.substr(4) : "an answer it did not understand";
    return PostOutcome::refused;
}

// Applies the checks that open relies on, but does not try to connect, so a socket left by a dead
// process is listed as well. Sockets in a directory given through ListenOptions are found only if
// it is one of those scanned.
std::vector<std::string> user_bootstrap_sockets() {
    std::vector<std::string> found;
    std::string runtime = runtime_directory();
    if (!runtime.empty()) {
        std::string dir = runtime + "/zarnok";
        if (private_directory(dir)) {
            if (const UniqueDir d(opendir(dir.c_str())); d) {
                while (dirent* e = readdir(d.get())) {
                    std::string name = e->d_name;
                    if (name.rfind(socket_prefix, 0) == 0 && ends_with(name, socket_suffix) &&
                        owned_socket(dir + "/" + name)) {
                        found.push_back(dir + "/" + name);
                    }
                }
            }
        }
    }
    const std::string prefix = tmp_directory_prefix();
    if (const UniqueDir d(opendir("/tmp")); d) {
        while (dirent* e = readdir(d.get())) {
            std::string name = e->d_name;
            // /tmp is shared by all users, so foreign names are dropped before any lstat is spent
            // on them.
            if (name.rfind(prefix, 0) != 0) continue;
            std::string dir = "/tmp/" + name;
            std::string socket_path = dir + "/" + tmp_socket_name;
            if (private_directory(dir) && owned_socket(socket_path)) found.push_back(socket_path);
        }
    }
    // readdir promises no order; sorting makes the order of posting, and so which refusal comes
    // last, repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace zrk::platform::posix

namespace zrk::platform {

std::unique_ptr<EndSignal> listen_for_end_signal(Ui& ui, std::string& error) {
    return posix::Listener::open(ui, posix::ListenOptions{}, error);
}

PostOutcome post_end_signal(const std::string& address, const PostRequest& request,
                            int reply_timeout_ms, std::string& detail) {
    return posix::post_to_bootstrap(address, request, reply_timeout_ms, detail);
}

// Sockets are tried one after another, so waits add up: three silent listeners at 1000 ms take
// about 3 seconds, and each counts as heard. Those not listening are passed over, and last_refusal
// keeps the caller's value when nobody refuses.
void broadcast_end_signal(const PostRequest& request, int reply_timeout_ms, int& heard,
                          std::string& last_refusal) {
    heard = 0;
    for (const std::string& socket_path : posix::user_bootstrap_sockets()) {
        std::string detail;
        const PostOutcome outcome =
            posix::post_to_bootstrap(socket_path, request, reply_timeout_ms, detail);
        if (outcome == PostOutcome::heard) ++heard;
        if (outcome == PostOutcome::refused) last_refusal = detail;
    }
}

}  // namespace zrk::platform
