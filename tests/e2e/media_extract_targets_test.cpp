// zarnok-media extract into a directory that holds symbolic links: a link in
// the place of a file is an existing file (refused without -f, replaced and
// never written through with -f), and a link in the place of a directory is
// never followed out of the output directory.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// HOME and the working directory are both the scratch directory, so a per-user file or a relative
// path lands there. It has to exist before the call.
RunResult media(const std::vector<std::string>& arguments, const fs::path& home) {
    RunOptions o;
    o.program = build_dir() / "apps" / "zarnok-media" / "zarnok-media";
    o.arguments = arguments;
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    o.directory = home;
    return run(o);
}

// Parents are created first, since an ofstream makes no directories. Binary mode keeps the CR LF
// pairs of the map lines as written.
void put_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, not an error. Callers compare with non-empty
// text, so a missing file still fails their check.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MediaExtractTargets, LinksInTheOutputDirectoryAreNeverFollowed) {
    ScratchDir scratch;
    const fs::path home = scratch.path();
    const fs::path disk = home / "disk", out = home / "out", outside = home / "outside";
    put_file(disk / ".windows-label", "ZRKINST 1");
    put_file(disk / "WINDOWS.PRD", "[product]\r\nZarnok Product\r\n10K\r\n");
    put_file(disk / "DATA.TXT", "data from the disk\r\n");
    // Two targets land on file links and three pass through a directory link: at the top, at the
    // top in lower case, and one level down. The lower-case line needs dirlink matched with the
    // link DIRLINK regardless of case.
    put_file(disk / "ZRKINST.MAP",
             "\"1\" DATA.TXT FILELINK.TXT 1\r\n"
             "\"1\" DATA.TXT DANGLING.TXT 1\r\n"
             "\"1\" DATA.TXT DIRLINK\\INSIDE.TXT 1\r\n"
             "\"1\" DATA.TXT dirlink\\lower.txt 1\r\n"
             "\"1\" DATA.TXT DEEP\\DIRLINK\\INSIDE.TXT 1\r\n");
    fs::create_directories(outside);
    put_file(outside / "VICTIM.TXT", "keep me");
    fs::create_directories(out / "DEEP");
    fs::create_symlink(outside / "VICTIM.TXT", out / "FILELINK.TXT");
    // Nothing exists at the end of this link, so a check that follows links would take the name as
    // free, and opening it for writing would create NEW.TXT outside.
    fs::create_symlink(outside / "NEW.TXT", out / "DANGLING.TXT");
    fs::create_symlink(outside, out / "DIRLINK");
    fs::create_symlink(outside, out / "DEEP" / "DIRLINK");

    // Both cases use one output directory, in this order: the first has to leave the links in
    // place for the second. The strings in says are matched by position, so they follow the order
    // of the map lines.
    struct Case {
        const char* what;
        bool force;
        std::vector<std::string> says;  // one line on standard error for each
    } cases[] = {
        {"without -f every link is refused",
         false,
         {"FILELINK.TXT: a file of that name exists", "DANGLING.TXT: a file of that name exists",
          "DIRLINK\\INSIDE.TXT: DIRLINK in ", "dirlink\\lower.txt: DIRLINK in ",
          "DEEP\\DIRLINK\\INSIDE.TXT: DEEP\\DIRLINK in "}},
        {"with -f the file links are replaced, the directory links still refused",
         true,
         {"DIRLINK\\INSIDE.TXT: DIRLINK in ", "dirlink\\lower.txt: DIRLINK in ",
          "DEEP\\DIRLINK\\INSIDE.TXT: DEEP\\DIRLINK in "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"extract", "-q", disk.string(), "-d", out.string()};
        if (c.force) args.push_back("-f");
        const RunResult r = media(args, home);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::vector<std::string> lines = r.err_lines();
        // Fatal, because the loop indexes c.says by line: more lines than entries would read past
        // its end.
        ASSERT_EQ(lines.size(), c.says.size()) << r.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.says[i]), std::string::npos) << lines[i];
        }
        EXPECT_EQ(contents(outside / "VICTIM.TXT"), "keep me");
        EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
        EXPECT_FALSE(fs::exists(outside / "INSIDE.TXT"));
        EXPECT_FALSE(fs::exists(outside / "lower.txt"));
        // The count finds what the names above can't, such as a temporary file made through a
        // link.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
    // -f put the files in the links' places.
    for (const char* name : {"FILELINK.TXT", "DANGLING.TXT"}) {
        // is_symlink looks at the link itself. The contents alone don't settle it, since a write
        // through the link would read back the same.
        EXPECT_FALSE(fs::is_symlink(out / name)) << name;
        EXPECT_EQ(contents(out / name), "data from the disk\r\n") << name;
    }
}

// A file system that takes nothing: each failure says why, not "full".
TEST(MediaExtractTargets, AReadOnlyFileSystemIsNamed) {
    ScratchDir scratch;
    const fs::path home = scratch.path();
    const fs::path disk = home / "disk", out = home / "ro";
    put_file(disk / ".windows-label", "ZRKINST 1");
    put_file(disk / "WINDOWS.PRD", "[product]\r\nZarnok Product\r\n10K\r\n");
    put_file(disk / "DATA.TXT", "data from the disk\r\n");
    put_file(disk / "ZRKINST.MAP", "\"1\" DATA.TXT DATA.TXT 1\r\n");
    fs::create_directories(out);
    const std::string mount = "mount -t tmpfs -o ro,size=64k tmpfs '" + out.string() + "' 2>/dev/null";
    if (::system(mount.c_str()) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    // The result is kept and the file system unmounted before any check, so a failed expectation
    // can't leave the mount behind.
    const RunResult r = media({"extract", "-q", disk.string(), "-d", out.string()}, home);
    (void)::system(("umount '" + out.string() + "'").c_str());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("DATA.TXT: cannot write it into " + out.string() + ": Read-only file system"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("full"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zrk::e2e
