// The bundled sample media and `make demo`: the generator writes the same
// media every time, every file lies on the disks the way the map says, and
// demo/run-demo takes the whole staged road and leaves the staging area empty.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

fs::path generator() { return build_dir() / "demo" / "bin" / "zarnok-demo-media"; }

RunResult generate(const fs::path& out) {
    RunOptions o;
    o.program = generator();
    o.arguments = {out.string(), tavik_program().string(), followup_program().string()};
    o.environment = {{"PATH", "/usr/bin:/bin"}};
    return run(o);
}

// Every file under a directory with its bytes, by relative path.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_text(e.path());
    return files;
}

TEST(DemoMedia, GeneratorIsDeterministicAndLaysOutEveryKindOfFile) {
    ScratchDir scratch;
    const RunResult first = generate(scratch.path() / "one");
    const RunResult second = generate(scratch.path() / "two");
    ASSERT_EQ(first.exit_code, 0) << describe(first);
    ASSERT_EQ(second.exit_code, 0) << describe(second);
    const auto one = tree_of(scratch.path() / "one");
    EXPECT_EQ(one, tree_of(scratch.path() / "two"));

    const fs::path media = scratch.path() / "one" / "media";
    EXPECT_EQ(names_in(media / "disk1"),
              (std::vector<std::string>{".windows-label", "1RODUCT.DAT", "F1LLOWUP.EXE", "README.TXT",
                                        "ZRKINST.MAP", "_TAVIK.EXE", "usrldus.bmp", "windows.prd",
                                        "windows.stp"}));
    EXPECT_EQ(names_in(media / "disk2"),
              (std::vector<std::string>{".windows-label", "2RODUCT.DAT", "F0LLOWUP.EXE",
                                        "_1AMPLES.DAT", "_HELP.TXT"}));
    EXPECT_EQ(names_in(media / "disk3"),
              (std::vector<std::string>{".windows-label", "0RODUCT.DAT", "LICENSE.TXT",
                                        "_0AMPLES.DAT"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(read_text(media / ("disk" + std::to_string(n)) / ".windows-label"),
                  "ZRKINST " + std::to_string(n) + "\n");
    // The installer lies there compressed, and expands to the program.
    const Bytes packed = demo::read_host_file(media / "disk1" / "_TAVIK.EXE");
    EXPECT_LT(packed.size(), fs::file_size(tavik_program()));
    EXPECT_EQ(packed.at(0), 13);
    EXPECT_EQ(read_text(media / "disk1" / "usrldus.bmp").substr(0, 2), "BM");
}

TEST(DemoMedia, RunDemoTakesTheStagedRoadAndLeavesTheStagingAreaEmpty) {
    ScratchDir scratch;
    RunOptions o;
    o.program = fs::path(ZRK_SOURCE_DIR) / "demo" / "run-demo";
    o.arguments = {build_dir().string()};
    o.environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                     {"HOME", scratch.path().string()},
                     {"XDG_RUNTIME_DIR", scratch.path().string()},
                     {"ZRK_UI", "console"},
                     {"ZRK_TEST_FAST_CLOCK", "1"}};
    fs::permissions(scratch.path(), fs::perms::owner_all);
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Decompress TAVIK.EXE\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran")) << describe(r);
    EXPECT_TRUE(contains(r.out, "is empty again.")) << describe(r);
    // What the installer found staged is, byte for byte, what the media hold.
    const fs::path originals = build_dir() / "demo" / "originals";
    std::size_t checked = 0;
    for (const auto& e : fs::directory_iterator(originals)) {
        const Bytes bytes = demo::read_host_file(e.path());
        EXPECT_TRUE(contains(r.out, "TAVIK: staged: " + e.path().filename().string() + " (" +
                                        std::to_string(bytes.size()) + " bytes, fnv1a64 " +
                                        fnv1a64(bytes) + ")\n"))
            << e.path().filename() << "\n" << describe(r);
        ++checked;
    }
    EXPECT_EQ(checked, 9u);
}

}  // namespace
}  // namespace zrk::e2e
