// A staged installer that is only a launcher, on the real zarnok-boot: it
// starts the real setup in the background and ends at once, and the setup
// posts the end signal later, from the staged files. The bootstrap waits for
// that signal with the staged files in place; the grace for a setup that
// never posts counts only from the end of the last program of the tree.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// The launcher: writes the list for the cleanup, notes its process id, and
// starts the setup in the background. The setup waits for a line through
// the FIFO $TREE_DIR/go, notes whether the staged PRODUCT.DAT is still
// there, posts the end signal where $TREE_POST is 1, and ends.
const char* launcher =
    "#!/bin/sh\n"
    "printf '\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n\"1\" BOOT.MAP %% f - - - 1 x\\r\\n"
    "\"1\" PRODUCT.DAT %% f - - - 1 x\\r\\n' > zrkinst.map\n"
    "sh -c 'read go < \"$TREE_DIR/go\"\n"
    "  if [ -f PRODUCT.DAT ]; then echo present; else echo gone; fi > \"$TREE_DIR/seen\"\n"
    "  if [ \"$TREE_POST\" = 1 ]; then\n"
    "    zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1; echo $? > \"$TREE_DIR/posted\"\n"
    "  fi' </dev/null >/dev/null &\n"
    "echo $$ > \"$TREE_DIR/launcher.pid\"\n"
    "exit 0\n";

struct TreeCase {
    const char* name;
    bool setup_posts;
};

class LauncherInstaller : public ::testing::TestWithParam<TreeCase> {};

TEST_P(LauncherInstaller, IsWaitedForUntilItsSetupHasEnded) {
    const TreeCase& c = GetParam();
    World w;
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + demo::map_line("PRODUCT.DAT", 1));
    m.put(1, "TAVIK.EXE", launcher);
    m.put(1, "PRODUCT.DAT", demo::sample_binary(5000, 3));
    const fs::path tree_dir = w.root() / "tree";
    fs::create_directories(tree_dir);
    ASSERT_EQ(::mkfifo((tree_dir / "go").c_str(), 0600), 0);
    w.host_environment["TREE_DIR"] = tree_dir.string();
    w.host_environment["TREE_POST"] = c.setup_posts ? "1" : "0";
    const fs::path staging = w.drive_c() / "TEMP";

    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();  // the fast clock: a grace passes at once
    o.timeout_ms = 60000;
    std::optional<std::chrono::steady_clock::time_point> launcher_gone;
    bool released = false;
    bool staged_while_setup_ran = false;
    o.watch = [&](pid_t, const RunResult&) {
        if (released) return;
        if (!launcher_gone) {
            std::ifstream in(tree_dir / "launcher.pid");
            pid_t pid = 0;
            if (!(in >> pid) || ::kill(pid, 0) == 0 || errno != ESRCH) return;
            launcher_gone = std::chrono::steady_clock::now();
        }
        // A moment for a bootstrap that took the launcher's end for the
        // installer's to go on and clean up, as it once did.
        if (std::chrono::steady_clock::now() - *launcher_gone < std::chrono::milliseconds(300)) return;
        staged_while_setup_ran = fs::exists(staging / "PRODUCT.DAT") && fs::exists(staging / "TAVIK.EXE");
        // The setup waits at the FIFO: opening it without a reader fails.
        const int fd = ::open((tree_dir / "go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        released = ::write(fd, "go\n", 3) == 3;
        ::close(fd);
    };
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    ASSERT_TRUE(released) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(staged_while_setup_ran) << describe(r);
    EXPECT_EQ(read_text(tree_dir / "seen"), "present\n") << describe(r);
    const bool grace_line = contains(r.err, "ended and sent no end signal in 30 seconds");
    if (c.setup_posts) {
        EXPECT_EQ(read_text(tree_dir / "posted"), "0\n") << "the bootstrap heard it";
        EXPECT_FALSE(grace_line) << describe(r);
    } else {
        EXPECT_TRUE(grace_line) << describe(r);
    }
    // The cleanup ran after the setup: the listed files, the list and the
    // product file are gone; C:\TEMP was there before and stays.
    EXPECT_EQ(names_in(staging), std::vector<std::string>{}) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Tree, LauncherInstaller,
                         ::testing::Values(TreeCase{"setup_posts", true},
                                           TreeCase{"setup_ends_without_posting", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::e2e
