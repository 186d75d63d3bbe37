// Symbolic links at the names the real programs write and delete: a link to
// a read-only file outside, where zarnok-boot stages a file, where the
// installer's list has the cleanup delete one, and where zarnok-media
// extract puts one. The file the link names keeps its bytes, its mtime and
// its mode 0444; the links themselves are the staging directory's business.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

fs::path media_program() { return build_dir() / "apps" / "zarnok-media" / "zarnok-media"; }

// A read-only file outside every drive, and links to it.
struct Outside {
    explicit Outside(const World& w) : dir(w.root() / "outside"), file(dir / "PRECIOUS.TXT") {
        fs::create_directories(dir);
        demo::write_host_file(file, std::string("precious bytes\n"));
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        before = snapshot(dir);
    }
    void link_from(const fs::path& name) const { fs::create_symlink(file, name); }
    void expect_as_it_was() const {
        EXPECT_EQ(changes(before, snapshot(dir)), std::vector<std::string>{});
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    fs::path dir;
    fs::path file;
    std::map<std::string, std::string> before;
};

// An installer that lists what it was given, after making `extra` (shell
// lines run in the staging directory), and posts the end signal.
std::string installer(const std::string& list, const std::string& extra = "") {
    return "#!/bin/sh\n[ -n \"$TAVIK_MARK\" ] && echo ran > \"$TAVIK_MARK\"\n" + extra +
           "printf '" + list + "' > zrkinst.map\n"
           "exec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n";
}

void write_product(const World& w, const std::string& map, const std::string& tavik) {
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", map);
    m.put(1, "TAVIK.EXE", tavik);
    m.put(1, "README.TXT", "read me\r\n");
}

// A staged name already taken by a link: the copy refuses to write (or
// chmod) through it, the staging fails and starts nothing.
TEST(HostileLinks, LinkAtAStagedNameLeavesTheFileItNames) {
    World w;
    const Outside outside(w);
    write_product(w, demo::map_line("TAVIK.EXE", 1) + demo::map_line("README.TXT", 1),
                  installer("\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n"));
    outside.link_from(w.drive_c() / "TEMP" / "README.TXT");
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const auto media_before = snapshot(w.root() / "media");

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Copy README.TXT")) << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "ran")) << describe(r);
    outside.expect_as_it_was();
    EXPECT_EQ(changes(media_before, snapshot(w.root() / "media")), std::vector<std::string>{});
    // The link was there before the run: not the run's to delete.
    EXPECT_TRUE(fs::is_symlink(w.drive_c() / "TEMP" / "README.TXT"));
}

// A staged name that is a hard link of a writable file outside: the copy
// does not write into the file through its other name.
TEST(HostileLinks, HardLinkAtAStagedNameLeavesTheFileOutside) {
    World w;
    const fs::path dir = w.root() / "outside";
    fs::create_directories(dir);
    const fs::path file = dir / "NOTES.TXT";
    demo::write_host_file(file, std::string("my own notes\n"));
    const auto before = snapshot(dir);
    write_product(w, demo::map_line("TAVIK.EXE", 1) + demo::map_line("README.TXT", 1),
                  installer("\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n"));
    fs::create_hard_link(file, w.drive_c() / "TEMP" / "README.TXT");
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_EQ(changes(before, snapshot(dir)), std::vector<std::string>{}) << describe(r);
    EXPECT_EQ(read_text(file), "my own notes\n");
}

// The installer leaves links where its list names files: the cleanup
// removes a link at a listed name (clearing no read-only bit through it) and
// stops at a name behind a linked directory.
TEST(HostileLinks, CleanupRemovesListedLinksNeverWhatTheyName) {
    World w;
    const Outside outside(w);
    const std::string links = "ln -s '" + outside.file.string() + "' LINKED.TXT\n" + "ln -s '" +
                              outside.dir.string() + "' DIRLINK\n";
    write_product(w, demo::map_line("TAVIK.EXE", 1),
                  installer("\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n\"1\" LINKED.TXT %% f - - - 1 x\\r\\n"
                            "\"1\" DIRLINK\\\\PRECIOUS.TXT %% f - - - 1 x\\r\\n",
                            links));
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_FALSE(fs::exists(fs::symlink_status(w.drive_c() / "TEMP" / "LINKED.TXT"))) << describe(r);
    EXPECT_FALSE(fs::exists(w.drive_c() / "TEMP" / "TAVIK.EXE")) << describe(r);
    outside.expect_as_it_was();
}

// extract -f over a name that is a link: the link is replaced by the
// extracted file; the file it named is not touched, its mode least of all.
TEST(HostileLinks, ExtractOverALinkReplacesTheLinkOnly) {
    World w;
    const Outside outside(w);
    write_product(w, demo::map_line("README.TXT", 1), installer(""));
    const fs::path out = w.root() / "out";
    fs::create_directories(out);
    outside.link_from(out / "README.TXT");

    RunOptions o;
    o.program = media_program();
    o.directory = w.root();
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", (w.root() / "home").string()}};
    o.arguments = {"extract", w.media().disk(1).string(), "-d", out.string(), "--", "README.TXT"};
    const RunResult refused = run(o);
    EXPECT_EQ(refused.exit_code, 1) << describe(refused);
    outside.expect_as_it_was();

    o.arguments.insert(o.arguments.begin() + 1, "-f");
    const RunResult r = run(o);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_FALSE(fs::is_symlink(out / "README.TXT"));
    EXPECT_EQ(read_text(out / "README.TXT"), "read me\r\n");
    outside.expect_as_it_was();
}

}  // namespace
}  // namespace zrk::e2e
