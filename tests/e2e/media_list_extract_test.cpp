// zarnok-media list and extract over real disk directories: the listing of a
// map with every way a file can be stored, extraction byte for byte in any
// disk order, refused names, missing disks and files, a CD-style copy, and the
// bundled sample media.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

using Row = std::vector<std::string>;

fs::path media_program() { return build_dir() / "apps" / "zarnok-media" / "zarnok-media"; }

RunResult media(const std::vector<std::string>& arguments, const fs::path& home) {
    RunOptions o;
    o.program = media_program();
    o.arguments = arguments;
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    o.directory = home;
    return run(o);
}

// The listing as fields, checking that every column starts where its header
// word starts.
std::vector<Row> table_of(const std::string& out) {
    // Turns the listing into rows of fields, with the header as row 0. Each line is split at runs
    // of spaces, and the offset of each field is kept beside its text. A field can't hold a space:
    // it would count as two and the line would be reported as misaligned.
    std::vector<Row> rows;
    std::vector<std::size_t> starts;
    for (const std::string& line : RunResult::lines_of(out)) {
        Row fields;
        std::vector<std::size_t> at;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            // Trailing spaces bring i to the end with no field left. Without this check an empty
            // field would be added.
            if (i >= line.size()) break;
            at.push_back(i);
            const std::size_t end = line.find(' ', i);
            fields.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? line.size() : end;
        }
        // The first line sets the columns for the rest. A header starting 'SOURCE  TARGET' gives
        // the offsets 0 and 8, and a later line has to have its fields at the same offsets, so a
        // missing or extra field is reported here too.
        if (starts.empty()) starts = at;
        EXPECT_EQ(at, starts) << "misaligned line: " << line;
        rows.push_back(fields);
    }
    return rows;
}

// Row counts in the tests include this row: the map of DiskSetTest has 11 entries, so its listing
// has 12 rows.
const Row header{"SOURCE", "TARGET", "DISK", "STORED", "DISKS", "SIZES", "SIZE", "FILES"};

// Used for the expected sizes of packed files, which depend on the packer and so can't be written
// out as numbers the way those of plain pieces are.
std::string size_of(const fs::path& file) { return std::to_string(fs::file_size(file)); }

// Every regular file below a directory, by relative path.
std::vector<std::string> tree_names(const fs::path& root) {
    // Directories are left out, so an empty directory that a run leaves behind doesn't show when
    // two lists are compared.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order. The lists compared with this one have to be sorted
    // as well.
    std::sort(names.begin(), names.end());
    return names;
}

// Three labelled disks holding a file in each way a map entry can lie there.
class DiskSetTest : public ::testing::Test {
protected:
    // Fills the disks, then writes the map that describes them. A new file needs a put(), a map
    // line and an entry in extracted_files(), and the counts written out in the tests (12 rows, 9
    // and 11 files) move with it.
    DiskSetTest() : set_(scratch_.path() / "media", 3) {
        fs::create_directories(home());
        put("PLAIN.TXT", demo::sample_text(3000, 11), 1, false);
        put("PACKED.BIN", demo::sample_text(20000, 12), 1, true);
        // Pieces lie on consecutive disks from the given one on. As the listing test expects, 5000
        // bytes in 2 pieces make 2500 and 2500, and 7001 in 3 make 2334, 2334 and 2333.
        put("TWO.DAT", demo::sample_binary(5000, 13), 1, false, 2);
        put("THREE.DAT", demo::sample_binary(7001, 14), 1, false, 3);
        put("SETUPAPP.EXE", demo::sample_text(30000, 15), 2, true, 2);
        put("BIGPACK.DAT", demo::sample_text(60000, 16), 1, true, 3);
        // put() would record the original as SOURCE.TXT, but extract writes the file under its
        // target name, so the bytes are entered by hand under RENAMED.TXT.
        set_.put(2, "SOURCE.TXT", demo::to_bytes("stored as RENAMED.TXT\r\n"));
        originals_["RENAMED.TXT"] = demo::to_bytes("stored as RENAMED.TXT\r\n");
        put("LAST.TXT", demo::to_bytes("its disk field ends the line\r\n"), 3, false);
        put("INSTALLR.EXE", demo::sample_binary(4000, 17), 3, true);
        // Stored in lower case and expected back as WINDOWS.PRD, so extract --all has to find it
        // whatever its case. The map has no line for it.
        set_.put(1, "windows.prd", demo::product_file("600K"));

        map_ = "; the test set's map\r\n";
        // The map lists itself. This entry and %SKIPPED% are both shown as skipped and not
        // extracted by default; --all brings out the map but not %SKIPPED%.
        map_ += demo::map_line("ZRKINST.MAP", 1);
        map_ += demo::map_line("PLAIN.TXT", 1);
        map_ += demo::map_line("PACKED.BIN", 1);
        map_ += demo::map_line("TWO.DAT", 1);
        map_ += demo::map_line("THREE.DAT", 1);
        map_ += demo::map_line("SETUPAPP.EXE", 2);
        map_ += demo::map_line("BIGPACK.DAT", 1);
        map_ += demo::map_line("SOURCE.TXT", 2, "RENAMED.TXT");
        map_ += demo::map_line("%SKIPPED%", 3);
        // The line feed spoils a disk field at the end: disk 3 carries over.
        map_ += "\"1\" LAST.TXT % file - - - 2\n";
        map_ += demo::map_line("INSTALLR.EXE", 3);
        set_.put(1, "ZRKINST.MAP", map_);
    }

    // Stores a file and keeps its original bytes under the same name for expect_original. The
    // first piece goes on the given disk; with pieces left at 1 the file is stored whole.
    void put(const std::string& name, const Bytes& data, std::size_t disk, bool compressed,
             std::size_t pieces = 1) {
        set_.store(disk, name, data, compressed, pieces);
        originals_[name] = data;
    }

    fs::path disk(std::size_t n) const { return set_.disk(n); }
    std::string d(std::size_t n) const { return disk(n).string(); }
    fs::path home() const { return scratch_.path() / "home"; }

    // The map's files in map order with how extract takes them.
    static std::vector<std::pair<std::string, std::string>> extracted_files() {
        // ZRKINST.MAP and %SKIPPED% are left out, which leaves 9 of the map's 11 entries. The
        // names are targets, so SOURCE.TXT stands here as RENAMED.TXT. Tests build the expected
        // progress lines from this list, so its order matters.
        return {{"PLAIN.TXT", "copy"},         {"PACKED.BIN", "decompress"},
                {"TWO.DAT", "join"},           {"THREE.DAT", "join"},
                {"SETUPAPP.EXE", "join+decompress"}, {"BIGPACK.DAT", "join+decompress"},
                {"RENAMED.TXT", "copy"},       {"LAST.TXT", "copy"},
                {"INSTALLR.EXE", "decompress"}};
    }

    void expect_original(const fs::path& dir, const std::string& name) {
        expect_original_named(dir / name, name);
    }
    // For a file whose name differs from the recorded one, as with -L. The ASSERT returns from
    // this helper alone, and the calling test goes on. The bytes are compared inside EXPECT_TRUE
    // so that a difference doesn't print whole files.
    void expect_original_named(const fs::path& file, const std::string& name) {
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_TRUE(demo::read_host_file(file) == originals_.at(name)) << file << " differs";
    }

    // Has to stay ahead of set_: members are built in the order of declaration, and set_ takes its
    // path from this one.
    ScratchDir scratch_;
    demo::MediaSet set_;
    std::map<std::string, Bytes> originals_;
    std::string map_;
};

TEST_F(DiskSetTest, ListShowsEveryEntryWithHowAndWhereItIsStored) {
    const RunResult r = media({"list", d(1), d(2), d(3)}, home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    const auto s = [&](std::size_t n, const char* name) { return size_of(disk(n) / name); };
    // The last column shows how stored names are made. A piece number replaces the first letter,
    // with 0 for the last piece: THREE.DAT gives 1HREE, 2HREE and 0HREE. A packed file gets an
    // underscore, in front of a base name shorter than eight letters (PACKED to _PACKED) and over
    // the first letter of one with eight (INSTALLR to _NSTALLR). With both, the number follows the
    // underscore: _1IGPACK, _1TUPAPP. SIZE is the sum of SIZES for unpacked files, 2500 + 2500 =
    // 5000 for TWO.DAT, and '-' for packed ones.
    const std::vector<Row> expected = {
        header,
        {"ZRKINST.MAP", "ZRKINST.MAP", "1", "skipped", "-", "-", "-", "-"},
        {"PLAIN.TXT", "PLAIN.TXT", "1", "plain", "1", "3000", "3000", "PLAIN.TXT"},
        {"PACKED.BIN", "PACKED.BIN", "1", "compressed", "1", s(1, "_PACKED.BIN"), "-", "_PACKED.BIN"},
        {"TWO.DAT", "TWO.DAT", "1", "pieces", "1-2", "2500,2500", "5000", "1WO.DAT,0WO.DAT"},
        {"THREE.DAT", "THREE.DAT", "1", "pieces", "1-3", "2334,2334,2333", "7001",
         "1HREE.DAT,2HREE.DAT,0HREE.DAT"},
        {"SETUPAPP.EXE", "SETUPAPP.EXE", "2", "compressed+pieces", "2-3",
         s(2, "_1TUPAPP.EXE") + "," + s(3, "_0TUPAPP.EXE"), "-", "_1TUPAPP.EXE,_0TUPAPP.EXE"},
        {"BIGPACK.DAT", "BIGPACK.DAT", "1", "compressed+pieces", "1-3",
         s(1, "_1IGPACK.DAT") + "," + s(2, "_2IGPACK.DAT") + "," + s(3, "_0IGPACK.DAT"), "-",
         "_1IGPACK.DAT,_2IGPACK.DAT,_0IGPACK.DAT"},
        {"SOURCE.TXT", "RENAMED.TXT", "2", "plain", "2", s(2, "SOURCE.TXT"), s(2, "SOURCE.TXT"),
         "SOURCE.TXT"},
        {"%SKIPPED%", "%SKIPPED%", "3", "skipped", "-", "-", "-", "-"},
        {"LAST.TXT", "LAST.TXT", "3", "plain", "3", s(3, "LAST.TXT"), s(3, "LAST.TXT"), "LAST.TXT"},
        {"INSTALLR.EXE", "INSTALLR.EXE", "3", "compressed", "3", s(3, "_NSTALLR.EXE"), "-",
         "_NSTALLR.EXE"},
    };
    EXPECT_EQ(table_of(r.out), expected);
}

TEST_F(DiskSetTest, ListFindsTheMapOnAnyDiskAndTakesDisksInAnyOrder) {
    // The map moves to disk 3 for the first run and back for the second, so the runs differ both
    // in where the map lies and in the order of the disks. Their output still has to be identical.
    fs::rename(disk(1) / "ZRKINST.MAP", disk(3) / "ZRKINST.MAP");
    const RunResult first = media({"list", d(1), d(2), d(3)}, home());
    fs::rename(disk(3) / "ZRKINST.MAP", disk(1) / "ZRKINST.MAP");
    const RunResult shuffled = media({"list", d(3), d(1), d(2)}, home());
    ASSERT_EQ(first.exit_code, 0) << describe(first);
    ASSERT_EQ(shuffled.exit_code, 0) << describe(shuffled);
    EXPECT_EQ(first.out, shuffled.out);
    EXPECT_EQ(table_of(first.out).size(), 12u);
}

TEST_F(DiskSetTest, ExtractGivesTheOriginalBytesWhateverTheDiskOrder) {
    const std::vector<std::vector<std::size_t>> orders = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}};
    // The output directory is named after the first disk of the order, which gives out1, out3 and
    // out2. A further order starting with a used disk would meet files already there, and without
    // -f they would be refused.
    for (const auto& order : orders) {
        SCOPED_TRACE("disks in the order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]));
        const fs::path out = scratch_.path() / ("out" + std::to_string(order[0]));
        std::vector<std::string> args{"extract"};
        for (std::size_t n : order) args.push_back(d(n));
        args.insert(args.end(), {"-d", out.string()});
        const RunResult r = media(args, home());
        ASSERT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err, "");

        // Progress lines are expected in map order, not in the order of the disks on the command
        // line, so the text is the same for all three orders.
        std::string progress;
        std::vector<std::string> names;
        for (const auto& [name, how] : extracted_files()) {
            progress += "extract " + name + " (" + how + ")\n";
            names.push_back(name);
            expect_original(out, name);
        }
        EXPECT_EQ(r.out, progress + "9 files extracted, 0 failed\n");
        // Nothing else: no map, no product file, no temporary left over.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(tree_names(out), names);
    }
}

TEST_F(DiskSetTest, ExtractAllAddsTheProductFileAndTheMap) {
    const fs::path out = scratch_.path() / "out";
    const RunResult r = media({"extract", "--all", d(2), d(1), d(3), "--directory=" + out.string()},
                              home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    const auto lines = r.out_lines();
    // The 9 files of the map, the product file and the map itself make 11, and the summary is the
    // twelfth line. Fatal, because lines[11] is read below.
    ASSERT_EQ(lines.size(), 12u) << r.out;
    EXPECT_EQ(lines[0], "extract WINDOWS.PRD (copy)");
    EXPECT_EQ(lines[1], "extract ZRKINST.MAP (copy)");
    EXPECT_EQ(lines[11], "11 files extracted, 0 failed");
    // The map has to come out byte for byte, with the bare line feed after the LAST.TXT line kept.
    EXPECT_EQ(read_text(out / "ZRKINST.MAP"), map_);
    EXPECT_EQ(read_text(out / "WINDOWS.PRD"), demo::product_file("600K"));
    for (const auto& [name, how] : extracted_files()) expect_original(out, name);
}

TEST_F(DiskSetTest, AMissingDiskFailsItsFilesOnlyAndLeavesNoHalfFile) {
    const fs::path out = scratch_.path() / "out";
    fs::create_directories(out);
    // A file extract would replace stays as it was when its copy fails.
    demo::write_host_file(out / "TWO.DAT", std::string("older TWO.DAT"));

    // Without disk 2 five files fail: TWO.DAT, THREE.DAT, SETUPAPP.EXE and BIGPACK.DAT each have a
    // piece there, and SOURCE.TXT lies there whole. With -f, the older TWO.DAT isn't itself a
    // reason to refuse, so the failure comes from the missing disk.
    const RunResult r = media({"extract", d(3), d(1), "-f", "-d", out.string()}, home());
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    const auto err = r.err_lines();
    ASSERT_EQ(err.size(), 5u) << r.err;
    for (const char* name : {"TWO.DAT", "THREE.DAT", "SETUPAPP.EXE", "BIGPACK.DAT", "RENAMED.TXT"}) {
        // The given disks are named in command-line order, 3 before 1. The error lines may come in
        // any order; as there are exactly five and five different ones are looked for, none can be
        // extra.
        const std::string line = std::string("zarnok-media: extract: ") + name +
                                 ": disk 2 (labelled 'ZRKINST 2') is not among the given disks (" + d(3) +
                                 ": 'ZRKINST 3', " + d(1) + ": 'ZRKINST 1')";
        EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << line << "\n" << r.err;
    }
    EXPECT_EQ(r.out_lines().back(), "4 files extracted, 5 failed");
    for (const char* name : {"PLAIN.TXT", "PACKED.BIN", "LAST.TXT", "INSTALLR.EXE"})
        expect_original(out, name);
    EXPECT_EQ(read_text(out / "TWO.DAT"), "older TWO.DAT");
    // THREE.DAT, SETUPAPP.EXE and BIGPACK.DAT have pieces on the disks that were given, yet they
    // may leave neither a partial file nor a temporary one under another name.
    EXPECT_EQ(tree_names(out), (std::vector<std::string>{"INSTALLR.EXE", "LAST.TXT", "PACKED.BIN",
                                                        "PLAIN.TXT", "TWO.DAT"}));

    const RunResult l = media({"list", d(1), d(3)}, home());
    EXPECT_EQ(l.exit_code, 1) << describe(l);
    std::map<std::string, std::string> stored;
    // Keyed by SOURCE, so the renamed file is looked up below as SOURCE.TXT. A row that isn't
    // there reads as an empty string and fails the comparison.
    for (const Row& row : table_of(l.out)) stored[row.at(0)] = row.at(3);
    EXPECT_EQ(stored["PLAIN.TXT"], "plain");
    EXPECT_EQ(stored["INSTALLR.EXE"], "compressed");
    for (const char* name : {"TWO.DAT", "THREE.DAT", "SETUPAPP.EXE", "BIGPACK.DAT", "SOURCE.TXT"})
        EXPECT_EQ(stored[name], "missing") << name;
    EXPECT_NE(l.err.find("disk 2 (labelled 'ZRKINST 2') is not among the given disks"),
              std::string::npos)
        << l.err;
}

TEST_F(DiskSetTest, ACdStyleCopyWithoutLabelsHoldsTheWholeSet) {
    const fs::path cd = scratch_.path() / "cd";
    fs::create_directories(cd);
    // All three disks go into one directory. The labels stay behind because they share one name,
    // and copy_file throws when the target exists. Pieces don't collide, as each carries its
    // number in its name.
    for (std::size_t n = 1; n <= 3; ++n)
        for (const auto& e : fs::directory_iterator(disk(n)))
            if (e.path().filename() != ".windows-label") fs::copy_file(e.path(), cd / e.path().filename());

    const RunResult l = media({"list", cd.string()}, home());
    ASSERT_EQ(l.exit_code, 0) << describe(l);
    const auto rows = table_of(l.out);
    ASSERT_EQ(rows.size(), 12u);
    // The disk column still says 1-3 although the pieces now lie side by side: it gives the disks
    // of the set, not the directories they were found in.
    EXPECT_EQ(rows[5], (Row{"THREE.DAT", "THREE.DAT", "1", "pieces", "1-3", "2334,2334,2333", "7001",
                            "1HREE.DAT,2HREE.DAT,0HREE.DAT"}));

    const fs::path out = scratch_.path() / "out";
    const RunResult r = media({"extract", cd.string(), "-d", out.string()}, home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    for (const auto& [name, how] : extracted_files()) expect_original(out, name);
}

TEST_F(DiskSetTest, ExtractChosenNamesInLowerCaseAndReplacesOnlyWithForce) {
    const fs::path out = scratch_.path() / "out";
    // Names are matched without regard to case and against the source name: source.txt picks
    // SOURCE.TXT, which -L writes as renamed.txt. *.DAT picks TWO, THREE and BIGPACK, so five
    // files are extracted, in map order and not in the order of the names given here.
    const std::vector<std::string> args{"extract", d(1), d(2), d(3), "-L", "-d", out.string(),
                                        "--", "plain.txt", "*.DAT", "source.txt"};
    const RunResult r = media(args, home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.out, "extract plain.txt (copy)\nextract two.dat (join)\nextract three.dat (join)\n"
                     "extract bigpack.dat (join+decompress)\nextract renamed.txt (copy)\n"
                     "5 files extracted, 0 failed\n");
    EXPECT_EQ(tree_names(out), (std::vector<std::string>{"bigpack.dat", "plain.txt", "renamed.txt",
                                                        "three.dat", "two.dat"}));
    EXPECT_TRUE(demo::read_host_file(out / "bigpack.dat") == originals_.at("BIGPACK.DAT"));

    // Again: every file is there, so nothing is replaced without -f.
    demo::write_host_file(out / "two.dat", std::string("changed by hand"));
    const RunResult again = media(args, home());
    EXPECT_EQ(again.exit_code, 1) << describe(again);
    EXPECT_EQ(again.err_lines().size(), 5u) << again.err;
    EXPECT_NE(again.err.find("zarnok-media: extract: two.dat: a file of that name exists in " +
                             out.string() + " (two.dat); give -f to overwrite it"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(read_text(out / "two.dat"), "changed by hand");
    EXPECT_EQ(again.out_lines().back(), "0 files extracted, 5 failed");

    std::vector<std::string> forced = args;
    // Goes in after the verb, at index 1, and so ahead of the -- that ends the options. The two
    // flags share one word, and -q silences the summary line too.
    forced.insert(forced.begin() + 1, "-qf");
    const RunResult f = media(forced, home());
    EXPECT_EQ(f.exit_code, 0) << describe(f);
    EXPECT_EQ(f.out, "");
    // two.dat held 'changed by hand' until this run, so finding the original bytes shows that it
    // was replaced.
    expect_original_named(out / "two.dat", "TWO.DAT");

    // A NAME that picks nothing is an error of its own; the others go on.
    const RunResult none = media({"extract", d(1), d(2), d(3), "-f", "-d", out.string(), "--",
                                  "PLAIN.TXT", "NOSUCH.*"},
                                 home());
    // The unmatched name alone makes the exit code 1: the summary still counts 0 failed, since no
    // file was tried for it.
    EXPECT_EQ(none.exit_code, 1) << describe(none);
    EXPECT_EQ(none.err, "zarnok-media: extract: NOSUCH.*: no such file in the map\n");
    EXPECT_EQ(none.out_lines().back(), "1 file extracted, 0 failed");
}

TEST_F(DiskSetTest, TestExpandsEveryFileAndWritesNothing) {
    // Takes in the whole scratch tree, disks included, so a file written anywhere below it would
    // show. The list holds names and no contents, so it can be compared again after a disk file
    // has been damaged in place.
    const std::vector<std::string> before = tree_names(scratch_.path());
    const RunResult r = media({"test", "--all", d(3), d(2), d(1)}, home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(r.err, "");
    std::string expected = "test WINDOWS.PRD (copy)\ntest ZRKINST.MAP (copy)\n";
    for (const auto& [name, how] : extracted_files()) expected += "test " + name + " (" + how + ")\n";
    EXPECT_EQ(r.out, expected + "11 files tested, 0 failed\n");
    EXPECT_EQ(tree_names(scratch_.path()), before);

    // Codes that no dictionary holds after the selector: only expanding tells.
    const fs::path first = disk(1) / "_1IGPACK.DAT";
    Bytes damaged = demo::read_host_file(first);
    // Byte 0 stays as it was and bytes 1 to 63 are overwritten, so name, size and first byte are
    // unchanged. The packed piece has to hold at least 64 bytes.
    std::fill(damaged.begin() + 1, damaged.begin() + 64, std::uint8_t{0xFF});
    demo::write_host_file(first, damaged);
    const RunResult bad = media({"test", "-q", d(1), d(2), d(3), "--", "BIGPACK.DAT", "PLAIN.TXT"}, home());
    EXPECT_EQ(bad.exit_code, 1) << describe(bad);
    // PLAIN.TXT passes and -q hides its line, so the message for the damaged file is all that the
    // run prints.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "zarnok-media: test: BIGPACK.DAT: cannot read it: a read error, or its "
                       "compressed data are damaged\n");
    EXPECT_EQ(tree_names(scratch_.path()), before);
}

TEST_F(DiskSetTest, ADirectoryHoldingTheDisksIsTheSet) {
    const RunResult each = media({"list", d(1), d(2), d(3)}, home());
    // Given the parent alone, the tool has to find the three disks by itself, and its listing has
    // to match the one made with each disk named.
    const RunResult parent = media({"list", set_.root().string()}, home());
    ASSERT_EQ(parent.exit_code, 0) << describe(parent);
    EXPECT_EQ(parent.out, each.out);

    // Unlabelled subdirectories beside the disks are not disks.
    fs::create_directories(set_.root() / "notes");
    const fs::path out = scratch_.path() / "out";
    const RunResult r = media({"extract", set_.root().string(), "-d", out.string()}, home());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    for (const auto& [name, how] : extracted_files()) expect_original(out, name);
}

TEST_F(DiskSetTest, AWrongSetIsNamedBeforeAnyFileIsLookedFor) {
    const fs::path copy2 = scratch_.path() / "copy-of-disk2";
    // Without the recursive option, copying a directory takes the files directly in it, the label
    // among them, so this copy carries 'ZRKINST 2' as well.
    fs::copy(disk(2), copy2);
    const fs::path bare = scratch_.path() / "bare";
    fs::copy(disk(3), bare);
    fs::remove(bare / ".windows-label");
    const fs::path foreign = scratch_.path() / "foreign";
    fs::copy(disk(3), foreign);
    // The number in this label fits disk 3 and only the name before it is wrong, so a check of the
    // number alone would accept the disk.
    demo::write_host_file(foreign / ".windows-label", std::string("OTHER 3\n"));
    const std::string one = d(1);
    // The path of disk 1 spelled by way of disk 2. The two strings differ, so comparing them as
    // text wouldn't show that they are one directory.
    const std::string one_again = (disk(2) / ".." / "disk1").string();

    const struct {
        const char* what;
        std::vector<std::string> disks;
        std::string says;
    } cases[] = {
        {"a disk given twice", {one, d(2), one}, "the disk " + one + " is given twice"},
        {"a disk under two names", {one, one_again},
         one + " and " + one_again + " are the same directory, given twice"},
        {"two disks of one label", {one, d(2), copy2.string()},
         d(2) + " and " + copy2.string() + " both carry the label 'ZRKINST 2'; give only one of them"},
        {"an unlabelled disk among others", {one, d(2), bare.string()},
         bare.string() + " carries no volume label (no .windows-label file)"},
        {"a label of another set", {one, d(2), foreign.string()},
         foreign.string() + " carries the label 'OTHER 3', not one of this set's ('ZRKINST 1'"},
    };
    for (const auto& c : cases) {
        for (const char* verb : {"list", "extract", "test"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + verb);
            std::vector<std::string> args{verb};
            args.insert(args.end(), c.disks.begin(), c.disks.end());
            if (std::string(verb) == "extract") args.insert(args.end(), {"-d", (scratch_.path() / "out").string()});
            const RunResult r = media(args, home());
            EXPECT_EQ(r.exit_code, 1);
            // Neither a listing header nor a progress line may appear, and the error is one line
            // for the set, not one for each file.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err_lines().size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
    }
    // The extract runs of all five cases share this output directory, so one check after the loops
    // covers them.
    EXPECT_FALSE(fs::exists(scratch_.path() / "out" / "PLAIN.TXT"));
}

// A one-disk set with the given map lines besides a good file.
class ProblemMapTest : public ::testing::Test {
protected:
    // No map is written here: each test puts its own ZRKINST.MAP on the disk before it calls
    // list() or extract(). GOOD.TXT is a source that exists, so an entry that uses it with a bad
    // target is refused for the target and not for a missing file.
    ProblemMapTest() : set_(scratch_.path() / "media", 1) {
        fs::create_directories(scratch_.path() / "home");
        set_.put(1, "GOOD.TXT", std::string("good\r\n"));
    }
    RunResult list() { return media({"list", set_.disk(1).string()}, scratch_.path() / "home"); }
    // Runs without -f, so a second call needs a fresh output directory if the first wrote
    // anything.
    RunResult extract(const fs::path& out) {
        return media({"extract", set_.disk(1).string(), "-d", out.string()}, scratch_.path() / "home");
    }
    ScratchDir scratch_;
    demo::MediaSet set_;
};

TEST_F(ProblemMapTest, NamesThatEscapeTheDirectoryAreRefusedAndNothingIsWrittenOutside) {
    // Files a name escaping the disk's root could reach.
    demo::write_host_file(scratch_.path() / "media" / "OUTSIDE.TXT", std::string("outside\r\n"));
    // Six entries. Three targets leave the output directory, by '..', a drive and a root, and one
    // source climbs from the disk to the OUTSIDE.TXT made above, which would be found if the '..'
    // were followed. The first and last entries are good, hence 2 extracted and 4 failed.
    set_.put(1, "ZRKINST.MAP",
             demo::map_line("GOOD.TXT", 1) + demo::map_line("GOOD.TXT", 1, "..\\ESCAPE.TXT") +
                 demo::map_line("GOOD.TXT", 1, "C:\\ROOTED.TXT") +
                 demo::map_line("GOOD.TXT", 1, "\\ROOT.TXT") + demo::map_line("..\\OUTSIDE.TXT", 1) +
                 demo::map_line("GOOD.TXT", 1, "SUB\\INNER.TXT"));
    const std::vector<std::string> before = tree_names(scratch_.path());

    // Two levels below the scratch directory, so that ..\ESCAPE.TXT would end up as
    // out/ESCAPE.TXT, still within the tree that tree_names walks.
    const fs::path out = scratch_.path() / "out" / "inner";
    const RunResult r = extract(out);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.out, "extract GOOD.TXT (copy)\nextract SUB\\INNER.TXT (copy)\n"
                     "2 files extracted, 4 failed\n");
    const auto err = r.err_lines();
    ASSERT_EQ(err.size(), 4u) << r.err;
    for (const std::string& line : err) EXPECT_NE(line.find(": refused: "), std::string::npos) << line;
    EXPECT_EQ(read_text(out / "GOOD.TXT"), "good\r\n");
    EXPECT_EQ(read_text(out / "SUB" / "INNER.TXT"), "good\r\n");
    // Outside the output directory the tree is as it was.
    std::vector<std::string> after;
    // rfind from position 0 tests for a prefix. Names below out/inner/ are dropped, while a stray
    // out/ESCAPE.TXT would stay in the list and break the comparison.
    for (const std::string& name : tree_names(scratch_.path()))
        if (name.rfind("out/inner/", 0) != 0) after.push_back(name);
    EXPECT_EQ(after, before);

    const RunResult l = list();
    EXPECT_EQ(l.exit_code, 1) << describe(l);
    std::vector<std::string> stored;
    for (const Row& row : table_of(l.out)) stored.push_back(row.at(3));
    EXPECT_EQ(stored, (std::vector<std::string>{"STORED", "plain", "refused", "refused", "refused",
                                                "refused", "plain"}));
}

TEST_F(ProblemMapTest, EachRefusedTargetSaysWhatIsWrongWithIt) {
    // One name above the limit of 255 and one exactly at it: the first has to be refused and the
    // second written, which fixes the limit from both sides.
    const std::string long_name(300, 'L');
    const std::string longest(255, 'M');
    // The strings target and shown differ for control characters alone, printed as \001 and \002.
    // The reasons also fix which check speaks first: SUB/../../B.TXT has forward slashes but is
    // refused for climbing out, while SUB\..\J.TXT would stay inside and is refused for the name
    // '..'. In the literal with \x02G the G ends the hex escape; a letter from A to F there would
    // be read as part of it.
    const struct {
        std::string target;
        std::string shown;  // as the lines show it
        std::string reason;
    } cases[] = {
        {"..\\..\\victim\\A.TXT", "..\\..\\victim\\A.TXT",
         "would lie outside the output directory (its '..' climbs above it)"},
        {"SUB/../../B.TXT", "SUB/../../B.TXT",
         "would lie outside the output directory (its '..' climbs above it)"},
        {"C:..\\D.TXT", "C:..\\D.TXT", "would lie outside the output directory (it names drive C:)"},
        {"\\ROOT.TXT", "\\ROOT.TXT", "would lie outside the output directory (it starts at a root)"},
        {"\x01\x02G.TXT", "\\001\\002G.TXT", "contains control characters"},
        {"...\\H.TXT", "...\\H.TXT", "has a name of full stops only ('...')"},
        {"SUB\\..\\J.TXT", "SUB\\..\\J.TXT", "has a name of full stops only ('..')"},
        {"SUB\\\\I.TXT", "SUB\\\\I.TXT", "has an empty name between separators"},
        {"SUB\\", "SUB\\", "ends in a separator, with no file name after it"},
        {"SUB\\K:L.TXT", "SUB\\K:L.TXT", "contains a colon"},
        {"SUB/M.TXT", "SUB/M.TXT", "contains a forward slash"},
        {long_name, long_name, "is longer than the host allows (300 > 255)"},
    };
    std::string map;
    std::string list_err, extract_err;
    for (const auto& c : cases) {
        map += demo::map_line("GOOD.TXT", 1, c.target);
        // Both expected texts grow in map order. The list command names an entry by its source,
        // GOOD.TXT for every case, and extract by its target as shown.
        list_err += "zarnok-media: list: GOOD.TXT: refused: its target name " + c.shown + " " + c.reason + "\n";
        extract_err += "zarnok-media: extract: " + c.shown + ": refused: its target name " + c.shown +
                       " " + c.reason + "\n";
    }
    // The longest name the host takes is written.
    map += demo::map_line("GOOD.TXT", 1, longest);
    set_.put(1, "ZRKINST.MAP", map);

    const RunResult l = list();
    EXPECT_EQ(l.exit_code, 1) << describe(l);
    EXPECT_EQ(l.err, list_err);
    std::vector<std::string> stored;
    for (const Row& row : table_of(l.out)) stored.push_back(row.at(3));
    // One 'refused' for each case, between the header word and the 'plain' of the longest name.
    // This list grows with the cases, but the '12 failed' below is written out and has to be
    // changed by hand.
    std::vector<std::string> expected(std::size(cases), "refused");
    expected.insert(expected.begin(), "STORED");
    expected.push_back("plain");
    EXPECT_EQ(stored, expected);

    const fs::path out = scratch_.path() / "out";
    const RunResult r = extract(out);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.err, extract_err);
    EXPECT_EQ(r.out_lines().back(), "1 file extracted, 12 failed");
    EXPECT_EQ(tree_names(out), (std::vector<std::string>{longest}));
}

TEST_F(ProblemMapTest, ControlCharactersOfNamesNeverReachTheTerminal) {
    // A map that would retitle, clear and recolour a terminal, a disk whose
    // label and directory name carry escapes, beside a good disk.
    set_.put(1, "ZRKINST.MAP",
             demo::map_line("GOOD.TXT", 1, "\x1b]0;OWNED\x07\x1b[2J\x1b[31mX.TXT") +
                 demo::map_line("\x1b[8mHIDDEN.BIN", 1, "Y.TXT") +
                 demo::map_line("GHOST.TXT", 1, "GH\xc2\x9bOST.TXT"));
    const fs::path out = scratch_.path() / "out";
    const RunResult l = list();
    const RunResult r = extract(out);
    for (const RunResult* run : {&l, &r}) {
        EXPECT_EQ(run->exit_code, 1) << describe(*run);
        for (const std::string* text : {&run->out, &run->err}) {
            // ESC, BEL and the byte 0x9B may not appear raw in either stream of either run. 0x9B
            // ends the UTF-8 pair C2 9B in the third target, a control character that terminals
            // can take as ESC followed by [.
            EXPECT_EQ(text->find_first_of("\x1b\x07\x9b"), std::string::npos) << *text;
        }
    }
    const auto rows = table_of(l.out);
    ASSERT_EQ(rows.size(), 4u) << l.out;
    // A control byte is printed as a backslash and three octal digits: 0x1B as \033, 0x07 as \007.
    // That form holds no space, so table_of still sees a single field.
    EXPECT_EQ(rows[1].at(1), "\\033]0;OWNED\\007\\033[2J\\033[31mX.TXT");
    EXPECT_EQ(rows[2].at(0), "\\033[8mHIDDEN.BIN");
    // The three entries fail for different reasons: a bad target, a bad source and a missing file.
    // The last shows that names are escaped in messages that aren't about the name: C2 9B comes
    // out as \302\233.
    EXPECT_EQ(r.err, "zarnok-media: extract: \\033]0;OWNED\\007\\033[2J\\033[31mX.TXT: refused: its "
                     "target name \\033]0;OWNED\\007\\033[2J\\033[31mX.TXT contains control characters\n"
                     "zarnok-media: extract: Y.TXT: refused: its source name \\033[8mHIDDEN.BIN contains "
                     "control characters\n"
                     "zarnok-media: extract: GH\\302\\233OST.TXT: not on disk 1 under any of its names "
                     "(GHOST.TXT, 1HOST.TXT, _GHOST.TXT, _1HOST.TXT)\n");

    const fs::path odd = scratch_.path() / "disk\x1b[2J";
    fs::copy(set_.disk(1), odd);
    // Both the directory name and the label end up in the one error line, and both have to be
    // escaped there. The label's closing line feed isn't printed with it.
    demo::write_host_file(odd / ".windows-label", std::string("OTHER\x1b[5m 2\n"));
    const RunResult set = media({"list", set_.disk(1).string(), odd.string()}, scratch_.path() / "home");
    EXPECT_EQ(set.exit_code, 1) << describe(set);
    EXPECT_EQ(set.err, "zarnok-media: list: " + scratch_.path().string() +
                           "/disk\\033[2J carries the label 'OTHER\\033[5m 2', not one of this set's "
                           "('ZRKINST 1', 'ZRKINST 2', ...)\n");
}

TEST_F(ProblemMapTest, AFileOnNoneOfItsNamesOrDamagedFailsAloneAndLeavesNothing) {
    // Six bytes under the packed name of BAD.BIN. The listing goes by that name and calls the file
    // compressed; extract fails on it.
    set_.put(1, "_BAD.BIN", Bytes{200, 1, 2, 3, 4, 5});
    // The two failing entries come before GOOD.TXT, so its extraction shows that the run went on
    // past both.
    set_.put(1, "ZRKINST.MAP", demo::map_line("GHOST.TXT", 1) + demo::map_line("BAD.BIN", 1) +
                                   demo::map_line("GOOD.TXT", 1));
    const fs::path out = scratch_.path() / "out";
    const RunResult r = extract(out);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_EQ(r.out_lines().back(), "1 file extracted, 2 failed");
    const auto err = r.err_lines();
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "zarnok-media: extract: GHOST.TXT: not on disk 1 under any of its names "
                      "(GHOST.TXT, 1HOST.TXT, _GHOST.TXT, _1HOST.TXT)");
    // The reason that follows this prefix is left open, so a change of its wording doesn't break
    // the test.
    EXPECT_EQ(err[1].rfind("zarnok-media: extract: BAD.BIN: ", 0), 0u) << err[1];
    EXPECT_EQ(tree_names(out), (std::vector<std::string>{"GOOD.TXT"}));

    const RunResult l = list();
    EXPECT_EQ(l.exit_code, 1) << describe(l);
    const auto rows = table_of(l.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], (Row{"GHOST.TXT", "GHOST.TXT", "1", "missing", "-", "-", "-", "-"}));
    EXPECT_EQ(rows[2].at(3), "compressed");  // list does not expand
    EXPECT_EQ(l.err_lines().size(), 1u) << l.err;
}

TEST(MediaListExtract, CommandLineErrorsGiveOneLineAndTheirExitCode) {
    ScratchDir scratch;
    const fs::path empty = scratch.path() / "empty";
    fs::create_directories(empty);
    const std::string missing = (scratch.path() / "no-such-disk").string();
    // Exit code 2 stands for a wrong command line and 1 for disks that can't be used. The last
    // case also fixes an order of checks: the directory has no map either, but the complaint is
    // that the output directory is the disk. The test command writes no files and doesn't know -d.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    } cases[] = {
        {{"list"}, 2, "no disk directory given"},
        {{"extract"}, 2, "no disk directory given"},
        {{"list", "--bogus", empty.string()}, 2, "unknown option --bogus"},
        {{"extract", empty.string(), "-d"}, 2, "--directory needs DIR"},
        {{"test", empty.string(), "-d", empty.string()}, 2, "unknown option -d"},
        {{"test"}, 2, "no disk directory given"},
        {{"list", missing}, 1, "cannot open disk"},
        {{"extract", missing, "-d", (scratch.path() / "out").string()}, 1, "cannot open disk"},
        {{"list", empty.string()}, 1, "no ZRKINST.MAP on the given disks"},
        {{"extract", empty.string(), "-d", empty.string()}, 1, "is the disk"},
    };
    for (const auto& c : cases) {
        const RunResult r = media(c.args, scratch.path());
        // Set after the run, so that the trace can carry its output into the messages of the
        // checks below.
        SCOPED_TRACE(describe(r));
        EXPECT_EQ(r.exit_code, c.exit_code);
        ASSERT_EQ(r.err_lines().size(), 1u);
        EXPECT_NE(r.err.find(c.says), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

TEST(MediaListExtract, HelpDescribesTheOutput) {
    ScratchDir scratch;
    for (const char* verb : {"list", "extract", "test"}) {
        const RunResult r = media({verb, "--help"}, scratch.path());
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        // rfind from position 0 matches at the start alone, so the usage line has to open the help
        // text.
        EXPECT_EQ(r.out.rfind(std::string("Usage: zarnok-media ") + verb + " DISK...", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status"), std::string::npos);
    }
    const RunResult overview = media({"--help"}, scratch.path());
    EXPECT_NE(overview.out.find("list DISK..."), std::string::npos) << overview.out;
    EXPECT_NE(overview.out.find("extract DISK..."), std::string::npos) << overview.out;
    EXPECT_NE(overview.out.find("test DISK..."), std::string::npos) << overview.out;
}

TEST(MediaListExtract, TheSampleMediaExtractToTheirOriginals) {
    const fs::path demo_dir = build_dir() / "demo";
    // Disk 3 stands for the whole sample set here, and without it the test is skipped. The loop
    // below then takes disk1, disk2 and so on up to the first number that is missing, so a fourth
    // disk would be included.
    if (!fs::exists(demo_dir / "media" / "disk3")) GTEST_SKIP() << "no sample media in the build";
    std::vector<std::string> disks;
    for (int n = 1; fs::exists(demo_dir / "media" / ("disk" + std::to_string(n))); ++n)
        disks.push_back((demo_dir / "media" / ("disk" + std::to_string(n))).string());
    ScratchDir scratch;
    const fs::path out = scratch.path() / "out";
    std::vector<std::string> extract = {"extract", "--all"};
    // The disks are given last to first for extract and in their own order for list further down.
    extract.insert(extract.end(), disks.rbegin(), disks.rend());
    extract.insert(extract.end(), {"-d", out.string()});
    const RunResult r = media(extract, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << describe(r);
    // Every file of the product but the manifest and the splash picture
    // (which lies on disk 1 outside the map), and disk 1's product file and map.
    std::vector<std::string> expected = {"WINDOWS.PRD", "ZRKINST.MAP"};
    for (const std::string& name : tree_names(demo_dir / "product")) {
        // Names passed over here aren't added to the expected list either, so the comparison of
        // the trees below also requires that they were not extracted.
        if (name == "zarnok-media.manifest" || name == "USRLDUS.BMP") continue;
        EXPECT_EQ(read_text(out / name), read_text(demo_dir / "product" / name)) << name;
        expected.push_back(name);
    }
    EXPECT_EQ(read_text(out / "ZRKINST.MAP"), read_text(demo_dir / "media" / "disk1" / "ZRKINST.MAP"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_names(out), expected);

    std::vector<std::string> list = {"list"};
    list.insert(list.end(), disks.begin(), disks.end());
    const RunResult l = media(list, scratch.path());
    ASSERT_EQ(l.exit_code, 0) << describe(l);
    std::map<std::string, std::string> how;
    // The STORED and DISKS columns joined by a space, as in 'pieces 1-2'. The lookups with at()
    // throw, and so fail the test, if the sample map lacks a name.
    for (const Row& row : table_of(l.out)) how[row.at(0)] = row.at(3) + " " + row.at(4);
    // The first 10 characters are compared, so 'compressed+pieces' passes as well as 'compressed'.
    EXPECT_EQ(how.at("TAVIK.EXE").substr(0, 10), "compressed") << l.out;
    EXPECT_EQ(how.at("SAMPLES.DAT").substr(0, 6), "pieces") << l.out;
    // The space in ' 2' matters: a span such as 1-2 ends in '-2' and fails, so the file has to lie
    // on disk 2 alone.
    EXPECT_EQ(how.at("FOLLOWUP.EXE").substr(how.at("FOLLOWUP.EXE").size() - 2), " 2") << l.out;
    EXPECT_EQ(how.at("LICENSE.TXT").substr(how.at("LICENSE.TXT").size() - 2), " 3") << l.out;
}

}  // namespace
}  // namespace zrk::e2e
