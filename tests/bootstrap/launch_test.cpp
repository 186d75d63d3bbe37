// The installer launch: the command line, the memory check, the start errors
// and their boxes, the hidden window, the staged wait that only the exit
// message ends, and a real staged run whose installer posts through zarnok-post.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bootstrap/launch.hpp"
#include "bootstrap/shell.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/version_fixture.hpp"
#include "staging_recording_ui.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"
#include "system/fs.hpp"

namespace zrk::boot {
namespace {

using platform::Message;
using platform::MessageId;
using platform::WindowHandle;

// The recording interface that also keeps every dispatched message and can
// react to one (to post the next message of a scene).
class DispatchUi : public test::RecordingUi {
public:
    // The message is kept first, then the reaction runs, then the base class gets it. A message
    // posted by the reaction is therefore queued before the window procedure sees the present one.
    std::intptr_t dispatch_message(const Message& m) override {
        dispatched.push_back(m);
        if (on_dispatch) on_dispatch(m);
        return RecordingUi::dispatch_message(m);
    }
    std::vector<Message> dispatched;
    // Empty unless a test sets it. A reaction that captures locals of the test must be taken out
    // again before they go.
    std::function<void(const Message&)> on_dispatch;
};

// The main window needs a procedure to be registered, but these tests want nothing from it beyond
// the default handling.
std::intptr_t main_procedure(WindowHandle w, MessageId m, std::uintptr_t wp, std::intptr_t lp) {
    return platform::ui().def_window_proc(w, m, wp, lp);
}

// Records each start and answers with a chosen code; `action` runs inside it.
struct FakeStarter : platform::ProgramStarter {
    struct Call {
        std::string path;
        std::vector<std::string> words;
        bool make_executable = false;
    };
    // Success unless a test puts an error code here.
    unsigned result = platform::exec_started;
    // Runs before the start returns, so what it posts is already queued when a staged launch
    // begins to wait.
    std::function<void()> action;
    std::vector<Call> calls;
    // Calling it plays the end of the program, with the exit code as its argument.
    std::function<void(int)> on_end;  // of the last start
    unsigned start(const std::string& path, const std::vector<std::string>& words,
                   const platform::StartOptions& options) override {
        calls.push_back({path, words, options.make_executable});
        // Stored before the action runs, because an action may call it at once to play a program
        // that ends immediately.
        on_end = options.on_end;
        if (action) action();
        return result;
    }
};

struct Launch : ::testing::Test {
    test::DriveTree tree;
    // Time stands still unless it is moved on, so waits of hours cost no real time and can be
    // compared to the millisecond.
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped_clock{clock};
    DispatchUi ui;
    // Declared after the interface it installs, so it is destroyed first and the interface
    // outlives its use.
    platform::ScopedUi scoped_ui{ui};
    FakeStarter starter;
    // The host's own start instead of the double, for runs of real programs.
    bool host_start = false;
    std::string command_line;  // of the last start
    // Differs from every code the tests expect, so an end with code 0 can be told from no end at
    // all.
    int ended_with = -1;
    int end_calls = 0;
    LaunchServices services;
    WindowHandle main_window = 0;
    const std::string tavik = "C:\\T_E_M_P\\tavik.exe";

    // Sets up the tree without building it, so a test can still add machine settings before it
    // calls build.
    void SetUp() override {
        tree.drive('A', "cdrom").drive('C').windows("C:\\WINDOWS");
        tree.mkdir("C:\\T_E_M_P");
    }
    // The default of 16 MB lies well above the 3072000 bytes the launch asks for.
    void build(std::uint32_t memory = 16 * 1024 * 1024) {
        tree.memory(memory);
        tree.build();
        ProcessValues& values = process_values();
        // The process values are shared by all tests of the program; text left by an earlier one
        // must not pass for this one's.
        values.message_buffer[0] = '\0';
        ASSERT_TRUE(ui.register_class({"BootClass", main_procedure}));
        main_window = ui.create_window("BootClass", product_title, 0, 0, 400, 224);
        ui.show_window(main_window, platform::SW_SHOWNORMAL);
        values.main_window = main_window;
        // The staged wait compares messages with this number, so it has to be registered before a
        // launch.
        values.exit_message = ui.register_window_message(exit_message_name);
        ended_with = -1;
        end_calls = 0;
        services.start_program = [this](const std::string& line, const std::string& path,
                                        const std::vector<std::string>& words,
                                        const platform::StartOptions& options) {
            command_line = line;
            // Looked at when a program is started, so a test may switch to the host's start after
            // build.
            if (host_start) return real_launch_services().start_program(line, path, words, options);
            return starter.start(path, words, options);
        };
        // Notes the code and returns, where a real end would take the test program with it. The
        // launch therefore comes back to its caller even after asking for the end.
        services.end_program = [this](int code) {
            ended_with = code;
            ++end_calls;
        };
    }
    // The window goes with this test's interface, while the process values live on, so the handle
    // must not stay behind.
    void TearDown() override { process_values().main_window = 0; }
    Status launch(const std::string& path, int count, const std::vector<std::string>& vector,
                  LaunchMode mode) {
        return launch_program(services, path, count, vector, mode);
    }
    // Messages until the queue has nothing more now (window paints included).
    void drain() {
        // A marker of our own: get_message is sure to find something, and the loop ends when the
        // marker comes back. What was taken before it is dropped without being dispatched.
        ui.post_message(0, platform::WM_USER + 99, 0, 0);
        Message m;
        do {
            ui.get_message(m);
        } while (m.message != platform::WM_USER + 99);
        ui.dispatched.clear();
    }
};

TEST(CommandLine, Layout) {
    struct Case {
        int count;
        std::vector<std::string> vector;
        std::string line;
        std::vector<std::string> words;
    };
    const std::string path = "C:\\T_E_M_P\\tavik.exe";
    // The count includes element 0, which is never passed on. One space follows the path even
    // without arguments, and an empty word leaves two spaces in a row. A word with a blank is not
    // quoted in the line but stays one entry in the word list.
    const Case cases[] = {
        {3, {"BOOT.EXE", "/Q", "X"}, path + " /Q X", {"/Q", "X"}},
        {1, {"BOOT.EXE"}, path + " ", {}},
        {0, {}, path + " ", {}},
        {2, {"BOOT.EXE", "two words"}, path + " two words", {"two words"}},
        {3, {"BOOT.EXE", "", "Y"}, path + "  Y", {"", "Y"}},
        {5, {"BOOT.EXE", "A"}, path + " A", {"A"}},  // a count past the vector stops at its end
        {2, {"BOOT.EXE", "A", "B"}, path + " A", {"A"}},
    };
    for (const Case& c : cases) {
        // Must be gone afterwards: the list is replaced, not added to.
        std::vector<std::string> words = {"stale"};
        EXPECT_EQ(build_command_line(path, c.count, c.vector, &words), c.line);
        EXPECT_EQ(words, c.words);
    }
}

TEST(CommandLine, CutToTheBuffer) {
    const std::string path = "C:\\T_E_M_P\\tavik.exe";
    const std::string long_word(600, 'L');
    std::vector<std::string> words;
    const std::string line =
        build_command_line(path, 4, {"BOOT.EXE", long_word, long_word, "LAST"}, &words);
    // One place of the buffer is left for the closing zero.
    EXPECT_EQ(line.size(), command_line_size - 1);
    EXPECT_EQ(line, (path + " " + long_word + " " + long_word).substr(0, command_line_size - 1));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], long_word);
    // The path has 20 characters, so with two spaces and the first word of 600 the second begins
    // after 622. It keeps what then fits, and LAST has no room at all.
    EXPECT_EQ(words[1], long_word.substr(0, command_line_size - 1 - path.size() - 2 - 600));
    // Cut right after a separator: the next word is not there at all.
    const std::string exact(command_line_size - 1 - path.size() - 2, 'E');
    // The path, a space, the long word and a second space fill the line exactly. NEXT must not
    // show up in the list as an empty word, which would reach the program as an extra argument.
    build_command_line(path, 3, {"BOOT.EXE", exact, "NEXT"}, &words);
    EXPECT_EQ(words, std::vector<std::string>{exact});
}

TEST_F(Launch, StartsWithTheArgumentWordsAndHidesTheWindow) {
    build();
    ASSERT_TRUE(ui.is_visible(main_window));
    EXPECT_EQ(launch(tavik, 3, {"BOOT.EXE", "/Q", "X"}, LaunchMode::direct), Status::ok);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_EQ(starter.calls[0].path, tavik);
    // The program's own name is left out; the starter gets it as the path.
    EXPECT_EQ(starter.calls[0].words, (std::vector<std::string>{"/Q", "X"}));
    // A direct start leaves the file as it is; the staged one asks for it to be made executable.
    EXPECT_FALSE(starter.calls[0].make_executable);
    EXPECT_EQ(command_line, tavik + " /Q X");
    EXPECT_FALSE(ui.is_visible(main_window));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Launch, ChainedProgramHasNoArguments) {
    build();
    // Count 0 with an empty vector is what the driver passes for a follow-up program without
    // arguments; nothing may be read from element 0 then.
    EXPECT_EQ(launch("C:\\NEXT.EXE", 0, {}, LaunchMode::direct), Status::ok);
    ASSERT_EQ(starter.calls.size(), 1u);
    EXPECT_TRUE(starter.calls[0].words.empty());
    EXPECT_EQ(command_line, "C:\\NEXT.EXE ");
}

TEST_F(Launch, MemoryThreshold) {
    struct Case {
        std::uint32_t free;
        bool starts;
    };
    // Changes the answer about free memory and leaves the rest to the tree's machine.
    struct Memory : test::InterceptingMachine {
        std::uint32_t bytes;
        Memory(platform::Machine& m, std::uint32_t b) : InterceptingMachine(m), bytes(b) {}
        std::uint32_t free_memory() override { return bytes; }
    };
    build();
    // The limit is 3000 * 1024 = 3072000 bytes and counts as enough; one byte less is refused.
    for (const Case c : {Case{3071999, false}, Case{3072000, true}, Case{0, false}}) {
        SCOPED_TRACE(c.free);
        Memory memory(tree.machine(), c.free);
        platform::ScopedMachine use(memory);
        starter.calls.clear();
        ui.boxes.clear();
        end_calls = 0;
        // The accepted case hides the window, so without this the last case could not show that a
        // refusal leaves it visible.
        ui.show_window(main_window, platform::SW_SHOWNORMAL);
        // A refusal is no failure for the caller: the status is ok, and the box and the end
        // request carry the news.
        EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::direct), Status::ok);
        if (c.starts) {
            EXPECT_EQ(starter.calls.size(), 1u);
            EXPECT_EQ(end_calls, 0);
            EXPECT_TRUE(ui.boxes.empty());
            continue;
        }
        EXPECT_TRUE(starter.calls.empty());
        EXPECT_EQ(end_calls, 1);
        // The program is asked to end exactly once, with code 0, although nothing was started.
        EXPECT_EQ(ended_with, 0);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, no_memory_message);
        EXPECT_EQ(ui.boxes[0].title, product_title);
        EXPECT_EQ(ui.boxes[0].style, platform::MB_ICONEXCLAMATION);
        EXPECT_TRUE(ui.is_visible(main_window));  // ended before the window was hidden
    }
}

TEST_F(Launch, StartErrorsAreToldAndTheLaunchGoesOn) {
    build();
    struct Case {
        unsigned code;
        std::string text;
    };
    const std::string path_text = "Installer executable file path is incorrect.";
    // Codes 0 and 8 share the memory text, 2 and 3 the path text; the others listed here have one
    // of their own.
    std::vector<Case> cases = {
        {0, no_memory_message},
        {8, no_memory_message},
        {2, path_text},
        {3, path_text},
        {10, "Windows version was incorrect."},
        {11, "Not a Windows Application."},
        {12, "Application was designed for a different operating system."},
        {14, "Type of executable file was unknown."},
        {15, "Attempt to load a real-mode application."},
        {16, "The Zarnok Installer is already in use."},
        {19, "Attempt to load a compressed executable file."},
        {21, "Application requires Microsoft Windows 32-bit extensions."},
    };
    // Codes without a text of their own get a general one with the number in it, so code 5 ends in
    // "(error 5).".
    for (unsigned code : {1u, 4u, 5u, 6u, 7u, 9u, 13u, 17u, 18u, 20u, 22u, 31u}) {
        cases.push_back({code, "The Zarnok Installer could not be started (error " +
                                   std::to_string(code) + ")."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        starter.result = c.code;
        ui.boxes.clear();
        // Staged: a failed start does not wait (an empty queue would abort the test).
        EXPECT_EQ(launch(tavik, 2, {"BOOT.EXE", "/Q"}, LaunchMode::staged), Status::ok);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.text);
        EXPECT_EQ(ui.boxes[0].title, product_title);
        EXPECT_EQ(ui.boxes[0].style, platform::MB_ICONEXCLAMATION);
        // The text is also left in the process-wide buffer, and it must be the one the box showed.
        EXPECT_EQ(std::string(process_values().message_buffer), c.text);
    }
    // Unlike a lack of memory, a failed start does not ask the program to end.
    EXPECT_EQ(end_calls, 0);
}

TEST_F(Launch, MissingProgramOnTheRealStarter) {
    build();
    host_start = true;
    // A missing file and a missing directory must both lead to the same text. The staged mode also
    // shows that a failed real start does not leave the launch waiting.
    for (const char* missing : {"C:\\T_E_M_P\\tavik.exe", "C:\\NO\\SUCH\\tavik.exe"}) {
        ui.boxes.clear();
        EXPECT_EQ(launch(missing, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::ok);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "Installer executable file path is incorrect.");
    }
}

TEST_F(Launch, StagedWaitEndsOnTheExitMessageAlone) {
    build();
    // Clears away what creating and showing the window left behind, so the list checked below
    // holds messages of the launch alone.
    drain();
    const MessageId exit_message = process_values().exit_message;
    struct Scene {
        WindowHandle window;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    // The window and both parameters vary to show that the message number alone ends the wait.
    for (const Scene scene : {Scene{0, 0, 0}, Scene{1, 7, -3}, Scene{1, ~std::uintptr_t{0}, 99}}) {
        // The handle is not known before build, so 1 in a scene means the main window and 0 means
        // no window.
        const WindowHandle target = scene.window == 1 ? main_window : 0;
        ui.dispatched.clear();
        // The installer's run: a quit message first, then some other message,
        // and only then its end.
        starter.action = [&] { ui.post_quit_message(0); };
        // Each message sets off the next: the quit message is dispatched and posts WM_USER + 5,
        // whose dispatch posts the exit message. If the wait stopped at the quit message, the
        // chain would break there.
        ui.on_dispatch = [&](const Message& m) {
            if (m.message == platform::WM_QUIT) ui.post_message(main_window, platform::WM_USER + 5, 0, 0);
            if (m.message == platform::WM_USER + 5)
                ui.post_message(target, exit_message, scene.wparam, scene.lparam);
        };
        EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::ok);
        // The reaction refers to locals of this round and must not outlive them.
        ui.on_dispatch = nullptr;
        std::vector<MessageId> seen;
        for (const Message& m : ui.dispatched) seen.push_back(m.message);
        // The exit message is missing from the list because the wait takes it without dispatching
        // it.
        EXPECT_EQ(seen, (std::vector<MessageId>{platform::WM_QUIT, platform::WM_USER + 5}));
        ASSERT_TRUE(starter.calls.back().make_executable);
    }
}

TEST_F(Launch, DirectModeDoesNotWait) {
    build();
    drain();
    ui.post_message(0, platform::WM_USER + 3, 0, 0);
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::direct), Status::ok);
    EXPECT_TRUE(ui.dispatched.empty());
    Message m;
    ui.get_message(m);
    // The direct launch did not touch the queue.
    EXPECT_EQ(m.message, platform::WM_USER + 3);  // still waiting to be taken
}

TEST_F(Launch, Ctl3dv2IsUpdatedBeforeTheStart) {
    build();
    const std::string new_library =
        test::as_text(test::ne_file(test::file_version_block(false, "2.05")));
    // The installed library is 2.04 and the one beside the program 2.05, so the newer one has to
    // replace it.
    tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL",
                    test::as_text(test::ne_file(test::file_version_block(false, "2.04"))));
    tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", new_library);
    std::string at_start;
    // Read from inside the start. A look after the launch could not tell whether the library was
    // replaced before or after it.
    starter.action = [&] { at_start = tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"); };
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::direct), Status::ok);
    EXPECT_EQ(at_start, new_library);
}

// The whole road with real processes: the staged installer is a script that
// notes its arguments and working directory, then posts the exit message
// through zarnok-post to the socket the bootstrap exported to it.
TEST_F(Launch, RealInstallerPostsItsEnd) {
    build();
    host_start = true;
    std::string error;
    // Has to stay alive until the launch returns, or the installer's message would find no one
    // listening.
    auto listener = platform::listen_for_end_signal(ui, error);
    ASSERT_NE(listener, nullptr) << error;
    // Gives the incoming end message a window to go to, from where the staged wait picks it up.
    listener->set_target_window(main_window);
    const char* build_dir = std::getenv("ZRK_BUILD_DIR");
    // The environment names the build directory when it is set; otherwise the path compiled into
    // the test is used.
    const std::string post =
        std::string(build_dir != nullptr ? build_dir : ZRK_BUILD_DIR) + "/apps/zarnok-post/zarnok-post";
    // One argument per line, so a word with a blank can be told from two words. The files are
    // named without a directory and land in the working directory; exec lets the poster take the
    // place of the shell.
    tree.write_file(tavik,
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
                    "pwd -P > cwd.txt\n"
                    "exec '" + post + "' WM_ZARNOK_EXIT_INSTALL 1 2\n");
    // The script inherits this directory and writes its two files there, so the change must come
    // before the launch.
    ASSERT_EQ(change_directory("C:\\T_E_M_P"), Status::ok);
    EXPECT_EQ(launch(tavik, 3, {"BOOT.EXE", "/Q", "two words"}, LaunchMode::staged),
              Status::ok);
    EXPECT_TRUE(ui.boxes.empty());
    // "two words" arrives as one argument, although the command line shows it without quotes: the
    // program is started from the word list, not from the line.
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\args.txt"), "/Q\ntwo words\n");
    // pwd -P prints the path with links resolved, so the expected path must be resolved the same
    // way.
    const std::string real = std::filesystem::canonical(tree.host("C:\\T_E_M_P")).string();
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\cwd.txt"), real + "\n");
    EXPECT_EQ(command_line, tavik + " /Q two words");
}

// The installer ended without posting: the wait goes on for the grace of the
// machine file (30 seconds without one) and then ends as if the message had
// come, with a line naming the program and the seconds; an exit message
// within the grace ends it as ever; a grace of 0 waits for ever.
class LaunchGrace : public Launch {
protected:
    // Machine settings have to be in the tree before it is built. An empty line adds no section,
    // which leaves the grace at its default.
    void build(const std::string& program_line) {
        if (!program_line.empty()) tree.extra("[program]\n" + program_line + "\n");
        Launch::build();
    }
    void TearDown() override {
        // A stop request holds for the whole process and would make the launches of later tests
        // return stopped.
        platform::clear_stop_request();
        Launch::TearDown();
    }
};

struct GraceCase {
    const char* name;
    const char* machine_line;     // [program] line, "" for none
    std::uint64_t exit_after_ms;  // when the exit message comes (0: never)
    // How far the manual clock must have moved when the launch returns, in milliseconds.
    std::uint64_t waited_ms;
    const char* line;             // on standard error ("" for none)
};

// Takes the parameter interface alone, since LaunchGrace already brings the test base class and
// TestWithParam would add a second one.
class LaunchGraceCases : public LaunchGrace, public ::testing::WithParamInterface<GraceCase> {};

TEST_P(LaunchGraceCases, EndTheWaitAfterTheInstallersEnd) {
    const GraceCase& c = GetParam();
    build(c.machine_line);
    const std::uint64_t start = clock.now_ms();
    starter.action = [&] {
        // Called while the start is still running, so the grace begins at the time the launch was
        // made.
        starter.on_end(0);  // gone at once, without posting
        // Something else that keeps the queue going, as a window would.
        (void)ui.set_timer(9, 60 * 1000);
        if (c.exit_after_ms != 0) {
            // Counted from the start of the launch, which here is also the installer's end.
            clock.at(start + c.exit_after_ms,
                     [&] { ui.post_message(0, process_values().exit_message, 0, 0); });
        }
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::ok);
    // Compared whole, so a wait ended by the exit message must print nothing at all.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    // Exact to the millisecond: the 30 second grace ends by itself, before the 60 second timer has
    // fired for the first time.
    EXPECT_EQ(clock.now_ms() - start, c.waited_ms);
    ui.kill_timer(9);
}

// One second is written in the singular. With a grace of 60 the message after 20 seconds ends the
// wait at 20000 ms. With 0 the wait is still going five hours later, when the message comes.
INSTANTIATE_TEST_SUITE_P(
    Machine, LaunchGraceCases,
    ::testing::Values(
        GraceCase{"default_thirty_seconds", "", 0, 30000,
                  "zarnok-boot: C:\\T_E_M_P\\tavik.exe ended and sent no end signal in 30 "
                  "seconds; going on as if it had\n"},
        GraceCase{"one_second", "grace = 1", 0, 1000,
                  "zarnok-boot: C:\\T_E_M_P\\tavik.exe ended and sent no end signal in 1 "
                  "second; going on as if it had\n"},
        GraceCase{"exit_message_within_the_grace", "grace = 60", 20000, 20000, ""},
        GraceCase{"zero_waits_for_ever", "grace = 0", 5 * 3600 * 1000, 5 * 3600 * 1000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The grace counts from the installer's end, not from its start.
TEST_F(LaunchGrace, CountsFromTheEnd) {
    build("grace = 10");
    const std::uint64_t start = clock.now_ms();
    starter.action = [&] {
        (void)ui.set_timer(9, 1000);
        // The program runs for 45 seconds, longer than the grace of 10, and the wait must not run
        // out meanwhile. Its exit code of 3 makes no difference.
        clock.at(start + 45000, [&] { starter.on_end(3); });
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::ok);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("in 10 seconds"), std::string::npos);
    // The end is heard at the next message after it (the 1-second timer here).
    EXPECT_GE(clock.now_ms() - start, 55000u);
    // 45 + 10 gives 55 seconds at the earliest, and hearing of the end may take one more timer
    // period. Counting from the start would give 10.
    EXPECT_LE(clock.now_ms() - start, 56000u);
    ui.kill_timer(9);
}

// A stop request (a real SIGTERM here) ends the wait; nothing starts after it.
TEST_F(LaunchGrace, StopRequestEndsTheWaitAndStartsNothingMore) {
    build("");
    std::string error;
    // Must be in place before the signal is raised, as an unhandled SIGTERM ends the process, and
    // must stay alive through the launch.
    auto watch = platform::watch_for_stop_requests(ui, error);
    ASSERT_TRUE(watch) << error;
    const std::uint64_t start = clock.now_ms();
    starter.action = [&] {
        (void)ui.set_timer(9, 1000);
        // The installer has not ended at this point, so no grace is running and the stop request
        // alone can end the wait.
        clock.at(start + 7000, [] { ::raise(SIGTERM); });
    };
    // The interrupted launch itself still returns ok, since its program was started; the request
    // shows in stop_request and in the launches after it.
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::ok);
    EXPECT_EQ(clock.now_ms() - start, 7000u);
    EXPECT_STREQ(platform::stop_request(), "SIGTERM");
    ui.kill_timer(9);
    starter.calls.clear();
    // The request stays in force, so both modes refuse before the starter is reached, and without
    // a box.
    EXPECT_EQ(launch("C:\\APP\\NEXT.EXE", 0, {}, LaunchMode::direct), Status::stopped);
    EXPECT_EQ(launch(tavik, 1, {"BOOT.EXE"}, LaunchMode::staged), Status::stopped);
    EXPECT_TRUE(starter.calls.empty());
    EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace zrk::boot
