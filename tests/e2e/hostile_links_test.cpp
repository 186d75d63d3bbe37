// Symbolic links at the names the real programs read, write and delete: a
// link to a read-only file outside, where zarnok-boot stages a file, where the
// installer's list has the cleanup delete one, where zarnok-media extract
// puts one, and on the disks both read. The file the link names keeps its bytes, its mtime and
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

// Where a disk's file is a symbolic link (to a file or a directory outside
// the disk, or to a file of the disk itself), the staging reads nothing
// through it: it stops with a line that names the link, the bytes it names
// are staged nowhere and nothing is started.
struct DiskLinkCase {
    const char* name;
    const char* map_source;  // the map entry's source name
    const char* link;        // the link's name on disk 1, and where it points
    bool to_outside_dir;     // the link names the outside directory, else its file
    bool inside;             // the link names OTHER.TXT of the disk instead
    const char* says;        // the end of the staging's last line
};

const DiskLinkCase disk_link_cases[] = {
    {"file_outside", "README.TXT", "README.TXT", false, false,
     "A:\\README.TXT is a symbolic link, which is never followed (status 22)"},
    {"directory_outside", "SUB\\PRECIOUS.TXT", "SUB", true, false,
     "A:\\SUB is a symbolic link, which is never followed"},
    {"file_inside_the_disk", "README.TXT", "README.TXT", false, true,
     "A:\\README.TXT is a symbolic link, which is never followed (status 22)"},
};

class DiskLinks : public ::testing::TestWithParam<DiskLinkCase> {};

TEST_P(DiskLinks, AreNeverStagedThrough) {
    const DiskLinkCase& c = GetParam();
    World w;
    w.drive_a = "type = removable\npath = media/disk1\n";
    const Outside outside(w);
    write_product(w, demo::map_line("TAVIK.EXE", 1) + demo::map_line(c.map_source, 1),
                  installer("\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n"));
    const fs::path disk = w.media().disk(1);
    fs::remove(disk / "README.TXT");
    w.media().put(1, "OTHER.TXT", "other bytes\r\n");
    const fs::path target = c.inside ? fs::path("OTHER.TXT") : c.to_outside_dir ? outside.dir : outside.file;
    fs::create_symlink(target, disk / c.link);
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();

    const RunResult r = w.run_boot({"/Q"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    const auto err = r.err_lines();
    ASSERT_FALSE(err.empty()) << describe(r);
    EXPECT_TRUE(err.back().size() >= std::string(c.says).size() &&
                err.back().compare(err.back().size() - std::string(c.says).size(), std::string::npos,
                                   c.says) == 0)
        << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "ran")) << describe(r);
    for (const auto& e : fs::recursive_directory_iterator(w.drive_c())) {
        if (e.is_regular_file()) {
            EXPECT_NE(read_text(e.path()), "precious bytes\n") << e.path();
        }
    }
    outside.expect_as_it_was();
}

INSTANTIATE_TEST_SUITE_P(Links, DiskLinks, ::testing::ValuesIn(disk_link_cases),
                         [](const ::testing::TestParamInfo<DiskLinkCase>& info) {
                             return std::string(info.param.name);
                         });

// zarnok-media reading a directory disk: a file that is a link is not
// extracted, its line names the link, and the other files still are.
TEST(HostileLinks, ExtractFromADirectoryDiskReadsNoLink) {
    World w;
    const Outside outside(w);
    write_product(w, demo::map_line("README.TXT", 1) + demo::map_line("TAVIK.EXE", 1), installer(""));
    const fs::path disk = w.media().disk(1);
    fs::remove(disk / "README.TXT");
    outside.link_from(disk / "README.TXT");
    const fs::path out = w.root() / "out";

    RunOptions o;
    o.program = media_program();
    o.directory = w.root();
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", (w.root() / "home").string()}};
    o.arguments = {"extract", "-q", disk.string(), "-d", out.string()};
    const RunResult r = run(o);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_TRUE(contains(r.err, "README.TXT: cannot open README.TXT: README.TXT on the disk "
                                "is a symbolic link, which is never followed"))
        << describe(r);
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "README.TXT"))) << describe(r);
    EXPECT_TRUE(fs::exists(out / "TAVIK.EXE")) << describe(r);
    outside.expect_as_it_was();
}

}  // namespace
}  // namespace zrk::e2e
