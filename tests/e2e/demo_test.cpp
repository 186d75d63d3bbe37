// The bundled sample media and `make demo`: zarnok-media author writes them
// from demo/product, every disk fits a floppy and verifies, and
// demo/run-demo takes the whole staged road and leaves the staging area empty.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

fs::path demo_dir() { return build_dir() / "demo"; }

std::vector<fs::path> demo_disks() {
    std::vector<fs::path> disks;
    for (int n = 1; fs::exists(demo_dir() / "media" / ("disk" + std::to_string(n))); ++n)
        disks.push_back(demo_dir() / "media" / ("disk" + std::to_string(n)));
    return disks;
}

RunResult run_tool(const fs::path& program, const std::vector<std::string>& arguments,
                   const fs::path& home) {
    RunOptions o;
    o.program = program;
    o.arguments = arguments;
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) o.environment[keep] = v;
    o.directory = home;
    return run(o);
}

TEST(DemoMedia, AuthoredFromTheProductDirectoryAndSound) {
    const std::vector<fs::path> disks = demo_disks();
    ASSERT_GE(disks.size(), 3u);
    std::string machine = read_text(demo_dir() / "machine.ini");
    std::string changer = "media =";
    for (std::size_t n = 1; n <= disks.size(); ++n) {
        EXPECT_EQ(read_text(disks[n - 1] / ".windows-label"), "ZRKINST " + std::to_string(n) + "\n");
        changer += " media/disk" + std::to_string(n);
    }
    EXPECT_TRUE(contains(machine, changer + "\n")) << machine;

    const std::vector<std::string> first = names_in(disks[0]);
    for (const char* name : {"WINDOWS.STP", "WINDOWS.PRD", "ZRKINST.MAP", "USRLDUS.BMP"})
        EXPECT_NE(std::find(first.begin(), first.end(), name), first.end()) << name;
    // The installer lies there compressed, and expands to the program.
    const fs::path packed = disks[0] / "_TAVIK.EXE";
    const fs::path first_piece = disks[0] / "_1AVIK.EXE";
    ASSERT_TRUE(fs::exists(packed) || fs::exists(first_piece));
    EXPECT_EQ(demo::read_host_file(fs::exists(packed) ? packed : first_piece).at(0), 13);
    // The manifest puts one file on each of disks 2 and 3.
    EXPECT_TRUE(fs::exists(disks[1] / "FOLLOWUP.EXE") || fs::exists(disks[1] / "_OLLOWUP.EXE"));
    EXPECT_TRUE(fs::exists(disks[2] / "LICENSE.TXT") || fs::exists(disks[2] / "_LICENSE.TXT"));

    ScratchDir scratch;
    std::vector<std::string> verify = {"verify"};
    for (const fs::path& d : disks) verify.push_back(d.string());
    const RunResult v =
        run_tool(build_dir() / "apps" / "zarnok-media" / "zarnok-media", verify, scratch.path());
    EXPECT_EQ(v.exit_code, 0) << describe(v);
}

// Each disk goes onto a real floppy: mcopy puts its files onto a fresh
// 360K image (and so onto a 1.44M one) without running out of room.
TEST(DemoMedia, EveryDiskFitsAFloppy) {
    if (!fs::exists("/usr/bin/mformat")) GTEST_SKIP() << "mtools is not installed";
    ScratchDir scratch;
    for (const fs::path& disk : demo_disks()) {
        const std::string image = (scratch.path() / (disk.filename().string() + ".img")).string();
        const RunResult f = run_tool("/usr/bin/mformat", {"-C", "-f", "360", "-i", image, "::"}, scratch.path());
        ASSERT_EQ(f.exit_code, 0) << describe(f);
        std::vector<std::string> copy = {"-i", image};
        for (const std::string& name : names_in(disk))
            if (name != ".windows-label") copy.push_back((disk / name).string());
        copy.push_back("::");
        const RunResult c = run_tool("/usr/bin/mcopy", copy, scratch.path());
        EXPECT_EQ(c.exit_code, 0) << disk << "\n" << describe(c);
    }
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
    // What the installer found staged is, byte for byte, the product's files
    // with disk 1's product file and map.
    std::map<std::string, fs::path> expected = {
        {"WINDOWS.PRD", demo_dir() / "media" / "disk1" / "WINDOWS.PRD"},
        {"BOOT.MAP", demo_dir() / "media" / "disk1" / "ZRKINST.MAP"}};
    for (const std::string& name : names_in(demo_dir() / "product"))
        if (name != "zarnok-media.manifest" && name != "USRLDUS.BMP")
            expected[name] = demo_dir() / "product" / name;
    std::set<std::string> want, staged;
    for (const auto& [name, path] : expected) {
        const Bytes bytes = demo::read_host_file(path);
        want.insert(name + " (" + std::to_string(bytes.size()) + " bytes, fnv1a64 " + fnv1a64(bytes) + ")");
    }
    for (const std::string& line : r.out_lines())
        if (line.rfind("TAVIK: staged: ", 0) == 0) staged.insert(line.substr(15));
    EXPECT_EQ(staged, want) << describe(r);
}

}  // namespace
}  // namespace zrk::e2e
