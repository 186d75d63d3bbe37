// Signals and an installer that never posts, on the real zarnok-boot:
// SIGTERM, SIGINT and SIGHUP during the staging (at a disk prompt, with a
// file half written) and during the wait for the end signal end the run its
// own way: the socket goes, what was staged goes, T_E_M_P goes, no
// installer or follow-up program starts afterwards, and one line names the
// signal. An installer that ends without posting is waited for as long as
// the machine file's grace, then the run goes on as if it had posted.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// The installer stand-in: notes that it ran (TAVIK_MARK), lists what was
// staged, then does `tail` (shell lines).
std::string installer(const std::string& tail) {
    return "#!/bin/sh\n[ -n \"$TAVIK_MARK\" ] && echo ran > \"$TAVIK_MARK\"\n"
           "printf '\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n\"1\" BOOT.MAP %% f - - - 1 x\\r\\n"
           "\"1\" PRODUCT.DAT %% f - - - 1 x\\r\\n' > zrkinst.map\n" +
           tail;
}

// TAVIK.EXE on disk 1, PRODUCT.DAT in two pieces on disks 1 and 2.
void write_product(const World& w, const std::string& tavik) {
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + demo::map_line("PRODUCT.DAT", 1));
    m.put(1, "TAVIK.EXE", tavik);
    m.store(1, "PRODUCT.DAT", demo::sample_binary(200000, 21), false, 2);
}

int signal_number(const std::string& name) {
    return name == "SIGTERM" ? SIGTERM : name == "SIGINT" ? SIGINT : SIGHUP;
}

struct SignalCase {
    const char* name;
    const char* signal;
    bool walk;  // no TMP: the walk makes C:\T_E_M_P (else C:\TEMP, kept)
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

// At the prompt for disk 2 the first piece of PRODUCT.DAT is in the staging
// directory: the signal comes then.
TEST_P(Signals, DuringTheStagingRemoveWhatItStagedAndStartNothing) {
    const SignalCase& c = GetParam();
    World w;
    write_product(w, installer("exec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n"));
    if (c.walk) w.environment = "";
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const fs::path staging = w.drive_c() / (c.walk ? "T_E_M_P" : "TEMP");
    const auto c_before = snapshot(w.drive_c());
    const auto media_before = snapshot(w.root() / "media");

    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.terminal = true;  // the prompt waits for an answer that never comes
    o.timeout_ms = 60000;
    bool sent = false;
    std::uintmax_t half = 0;
    std::vector<std::string> sockets;
    o.watch = [&](pid_t program, const RunResult& so_far) {
        if (sent || !contains(so_far.err, "Please insert the disk")) return;
        std::error_code ec;
        half = fs::file_size(staging / "PRODUCT.DAT", ec);
        sockets = names_in(w.root() / "run" / "zarnok");
        sent = ::kill(program, signal_number(c.signal)) == 0;
    };
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    ASSERT_TRUE(sent) << describe(r);
    EXPECT_GT(half, 0u) << "the signal was to come with a file half written";
    EXPECT_LT(half, 200000u);
    EXPECT_EQ(sockets.size(), 1u) << "the socket was there while the run went on";
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err_lines().back(), std::string("zarnok-boot: stopped by ") + c.signal)
        << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_EQ(names_in(w.root() / "run" / "zarnok"), std::vector<std::string>{}) << describe(r);
    EXPECT_EQ(fs::exists(staging), !c.walk) << describe(r);
    EXPECT_EQ(changes(c_before, snapshot(w.drive_c())), std::vector<std::string>{}) << describe(r);
    EXPECT_EQ(changes(media_before, snapshot(w.root() / "media")), std::vector<std::string>{});
}

// The installer runs and does not post (it sleeps). The signal ends the
// wait: the cleanup runs as after the end signal, the follow-up program that
// boot.zrk names does not start.
TEST_P(Signals, DuringTheWaitEndTheRunWithoutTheFollowUp) {
    const SignalCase& c = GetParam();
    World w;
    const fs::path next = w.drive_c() / "APP" / "NEXT.SH";
    demo::write_host_file(next, "#!/bin/sh\necho started > '" + (w.root() / "next").string() + "'\n");
    make_executable(next);
    write_product(w, installer("printf 'BOOT=C:\\\\APP\\\\NEXT.SH\\r\\n' > boot.zrk\n"
                               "exec >/dev/null 2>&1 </dev/null\nexec sleep 120\n"));
    if (c.walk) w.environment = "";
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const fs::path staging = w.drive_c() / (c.walk ? "T_E_M_P" : "TEMP");

    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.timeout_ms = 60000;
    bool sent = false;
    o.watch = [&](pid_t program, const RunResult&) {
        if (sent || !fs::exists(w.root() / "ran") || !fs::exists(staging / "boot.zrk")) return;
        sent = ::kill(program, signal_number(c.signal)) == 0;
    };
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    ASSERT_TRUE(sent) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err_lines().back(), std::string("zarnok-boot: stopped by ") + c.signal)
        << describe(r);
    EXPECT_LT(r.seconds, 60.0);
    EXPECT_FALSE(fs::exists(w.root() / "next")) << describe(r);
    EXPECT_EQ(names_in(w.root() / "run" / "zarnok"), std::vector<std::string>{}) << describe(r);
    // The cleanup's work: the listed files, the list, the product file, and
    // a T_E_M_P the run made.
    EXPECT_EQ(fs::exists(staging), !c.walk) << describe(r);
    if (!c.walk) {
        EXPECT_EQ(names_in(staging), std::vector<std::string>{}) << describe(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Stop, Signals,
                         ::testing::Values(SignalCase{"sigterm_walk", "SIGTERM", true},
                                           SignalCase{"sigint_temp", "SIGINT", false},
                                           SignalCase{"sighup_walk", "SIGHUP", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An installer that ends without posting, and a grace of 1 second in the
// machine file: the run goes on after it, cleans up and says so.
TEST(EndGrace, InstallerThatEndsWithoutPostingIsWaitedForTheGrace) {
    World w;
    write_product(w, installer("exit 0\n"));
    w.environment = "";
    w.extra_sections = "grace = 1\n";  // lands in [program], the last section
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const RunResult r = w.run_boot({}, true, 60000);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: C:\\T_E_M_P\\tavik.exe ended and sent no end signal "
                                "in 1 second; going on as if it had\n"))
        << describe(r);
    EXPECT_FALSE(fs::exists(w.drive_c() / "T_E_M_P")) << describe(r);
    EXPECT_LT(r.seconds, 30.0) << describe(r);
}

}  // namespace
}  // namespace zrk::e2e
