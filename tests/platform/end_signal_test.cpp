// The end signal: a message posted by a program of the same user arrives in
// the bootstrap's queue with its parameters; another user is refused, and
// nothing a peer sends can harm the listener. Also zarnok-post itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/end_signal.hpp"
#include "platform/process.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/dos/queue_ui.hpp"

namespace zrk::platform {
namespace {

using posix::Listener;
using posix::ListenOptions;
using posix::PostOutcome;
using posix::PostRequest;

// Answers each drawing and prompt call at once with nothing or a fixed value, so no test waits for
// a person. The queue calls used below, such as get_message and post_message, are inherited from
// QueueUi.
class TestUi : public QueueUi {
public:
    void draw_image(WindowHandle, const Image&, int, int) override {}
    void draw_text(WindowHandle, const std::string&, const Rect&, unsigned, Colour) override {}
    int message_box(WindowHandle, const std::string&, const std::string&, unsigned) override {
        return IDOK;
    }
    DiskPromptAnswer disk_prompt(WindowHandle, const std::string&, const std::string&, int,
                                 std::uint32_t) override {
        return DiskPromptAnswer::nobody_answers;
    }
};

// Sets or unsets an environment variable for a scope.
class ScopedEnv {
public:
    // The old value is copied before the change, since setenv and unsetenv may invalidate the
    // pointer that getenv gave. A null value means the variable is absent for the scope. The name
    // is kept as a pointer, so it must outlive the object; callers pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // An empty old_ means the variable did not exist, which differs from existing with an empty
    // value, so it is removed again and not set to "".
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// mkdtemp writes the chosen letters over the X's in place, so pattern itself becomes the path to
// return. The chmod then sets the exact mode, for example 0755, which mkdtemp's own 0700 would not
// give.
std::string make_temp_dir(mode_t mode) {
    char pattern[] = "/tmp/zrk-end-signal-test.XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr);
    chmod(pattern, mode);
    return pattern;
}

// poll returns 0 on a time-out and -1 on an error, so both read as false. A hang-up or error event
// on the descriptor also counts as 1.
bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The member order matters: clock_ and ui come before the scoped objects that refer to them, so
// they are built first and destroyed last. Listeners are locals of the tests and are gone before
// the destructor removes dir.
struct EndSignal : ::testing::Test {
    ManualClock clock_;
    ScopedClock scoped_clock{clock_};
    TestUi ui;
    ScopedUi scoped_ui{ui};
    std::string dir = make_temp_dir(0700);

    ~EndSignal() override {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    // A failed open is only an EXPECT here, because ASSERT cannot be used in a function that
    // returns a value. Each caller therefore has to check the pointer before using it.
    std::unique_ptr<Listener> listen(ListenOptions options = {}) {
        if (options.directory.empty()) options.directory = dir;
        options.export_address = false;
        std::string error;
        auto listener = Listener::open(ui, options, error);
        EXPECT_NE(listener, nullptr) << error;
        return listener;
    }
    // The next message, which must be there; a sentinel proves nothing else was.
    Message take() {
        Message m;
        // The tests that expect a message do not call take_connections first: get_message is what
        // lets the listener take a waiting connection and put its message in the queue.
        ui.get_message(m);
        return m;
    }
    // Anything queued earlier comes out before the sentinel and makes the answer false. On true
    // the sentinel has been consumed again; on false it is still queued and a later take would
    // meet it.
    bool queue_is_empty() {
        ui.post_message(0, WM_USER + 77, 0, 0);
        Message m = take();
        return m.message == WM_USER + 77;
    }
};

TEST(EndSignalPackets, RoundTripAndRefusals) {
    PostRequest r{"WM_ZARNOK_EXIT_INSTALL", 5, -3};
    const std::string packet = dos::encode_post(r);
    EXPECT_EQ(packet, "POST WM_ZARNOK_EXIT_INSTALL 5 -3\n");
    PostRequest back;
    ASSERT_TRUE(dos::decode_post(packet.data(), packet.size(), back));
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.wparam, 5u);
    EXPECT_EQ(back.lparam, -3);

    // The two lengths stand on either side of the limit: 256 characters are refused in the list
    // below, and 255 are decoded after it.
    const std::string too_long_name(256, 'N');
    const std::string longest_name(255, 'N');
    // The entries cover missing and surplus fields, a wrong verb, doubled or trailing spaces, a
    // negative wparam, bad or overflowing digits, control characters in the name and overlong
    // packets. The one with a NUL inside needs its length of 12 given, or the string would end at
    // the NUL.
    const std::vector<std::string> refused = {
        "", "POST", "POST A", "POST A 1", "POST A 1 2 3", "post A 1 2", "POST  A 1 2",
        "POST A -1 2", "POST A 1 x", "POST A 0x 2", "POST A 99999999999999999999999 0",
        std::string("POST A\0B 1 2", 12), "POST A\tB 1 2", "POST \x7F 1 2",
        "POST " + too_long_name + " 1 2", "POST A 1 2\n\n", "POST A 1 2 \n",
        "POST A 1 " + std::string(600, '1'),
    };
    for (const std::string& p : refused) {
        // The output starts with known values so that a decoder which fills in the name before it
        // finds the fault is caught.
        PostRequest out{"unchanged", 9, 9};
        EXPECT_FALSE(dos::decode_post(p.data(), p.size(), out)) << p;
        EXPECT_EQ(out.name, "unchanged");
    }
    // This packet has no final newline, so the newline is optional. It also shows that a sign may
    // stand before hexadecimal: -0x10 becomes -16.
    const std::string longest = "POST " + longest_name + " 0x10 -0x10";
    ASSERT_TRUE(dos::decode_post(longest.data(), longest.size(), back));
    EXPECT_EQ(back.wparam, 16u);
    EXPECT_EQ(back.lparam, -16);
    EXPECT_FALSE(dos::decode_post(nullptr, 4, back));
}

TEST(EndSignalPackets, NumberLimits) {
    std::intptr_t l = 0;
    // The minimum has no positive counterpart in intptr_t, so a parser that reads the digits as a
    // signed number and then negates them would fail here.
    EXPECT_TRUE(dos::parse_lparam(std::to_string(std::numeric_limits<std::intptr_t>::min()), l));
    EXPECT_EQ(l, std::numeric_limits<std::intptr_t>::min());
    EXPECT_TRUE(dos::parse_lparam(std::to_string(std::numeric_limits<std::intptr_t>::max()), l));
    EXPECT_EQ(l, std::numeric_limits<std::intptr_t>::max());
    // These are one above the largest and one below the smallest 64-bit signed value. The literals
    // hold for a 64-bit intptr_t only.
    EXPECT_FALSE(dos::parse_lparam("9223372036854775808", l));
    EXPECT_FALSE(dos::parse_lparam("-9223372036854775809", l));
    EXPECT_FALSE(dos::parse_lparam("-", l));
    std::uintptr_t w = 0;
    EXPECT_TRUE(dos::parse_wparam("18446744073709551615", w));
    EXPECT_EQ(w, std::numeric_limits<std::uintptr_t>::max());
    EXPECT_FALSE(dos::parse_wparam("18446744073709551616", w));
    EXPECT_TRUE(dos::parse_wparam("0xFFFFFFFFFFFFFFFF", w));
    // The leading 1 needs a 65th bit; the number must be refused, not cut down to its low 64 bits.
    EXPECT_FALSE(dos::parse_wparam("0x1FFFFFFFFFFFFFFFF", w));
}

TEST_F(EndSignal, PostArrivesInTheQueueWithItsParameters) {
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(ui.register_class(WindowClass{"BootClass", [](WindowHandle, MessageId, std::uintptr_t,
                                                             std::intptr_t) -> std::intptr_t { return 0; }}));
    const WindowHandle main_window = ui.create_window("BootClass", "Zarnok Installer", 0, 0, 400, 224);
    ASSERT_NE(main_window, 0u);
    listener->set_target_window(main_window);
    PostOutcome outcome = PostOutcome::not_listening;
    std::string detail;
    // The post waits for the listener's answer, and the listener only works when this thread takes
    // a message, so the two need separate threads.
    std::thread poster([&] {
        outcome = posix::post_to_bootstrap(listener->address(),
                                           PostRequest{"WM_ZARNOK_EXIT_INSTALL", 12345, -42},
                                           10000, detail);
    });
    const bool readable = wait_readable(listener->descriptor(), 10000);
    // A failed ASSERT leaves the test at once, and destroying a thread that is still joinable ends
    // the whole process. The join also makes detail readable without a race.
    if (!readable) poster.join();
    ASSERT_TRUE(readable) << detail;
    const Message m = take();
    // outcome and detail are written by the other thread, so they may be read only after this
    // join.
    poster.join();
    EXPECT_EQ(outcome, PostOutcome::heard) << detail;
    EXPECT_EQ(m.message, ui.register_window_message("WM_ZARNOK_EXIT_INSTALL"));
    EXPECT_GE(m.message, first_registered_message);
    EXPECT_EQ(m.window, main_window);
    EXPECT_EQ(m.wparam, 12345u);
    EXPECT_EQ(m.lparam, -42);
    EXPECT_TRUE(queue_is_empty());

    // A window that has gone: the message still reaches the queue.
    ui.destroy_window(main_window);
    std::thread again([&] {
        outcome = posix::post_to_bootstrap(listener->address(), PostRequest{"WM_LATE", 1, 1},
                                           10000, detail);
    });
    // Registering the same name gives the same id whoever asks first, so the id can be fetched
    // here while the poster is still running.
    const MessageId late_id = ui.register_window_message("WM_LATE");
    // Other messages may be ahead in the queue after the window is destroyed, so messages are
    // taken until the id matches.
    Message late = take();
    while (late.message != late_id) late = take();
    again.join();
    EXPECT_EQ(outcome, PostOutcome::heard) << detail;
    // The listener was still set to the destroyed window; the message carries 0 in place of that
    // dead handle.
    EXPECT_EQ(late.window, 0u);
}

TEST_F(EndSignal, GarbageIsIgnored) {
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, listener->address().c_str());
    // The kernel completes a connect to a listening Unix socket before the other side accepts it.
    // One thread can therefore connect, send, and only then let the listener work.
    auto connect_raw = [&](int type) {
        int s = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return s;
    };
    // SOCK_SEQPACKET keeps packet boundaries, so each string reaches the listener as one unit,
    // including the 4096-byte one.
    std::vector<std::string> packets = {
        "", "hello", "POST", "POST WM_X 1", "POST WM_X one two", std::string(4096, 'A'),
        std::string("POST WM_X\0 1 2", 14), "POST WM_X 1 2 3 4 5",
    };
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    packets.push_back(binary);
    for (const std::string& packet : packets) {
        int s = connect_raw(SOCK_SEQPACKET);
        if (!packet.empty()) {
            ASSERT_EQ(send(s, packet.data(), packet.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(packet.size()));
        } else {
            // A packet of length 0 looks to the reader like a peer that has closed, so it is a
            // case of its own.
            ASSERT_EQ(send(s, "", 0, MSG_NOSIGNAL), 0);
        }
        listener->take_connections();
        char reply[600];
        // MSG_DONTWAIT keeps the test from hanging if there is no reply: whatever the listener had
        // to say must be there when take_connections returns. Silence, a closed socket and an ERR
        // line all pass, but OK does not.
        ssize_t got = recv(s, reply, sizeof reply, MSG_DONTWAIT);
        const std::string text = got > 0 ? std::string(reply, got) : std::string();
        EXPECT_TRUE(got <= 0 || text.rfind("ERR ", 0) == 0) << text;
        close(s);
    }
    // A peer that connects and says nothing is dropped after a short while.
    int silent = connect_raw(SOCK_SEQPACKET);
    // The call returns only after giving up on the silent peer. The recv below tells the cases
    // apart: 0 means closed, while a socket still open would give -1.
    listener->take_connections();
    char c;
    EXPECT_EQ(recv(silent, &c, 1, MSG_DONTWAIT), 0);  // closed by the listener
    close(silent);
    // A stream peer speaks another protocol: the connect itself is refused.
    int stream = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(connect(stream, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stream);
    EXPECT_TRUE(queue_is_empty());

    // And it still listens.
    int s = connect_raw(SOCK_SEQPACKET);
    const std::string good = "POST WM_AFTER 1 2\n";
    ASSERT_EQ(send(s, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
    // No second thread is needed, since the packet already waits in the socket's buffer when take
    // lets the listener read it.
    const Message m = take();
    EXPECT_EQ(m.message, ui.register_window_message("WM_AFTER"));
    char reply[16];
    ssize_t got = recv(s, reply, sizeof reply, 0);
    EXPECT_EQ(std::string(reply, got > 0 ? got : 0), "OK\n");
    close(s);
}

TEST_F(EndSignal, AnotherUserIsNotHeard) {
    // Only root can switch to another user id, which the child process below does.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
    // A directory and socket that anyone may reach, so that only the peer
    // check stands between the other user and the queue.
    const std::string open_dir = make_temp_dir(0755);
    ListenOptions options;
    options.directory = open_dir;
    options.socket_mode = 0666;
    auto listener = listen(options);
    ASSERT_NE(listener, nullptr);
    auto private_listener = listen();
    ASSERT_NE(private_listener, nullptr);

    // The exit code carries the outcome back: 0 for heard, 1 for refused, 2 for anything else and
    // 9 if the user could not be changed. The child leaves by _exit, so it never runs the
    // fixture's destructor, which would delete the parent's directory.
    auto post_as_nobody = [](const std::string& address) {
        pid_t child = fork();
        if (child == 0) {
            // The order is fixed: once setuid has given up root, the process may no longer change
            // its groups.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
            std::string detail;
            PostOutcome o = posix::post_to_bootstrap(
                address, PostRequest{"WM_ZARNOK_EXIT_INSTALL", 1, 2}, 10000, detail);
            _exit(o == PostOutcome::heard ? 0 : o == PostOutcome::refused ? 1 : 2);
        }
        return child;
    };

    pid_t child = post_as_nobody(listener->address());
    ASSERT_GT(child, 0);
    // Without this wait take_connections could run before the child has connected and find nobody
    // to answer.
    ASSERT_TRUE(wait_readable(listener->descriptor(), 10000));
    listener->take_connections();
    int status = 0;
    // This has to follow take_connections, because the child is waiting for the listener's answer
    // before it exits.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // a bootstrap is there and did not take it

    // The private directory keeps the other user from even reaching the socket.
    child = post_as_nobody(private_listener->address());
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);

    EXPECT_TRUE(queue_is_empty());
    // rmdir removes only an empty directory, so the listener and its socket have to go first.
    listener.reset();
    rmdir(open_dir.c_str());
}

TEST_F(EndSignal, NobodyListening) {
    std::string detail;
    EXPECT_EQ(posix::post_to_bootstrap(dir + "/none.sock", PostRequest{"WM_X", 0, 0}, 1000, detail),
              PostOutcome::not_listening);
    // A socket left behind by a bootstrap that is gone.
    const std::string stale = dir + "/boot-stale.sock";
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    // bind creates the socket's file and close does not remove it. Since listen was never called,
    // a connect finds the path but is refused, unlike the missing path above.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(s);
    EXPECT_EQ(posix::post_to_bootstrap(stale, PostRequest{"WM_X", 0, 0}, 1000, detail),
              PostOutcome::not_listening);
    EXPECT_FALSE(detail.empty());
}

TEST_F(EndSignal, PrivateDirectoriesAndTheScan) {
    // Under $XDG_RUNTIME_DIR when there is one...
    std::string error;
    // The name is qualified because inside this test a bare EndSignal means the fixture.
    std::unique_ptr<platform::EndSignal> in_runtime;
    std::string runtime_socket;
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", dir.c_str());
        in_runtime = listen_for_end_signal(ui, error);
        ASSERT_NE(in_runtime, nullptr) << error;
        runtime_socket = in_runtime->address();
        // rfind with position 0 can match only at the start, so a result of 0 means the path
        // begins with this prefix.
        EXPECT_EQ(runtime_socket.rfind(dir + "/zarnok/boot-", 0), 0u) << runtime_socket;
        struct stat st {};
        ASSERT_EQ(lstat((dir + "/zarnok").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(lstat(runtime_socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // ...else in a fresh directory of its own under /tmp.
    std::unique_ptr<platform::EndSignal> in_tmp;
    std::string tmp_socket;
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
        in_tmp = listen_for_end_signal(ui, error);
        ASSERT_NE(in_tmp, nullptr) << error;
        tmp_socket = in_tmp->address();
        const std::string prefix = "/tmp/zarnok-" + std::to_string(geteuid()) + ".";
        EXPECT_EQ(tmp_socket.rfind(prefix, 0), 0u) << tmp_socket;
        struct stat st {};
        const std::string parent = tmp_socket.substr(0, tmp_socket.rfind('/'));
        ASSERT_EQ(lstat(parent.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // The variable is set again, yet the scan must find the socket under /tmp as well as the
        // one in the runtime directory. The list is searched, not compared whole, because other
        // bootstraps of this user may be running.
        ScopedEnv xdg("XDG_RUNTIME_DIR", dir.c_str());
        const std::vector<std::string> found = posix::user_bootstrap_sockets();
        EXPECT_NE(std::find(found.begin(), found.end(), runtime_socket), found.end());
        EXPECT_NE(std::find(found.begin(), found.end(), tmp_socket), found.end());
    }
    // Closing removes the socket and the directory it made.
    const std::string tmp_parent = tmp_socket.substr(0, tmp_socket.rfind('/'));
    in_tmp.reset();
    // XDG_RUNTIME_DIR no longer points at dir by now, so closing has to work from the path chosen
    // at opening.
    in_runtime.reset();
    EXPECT_NE(access(tmp_socket.c_str(), F_OK), 0);
    EXPECT_NE(access(tmp_parent.c_str(), F_OK), 0);
    EXPECT_NE(access(runtime_socket.c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/zarnok").c_str(), F_OK), 0);
}

// --- zarnok-post, the program ---

struct PostRun {
    // Stays -1 when the program was ended by a signal and so has no exit code.
    int exit_code = -1;
    std::string err;
};

std::string zarnok_post() {
    // The environment variable takes precedence over the macro of the same name that was set when
    // the test was built.
    const char* build = std::getenv("ZRK_BUILD_DIR");
    return std::string(build != nullptr ? build : ZRK_BUILD_DIR) + "/apps/zarnok-post/zarnok-post";
}

// Starts zarnok-post with the environment changes; `serve` runs while it runs.
PostRun run_post(const std::vector<std::string>& args, const std::vector<std::string>& env_set,
             bool unset_socket, const std::function<void()>& serve) {
    int err_pipe[2];
    EXPECT_EQ(pipe(err_pipe), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        // The variable is removed before env_set is applied, so an entry there can still set it
        // again.
        if (unset_socket) unsetenv(boot_socket_variable);
        // putenv stores the pointer and makes no copy. env_set stays alive in the child until
        // execv replaces the process.
        for (const std::string& e : env_set) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        const std::string program = zarnok_post();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. 127 cannot be mistaken for the codes 0, 1 and 2 that the
        // tests expect from the program.
        _exit(127);
    }
    // The parent must close its own copy of the write end, or the read loop would never see the
    // end of the child's output.
    close(err_pipe[1]);
    // This runs before the pipe is drained and before waitpid, because the program may be waiting
    // for an answer that only serve brings about.
    if (serve) serve();
    PostRun run;
    char buffer[512];
    ssize_t n;
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, n);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(EndSignal, ZarnokPostToTheNamedBootstrap) {
    auto listener = listen();
    ASSERT_NE(listener, nullptr);
    Message m;
    PostRun run = run_post({"WM_ZARNOK_EXIT_INSTALL", "0x10", "-5"},
                       {std::string(boot_socket_variable) + "=" + listener->address()}, false,
                       [&] {
                           // A failed ASSERT leaves only this lambda; the test goes on with m
                           // unset, and the checks after the run report it.
                           ASSERT_TRUE(wait_readable(listener->descriptor(), 10000));
                           m = take();
                       });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(m.message, ui.register_window_message("WM_ZARNOK_EXIT_INSTALL"));
    EXPECT_EQ(m.wparam, 16u);
    EXPECT_EQ(m.lparam, -5);
}

TEST_F(EndSignal, ZarnokPostBroadcastsToTheUsersBootstraps) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", dir.c_str());
    std::string error;
    auto listener = listen_for_end_signal(ui, error);
    ASSERT_NE(listener, nullptr) << error;
    // The descriptor to wait on belongs to the posix listener, so the test needs that type behind
    // the returned interface.
    auto* posix_listener = dynamic_cast<Listener*>(listener.get());
    ASSERT_NE(posix_listener, nullptr);
    // A name of its own: other bootstraps of this user hear the broadcast too.
    const std::string name = "WM_ZRK_TEST_BROADCAST_" + std::to_string(getpid());
    Message m;
    // With the socket variable removed no single bootstrap is named, so the program has to look
    // for sockets under the directory given here. The parameters are left out and must arrive as
    // 0.
    PostRun run = run_post({name}, {"XDG_RUNTIME_DIR=" + dir}, true, [&] {
        ASSERT_TRUE(wait_readable(posix_listener->descriptor(), 10000));
        m = take();
    });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(m.message, ui.register_window_message(name));
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, 0);
}

TEST_F(EndSignal, ZarnokPostWithNobodyToHearIt) {
    PostRun run = run_post({"WM_ZARNOK_EXIT_INSTALL"},
                       {std::string(boot_socket_variable) + "=" + dir + "/gone.sock"}, false, {});
    EXPECT_EQ(run.exit_code, 1);
    // Exactly one newline means the failure is reported in a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("no bootstrap"), std::string::npos) << run.err;

    // Bad arguments give 2, which keeps them apart from the 1 for a post that nobody heard.
    run = run_post({"WM_X", "not-a-number"}, {}, true, {});
    EXPECT_EQ(run.exit_code, 2);
    run = run_post({}, {}, true, {});
    EXPECT_EQ(run.exit_code, 2);
    run = run_post({"--help"}, {}, true, {});
    EXPECT_EQ(run.exit_code, 0);
    run = run_post({"--version"}, {}, true, {});
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace zrk::platform
