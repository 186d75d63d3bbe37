// zarnok-media author and verify over real processes: random product trees
// authored for each floppy format stage through zarnok-boot and extract to
// exactly the source files; verify names each kind of damage; image sets are
// read by mtools (mdir, mlabel, mcopy) and fill their disks to the last cluster.
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

fs::path media_program() { return build_dir() / "apps" / "zarnok-media" / "zarnok-media"; }

// Runs zarnok-media with `home` as both its working directory and HOME, so relative arguments such
// as "product" and "set" name entries of the test's own directory. `path` becomes the child's
// whole PATH: a caller can hide the disk tools from author by passing a directory that does not
// exist.
RunResult media(const std::vector<std::string>& arguments, const fs::path& home,
               const std::string& path = "/usr/bin:/bin") {
    RunOptions o;
    o.program = media_program();
    o.arguments = arguments;
    o.environment = {{"PATH", path}, {"HOME", home.string()}};
    // The environment assigned above holds just PATH and HOME, so the sanitizer settings of the
    // test run have to be copied in by name; a variable that is not set is left out rather than
    // passed on empty.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) o.environment[keep] = v;
    o.directory = home;
    o.timeout_ms = 120000;
    return run(o);
}

// Every regular file of a directory with its bytes.
std::map<std::string, Bytes> files_of(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    // One level only: subdirectories are neither entered nor reported. That matches the product
    // trees, which are flat, so the result can be compared directly with the map that write_tree
    // wrote out.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = demo::read_host_file(e.path());
    return files;
}

// Counts up from disk1 and stops at the first number that does not exist, so element n - 1 is disk
// n and a disk behind a gap is not returned. Without a disk1 the result is empty, which callers
// have to check before they index it. With the suffix ".img" it finds disk1.img, disk2.img and so
// on.
std::vector<fs::path> disks_of(const fs::path& set, const std::string& suffix = "") {
    std::vector<fs::path> disks;
    for (int n = 1; fs::exists(set / ("disk" + std::to_string(n) + suffix)); ++n)
        disks.push_back(set / ("disk" + std::to_string(n) + suffix));
    return disks;
}

std::vector<std::string> words(const std::vector<fs::path>& paths) {
    std::vector<std::string> w;
    for (const fs::path& p : paths) w.push_back(p.string());
    return w;
}

// A product tree: a TAVIK.EXE that starts the sample installer, and files of
// random names (1 to 8 characters, some with an extension, some in lower
// case) and sizes from empty to a few disks, text that compresses and bytes
// that do not. The installer itself is not in the tree: its size is the
// build's (a sanitizer build's is megabytes, more than ten pieces of the
// smallest disks), and the tree's sizes are the seed's alone.
std::map<std::string, Bytes> random_tree(std::uint32_t seed, std::uint64_t disk_bytes) {
    // The sequence of std::mt19937 is fixed by the standard and `pick` reduces it with a plain
    // remainder, where a library distribution could differ between implementations. A seed
    // therefore gives the same names and sizes everywhere. Adding, removing or reordering a `pick`
    // call changes what every existing seed produces from that point on.
    std::mt19937 random(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::map<std::string, Bytes> tree;
    // Names already taken, in upper case. TAVIK.EXE is in the tree from the start; the others are
    // kept out of the draw because they belong to the set itself: author refuses a source that
    // holds windows.prd, for example, and the round trip leaves BOOT.MAP out of its comparison.
    std::set<std::string> upper_names = {"TAVIK.EXE", "WINDOWS.STP", "WINDOWS.PRD", "ZRKINST.MAP",
                                         "BOOT.MAP"};
    // The script names the installer by its absolute path, so it still finds it after being staged
    // into another directory, and `exec` hands over the arguments and the exit code unchanged.
    tree["TAVIK.EXE"] = demo::to_bytes("#!/bin/sh\nexec '" + tavik_program().string() + "' \"$@\"\n");
    // 4 to 11 random files. The loop below runs until the tree holds one more than that, for
    // TAVIK.EXE, and it tests the size of the tree instead of counting rounds because a name that
    // is already taken adds nothing.
    const std::uint32_t count = 4 + pick(8);
    while (tree.size() < count + 1) {
        std::string name;
        // A third of the names get the full 8 characters at once, and one in eight of the rest by
        // chance, together 5 in 12. They are worth the weight because they leave no room for an
        // underscore in front, so their compressed form has to give up a character.
        const std::uint32_t length = pick(3) == 0 ? 8 : 1 + pick(8);
        for (std::uint32_t i = 0; i < length; ++i) name += letters[pick(letters.size())];
        if (pick(3) != 0) {
            name += '.';
            const std::uint32_t ext = 1 + pick(3);
            for (std::uint32_t i = 0; i < ext; ++i) name += letters[pick(26)];
        }
        // Copied before the name may be lowered, so that the check below ignores case: "ab.txt"
        // and "AB.TXT" would be two files here, but author refuses them as one name given twice.
        std::string upper = name;
        if (pick(4) == 0)
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!upper_names.insert(upper).second) continue;
        // The four classes are scaled to the disk. For 360K (362496 bytes) they give 0 to 3000
        // bytes, with a third of that class empty; 1 to 60000; 181248 to 543743, which may or may
        // not fit on one disk; and 362496 to 1087487, which takes up to three disks' worth of
        // bytes uncompressed.
        std::uint64_t size = 0;
        switch (pick(4)) {
        case 0: size = pick(3) == 0 ? 0 : 1 + pick(3000); break;
        case 1: size = 1 + pick(60000); break;
        case 2: size = disk_bytes / 2 + pick(static_cast<std::uint32_t>(disk_bytes)); break;
        default: size = disk_bytes + pick(static_cast<std::uint32_t>(disk_bytes * 2)); break;
        }
        tree[name] = pick(2) == 0 ? demo::sample_text(size, seed + pick(1000))
                                  : demo::sample_binary(size, seed + pick(1000));
    }
    return tree;
}

void write_tree(const fs::path& dir, const std::map<std::string, Bytes>& tree) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : tree) demo::write_host_file(dir / name, bytes);
}

struct RoundTrip {
    const char* format;
    // The room for files on one disk, not its nominal size: 362496 for 360K is 354 clusters of
    // 1024 bytes. For a format given as a byte count it is the whole sectors, so 200000 becomes
    // 390 * 512 = 199680. The random sizes are scaled by it.
    std::uint64_t disk_bytes;
    std::uint32_t seed;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter when a
// case fails; without it the struct would be printed as raw bytes. It has to stay in the namespace
// of its type.
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.format << " seed " << c.seed; }

class AuthorRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Authors one random tree and reads it back by three routes: verify over the output directory, the
// staging by zarnok-boot from a simulated disk changer, and extract over the disk directories.
// Authoring and a non-empty list of disks are asserted, since nothing after them means anything
// otherwise; the routes themselves mostly use EXPECT, so one failing run shows how each of them
// fared.
TEST_P(AuthorRoundTrip, StagingAndExtractGiveExactlyTheSourceFiles) {
    const RoundTrip& c = GetParam();
    World world;
    const std::map<std::string, Bytes> tree = random_tree(c.seed, c.disk_bytes);
    write_tree(world.root() / "product", tree);

    const RunResult authored =
        media({"author", "product", "-o", "set", "--disk", c.format}, world.root());
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    const std::vector<fs::path> disks = disks_of(world.root() / "set");
    ASSERT_FALSE(disks.empty());

    // The output directory itself stands for its disks.
    const RunResult verified = media({"verify", "set"}, world.root());
    EXPECT_EQ(verified.exit_code, 0) << describe(verified);

    // zarnok-boot stages from a changer over the disks; the sample installer
    // lists what it finds staged, with digests.
    std::string changer = "type = removable\nmedia =";
    // The disks are listed in order and relative to the world's root, giving for two disks "media
    // = set/disk1 set/disk2".
    for (const fs::path& d : disks) changer += " " + fs::relative(d, world.root()).string();
    world.drive_a = changer + "\n";
    const RunResult booted = world.run_boot();
    ASSERT_FALSE(booted.timed_out) << describe(booted);
    EXPECT_EQ(booted.exit_code, 0) << describe(booted);
    // Sets, because the order in which the installer lists the files does not matter. Comparing
    // whole sets catches both a file that was not staged and one that should not have been, and
    // the size and digest in each item cover the contents.
    std::set<std::string> expected;
    for (const auto& [name, bytes] : tree)
        expected.insert(name + " (" + std::to_string(bytes.size()) + " bytes, fnv1a64 " +
                        fnv1a64(bytes) + ")");
    std::set<std::string> staged;
    for (const std::string& line : booted.out_lines()) {
        const std::string prefix = "TAVIK: staged: ";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string item = line.substr(prefix.size());
        // These two are staged along with the product but are not in the source tree. The blank at
        // the end of each prefix limits the exception to exactly these names.
        if (item.rfind("WINDOWS.PRD ", 0) == 0 || item.rfind("BOOT.MAP ", 0) == 0) continue;
        staged.insert(item);
    }
    EXPECT_EQ(staged, expected) << describe(booted);

    std::vector<std::string> extract = {"extract"};
    for (const std::string& d : words(disks)) extract.push_back(d);
    extract.insert(extract.end(), {"-d", "out"});
    const RunResult extracted = media(extract, world.root());
    EXPECT_EQ(extracted.exit_code, 0) << describe(extracted);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both maps, which hold megabytes
    // of file contents. The maps must agree in names as well as bytes, so an extra file in "out"
    // fails too.
    EXPECT_TRUE(files_of(world.root() / "out") == tree);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "1.44M" with
// seed 5 becomes disk_1_44M_seed5. The seed also keeps the two 360K cases apart, since names
// within a suite must be unique.
std::string round_trip_name(const ::testing::TestParamInfo<RoundTrip>& info) {
    std::string format = info.param.format;
    for (char& ch : format)
        if (ch == '.') ch = '_';
    return "disk_" + format + "_seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(Trees, AuthorRoundTrip,
                         ::testing::Values(RoundTrip{"360K", 362496, 1}, RoundTrip{"360K", 362496, 2},
                                           RoundTrip{"720K", 730112, 3}, RoundTrip{"1.2M", 1213952, 4},
                                           RoundTrip{"1.44M", 1457664, 5},
                                           RoundTrip{"200000", 199680, 6}),
                         round_trip_name);

// A set with a file of each kind: compressed pieces, plain pieces, a
// compressed whole file; its disk directories.
std::vector<fs::path> author_damage_set(const fs::path& root) {
    // The sizes and seeds are part of the expectations in `damages`, which name single pieces and
    // disk numbers such as "disk 4". Changing one of them can move pieces to other disks and
    // invalidate those messages. DATA.BIN, at 500000 bytes, is more than one 360K disk holds
    // (362496) and so has to be split.
    std::map<std::string, Bytes> tree;
    tree["TAVIK.EXE"] = demo::sample_binary(5000, 1);
    tree["HELP.TXT"] = demo::sample_text(40000, 2);
    tree["BOOK.TXT"] = demo::sample_text(4000000, 3);
    tree["DATA.BIN"] = demo::sample_binary(500000, 4);
    write_tree(root / "product", tree);
    const RunResult r = media({"author", "product", "-o", "set", "--disk", "360K"}, root);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the function goes on and returns whatever disks exist, so callers that index the list check
    // its length first.
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    return disks_of(root / "set");
}

// Passes each disk as an argument of its own, in the order given, so a test can verify directories
// that do not lie together in one output directory, such as copies taken off images.
RunResult verify(const std::vector<fs::path>& disks, const fs::path& home) {
    std::vector<std::string> a = {"verify"};
    for (const std::string& d : words(disks)) a.push_back(d);
    return media(a, home);
}

// The disk that holds a file of this name.
fs::path holder(const std::vector<fs::path>& disks, const std::string& name) {
    // The result is the path of the file itself, not of its disk, taken from the first disk that
    // has it. If none does, the test is marked as failed but goes on with an empty path.
    for (const fs::path& d : disks)
        if (fs::exists(d / name)) return d / name;
    ADD_FAILURE() << "no disk holds " << name;
    return {};
}

// The counterpart to the damage cases: the same set, untouched, passes without a word on standard
// error, so what those cases report comes from the damage. The count is of product files, not of
// stored pieces: BOOK.TXT and DATA.BIN are each split and still count once.
TEST(Verify, AnAuthoredSetIsSound) {
    ScratchDir scratch;
    const std::vector<fs::path> disks = author_damage_set(scratch.path());
    const RunResult r = verify(disks, scratch.path());
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "4 files read back")) << describe(r);
    EXPECT_TRUE(r.err.empty()) << describe(r);
}

struct Damage {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they work
    // on has to come from `disks`, where element 0 is disk 1.
    void (*apply)(const std::vector<fs::path>& disks);
    // The text that follows "zarnok-media: verify: " in the output. It may be just the start of
    // the message, as it is for the damaged HELP.TXT.
    const char* problem;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class VerifyDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(VerifyDamage, IsNamed) {
    ScratchDir scratch;
    const std::vector<fs::path> disks = author_damage_set(scratch.path());
    // The damages index the list without checking it, and one expected message speaks of disk 4,
    // so a shorter set must stop the test here.
    ASSERT_GE(disks.size(), 4u);
    GetParam().apply(disks);
    const RunResult r = verify(disks, scratch.path());
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_TRUE(contains(r.err, std::string("zarnok-media: verify: ") + GetParam().problem))
        << describe(r);
}

// Puts `value` in place of word `index` (0: the marker) of TAVIK.EXE's map line.
void damage_record_word(const fs::path& map, std::size_t index, const std::string& value) {
    // getline leaves the carriage return on each line, so the lines that are not touched are
    // copied with their CRLF. The chosen line is split at white space, which drops the carriage
    // return, and it has to be put back after the words are joined again.
    std::istringstream lines(read_text(map));
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        // `line.front()` is reached only when the search has succeeded, so it is not called on an
        // empty line. The leading quote limits the change to lines that begin with a quoted marker
        // such as "1".
        if (line.find(" TAVIK.EXE ") != std::string::npos && line.front() == '"') {
            std::istringstream in(line);
            std::vector<std::string> w;
            for (std::string word; in >> word;) w.push_back(word);
            // In a line like "1" GHOST.TXT % 10 00000000 plain 1 1 GHOST.TXT, word 3 is the size
            // and word 6 the piece count. An index past the end changes nothing, and the damage
            // test would then fail because verify finds no damage.
            if (index < w.size()) w[index] = value;
            line.clear();
            for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
            line += "\r";
        }
        out += line + "\n";
    }
    demo::write_host_file(map, out);
}

// Pieces carry a digit in place of the name's first character, with 0 for the last one, which is
// why a missing piece is reported under two possible names. The damaged numbers are chosen for
// their range: 12345678901234567890123 does not fit in 64 bits, and 4294967297 is 2^32 + 1, which
// would pass as a count of 1 if it were cut to 32 bits before being checked.
const Damage damages[] = {
    {"missing_middle_piece", [](const std::vector<fs::path>& d) { fs::remove(holder(d, "_2OOK.TXT")); },
     "BOOK.TXT (BOOK.TXT): a piece is missing: disk 2 holds neither _2OOK.TXT nor _0OOK.TXT"},
    {"missing_last_piece", [](const std::vector<fs::path>& d) { fs::remove(holder(d, "0ATA.BIN")); },
     "DATA.BIN (DATA.BIN): a piece is missing: disk 4 holds neither 2ATA.BIN nor 0ATA.BIN"},
    {"wrong_label",
     [](const std::vector<fs::path>& d) { demo::write_host_file(d[1] / ".windows-label", "ZRKINST 9\n"); },
     "BOOK.TXT (BOOK.TXT): its pieces go on to disk 2 (labelled 'ZRKINST 2'), which is not among the given disks"},
    {"damaged_compressed_file",
     [](const std::vector<fs::path>& d) {
         const fs::path p = holder(d, "_HELP.TXT");
         Bytes b = demo::read_host_file(p);
         // Changes every 97th byte from the second one on; XOR with a value other than zero is
         // certain to alter each of them. The file's length and its first byte stay as they were.
         for (std::size_t i = 1; i < b.size(); i += 97) b[i] ^= 0x5A;
         demo::write_host_file(p, b);
     },
     "HELP.TXT (HELP.TXT): "},
    {"map_entry_without_file",
     [](const std::vector<fs::path>& d) {
         // Adds a well-formed entry for a file that was never written: 10 bytes, plain, one piece
         // on disk 1. The record itself gives no cause for complaint, so the missing file is what
         // verify has to notice.
         const fs::path map = d[0] / "ZRKINST.MAP";
         demo::write_host_file(map, read_text(map) +
                               std::string("\"1\" GHOST.TXT % 10 00000000 plain 1 1 GHOST.TXT\r\n"));
     },
     "GHOST.TXT (GHOST.TXT): the map names it on disk 1, which holds none of its names"},
    {"damaged_record_size",
     [](const std::vector<fs::path>& d) { damage_record_word(d[0] / "ZRKINST.MAP", 3, "12345678901234567890123"); },
     "TAVIK.EXE (TAVIK.EXE): its map line's record is damaged (size '12345678901234567890123')"},
    {"damaged_record_pieces",
     [](const std::vector<fs::path>& d) { damage_record_word(d[0] / "ZRKINST.MAP", 6, "4294967297"); },
     "TAVIK.EXE (TAVIK.EXE): its map line's record is damaged (piece count '4294967297')"},
};

INSTANTIATE_TEST_SUITE_P(Sets, VerifyDamage, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// A tool of mtools on an image; its standard output.
RunResult mtool(const std::vector<std::string>& arguments, const fs::path& home) {
    RunOptions o;
    // The first argument is the program's name, looked up in /usr/bin and nowhere else, so
    // `arguments` must not be empty. The CD test runs xorriso through this as well.
    o.program = "/usr/bin/" + arguments[0];
    o.arguments.assign(arguments.begin() + 1, arguments.end());
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    o.directory = home;
    return run(o);
}

bool have_mtools() { return fs::exists("/usr/bin/mdir") && fs::exists("/usr/bin/mcopy"); }

// The figure before "bytes free" in mdir's listing.
std::string free_bytes(const std::string& listing) {
    // mdir groups digits with single blanks and pads the figure with several, so the last double
    // blank before " bytes free" marks where the figure starts. From "    1 213 952 bytes free"
    // this cuts "  1 213 952", and removing the blanks leaves "1213952"; a full disk gives "0".
    const std::size_t at = listing.find(" bytes free");
    std::size_t start = listing.rfind("  ", at);
    std::string figure = listing.substr(start, at - start);
    figure.erase(std::remove(figure.begin(), figure.end(), ' '), figure.end());
    return figure;
}

struct ImageCase {
    const char* format;
    std::uint64_t disk_bytes;
    bool own_writer;  // no mtools on author's PATH
};

void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.format << (c.own_writer ? " own writer" : " mtools");
}

class AuthorImages : public ::testing::TestWithParam<ImageCase> {};

// A file of one and a half disks is split from disk 1 on: mtools finds disk 1
// full to its last byte, every image labelled, and what mcopy takes off the
// images verifies and extracts to the source.
TEST_P(AuthorImages, FillDisksToTheLastClusterAndReadBackThroughMtools) {
    if (!have_mtools()) GTEST_SKIP() << "mtools is not installed";
    ScratchDir scratch;
    const fs::path home = scratch.path();
    std::map<std::string, Bytes> tree;
    // For 360K, BIG.BIN is 543744 bytes, and with the other files the source comes to 580744, more
    // than one disk (362496) and less than two (724992). Hence exactly two images are expected
    // below.
    tree["TAVIK.EXE"] = demo::sample_binary(7000, 1);
    tree["BIG.BIN"] = demo::sample_binary(GetParam().disk_bytes * 3 / 2, 2);
    tree["NOTES.TXT"] = demo::sample_text(30000, 3);
    tree["empty"] = {};
    write_tree(home / "product", tree);
    // For the own-writer cases PATH names a directory that is never created, so author finds no
    // mtools there and has to write the FAT image itself. The checks below run mtools by full path
    // and are the same for both writers.
    const RunResult authored =
        media({"author", "product", "-o", "set", "--disk", GetParam().format, "--images"}, home,
              GetParam().own_writer ? (home / "no-tools").string() : "/usr/bin:/bin");
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    const std::vector<fs::path> images = disks_of(home / "set", ".img");
    ASSERT_EQ(images.size(), 2u) << describe(authored);
    // The images must be the only thing in the output directory: no disk directories and no
    // working files left beside them.
    EXPECT_EQ(names_in(home / "set"), (std::vector<std::string>{"disk1.img", "disk2.img"}));

    std::vector<fs::path> copies;
    for (std::size_t n = 1; n <= images.size(); ++n) {
        const std::string image = images[n - 1].string();
        const RunResult label = mtool({"mlabel", "-s", "-i", image, "::"}, home);
        EXPECT_TRUE(contains(label.out, "Volume label is ZRKINST " + std::to_string(n))) << describe(label);
        const RunResult listing = mtool({"mdir", "-i", image, "::"}, home);
        ASSERT_EQ(listing.exit_code, 0) << describe(listing);
        if (n == 1) {
            // Nothing free means that the first piece of BIG.BIN took whatever the other files on
            // disk 1 left over. The name 1IG.BIN, shown by mdir in padded columns, confirms that
            // the piece on this disk is the first.
            EXPECT_EQ(free_bytes(listing.out), "0") << listing.out;
            EXPECT_TRUE(contains(listing.out, "1IG      BIN")) << listing.out;
        }
        const fs::path copy = home / ("copy" + std::to_string(n));
        fs::create_directories(copy);
        const RunResult taken = mtool({"mcopy", "-n", "-i", image, "::*", copy.string() + "/"}, home);
        ASSERT_EQ(taken.exit_code, 0) << describe(taken);
        // A volume label is not a file, so mcopy does not bring it along. A disk directory carries
        // its label in .windows-label, and without it verify could not tell which copy is disk 1
        // and which is disk 2.
        demo::write_host_file(copy / ".windows-label", "ZRKINST " + std::to_string(n) + "\n");
        copies.push_back(copy);
    }
    const RunResult verified = verify(copies, home);
    EXPECT_EQ(verified.exit_code, 0) << describe(verified);
    std::vector<std::string> extract = {"extract"};
    for (const std::string& d : words(copies)) extract.push_back(d);
    extract.insert(extract.end(), {"-d", "out"});
    const RunResult extracted = media(extract, home);
    EXPECT_EQ(extracted.exit_code, 0) << describe(extracted);
    EXPECT_TRUE(files_of(home / "out") == tree);
}

INSTANTIATE_TEST_SUITE_P(Formats, AuthorImages,
                         ::testing::Values(ImageCase{"360K", 362496, false}, ImageCase{"720K", 730112, false},
                                           ImageCase{"1.2M", 1213952, false},
                                           ImageCase{"1.44M", 1457664, false},
                                           ImageCase{"2.88M", 2931712, false},
                                           ImageCase{"360K", 362496, true}, ImageCase{"720K", 730112, true},
                                           ImageCase{"1.2M", 1213952, true},
                                           ImageCase{"1.44M", 1457664, true},
                                           ImageCase{"2.88M", 2931712, true}),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             // Each format appears twice in the list, so the writer is part of the
                             // name to keep it unique, as in 1_44M_own_writer and 1_44M_mtools.
                             std::string n = info.param.format;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n + (info.param.own_writer ? "_own_writer" : "_mtools");
                         });

// The root directory of a 360K disk has 112 entries, one of them the label:
// 150 small files need a second disk, and mcopy takes every one.
TEST(AuthorImages, TheRootDirectoryLimitStartsANewDisk) {
    if (!have_mtools()) GTEST_SKIP() << "mtools is not installed";
    ScratchDir scratch;
    std::map<std::string, Bytes> tree;
    tree["TAVIK.EXE"] = demo::sample_binary(100, 1);
    // 20 bytes still take a whole cluster of 1024, but all 151 source files together need only
    // 154624 of the disk's 362496 bytes. What runs out is the directory, after 111 files, and not
    // the space.
    for (int i = 0; i < 150; ++i) tree["F" + std::to_string(i) + ".DAT"] = demo::sample_binary(20, i);
    write_tree(scratch.path() / "product", tree);
    const RunResult authored =
        media({"author", "product", "-o", "set", "--disk", "360K", "--images"}, scratch.path());
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    EXPECT_TRUE(contains(authored.out, "disk 1 (ZRKINST 1): 111 files")) << describe(authored);
    EXPECT_TRUE(fs::exists(scratch.path() / "set" / "disk2.img"));
    EXPECT_FALSE(fs::exists(scratch.path() / "set" / "disk3.img"));
}

// Names whose stored forms meet: two 8-character names with one compressed
// name, a piece name that is another file's name, an underscore name whose
// compressed pieces the staging would not find, a name whose piece digit is
// already 1. The set still stages and extracts exactly.
TEST(AuthorNames, ClashingStoredNamesStillStageExactly) {
    World world;
    std::map<std::string, Bytes> tree;
    tree["TAVIK.EXE"] = demo::read_host_file(tavik_program());
    // SETUPAPP.EXE and XETUPAPP.EXE differ only in the first letter, the one a compressed
    // 8-character name gives up. ZRKINST.EXE is larger than a 360K disk, so it must be split, and
    // its first piece would normally be called 1RKINST.EXE, the name of the file on the next line.
    tree["SETUPAPP.EXE"] = demo::sample_text(9000, 1);
    tree["XETUPAPP.EXE"] = demo::sample_text(9000, 2);
    tree["ZRKINST.EXE"] = demo::sample_binary(500000, 3);
    tree["1RKINST.EXE"] = demo::sample_binary(3000, 4);
    tree["_AB.TXT"] = demo::sample_text(3000000, 5);
    tree["1ABC.DAT"] = demo::sample_binary(800000, 6);
    write_tree(world.root() / "product", tree);
    const RunResult authored = media({"author", "product", "-o", "set", "--disk", "360K"}, world.root());
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    const std::vector<fs::path> disks = disks_of(world.root() / "set");

    std::string changer = "type = removable\nmedia =";
    for (const fs::path& d : disks) changer += " " + fs::relative(d, world.root()).string();
    world.drive_a = changer + "\n";
    const RunResult booted = world.run_boot();
    EXPECT_EQ(booted.exit_code, 0) << describe(booted);
    // Looks for each source file under its own name with its size and digest, so two files whose
    // stored names were mixed up would show as wrong contents even if both had been staged.
    for (const auto& [name, bytes] : tree)
        EXPECT_TRUE(contains(booted.out, "TAVIK: staged: " + name + " (" + std::to_string(bytes.size()) +
                                             " bytes, fnv1a64 " + fnv1a64(bytes) + ")"))
            << name << "\n" << describe(booted);
    // The first piece of 1ABC.DAT is 2ABC.DAT: the digit was a 1 already.
    EXPECT_TRUE(fs::exists(holder(disks, "2ABC.DAT")));
}

// Every word of the manifest, seen on the disks, in the map and product file,
// and in what the staging stages.
TEST(AuthorManifest, EachWordShapesTheSet) {
    World world;
    const fs::path product = world.root() / "product";
    std::map<std::string, Bytes> tree;
    tree["SETUP.EXE"] = demo::read_host_file(tavik_program());
    tree["README.TXT"] = demo::sample_text(5000, 1);
    tree["WHOLE.BIN"] = demo::sample_binary(1200000, 2);
    tree["NOTES.TXT"] = demo::sample_text(50000, 3);
    tree["HELP.TXT"] = demo::sample_text(1000, 4);
    tree["USRLDUS.BMP"] = demo::sample_binary(2000, 5);
    tree["1RKINST.EXE"] = demo::sample_binary(1000, 6);
    tree["ZRKINST.EXE"] = demo::sample_binary(1600000, 7);
    write_tree(product, tree);
    // The manifest lies in the source directory itself. A # starts a comment both on a line of its
    // own and after an entry, and the product's name runs to the end of its line, blanks included.
    demo::write_host_file(product / "zarnok-media.manifest",
                          std::string("# the demo product\n"
                                      "installer SETUP.EXE\n"
                                      "target README.TXT LIESMICH.TXT   # staged under another name\n"
                                      "whole WHOLE.BIN\n"
                                      "plain NOTES.TXT\n"
                                      "disk HELP.TXT 3\n"
                                      "disk 1RKINST.EXE 1\n"
                                      "loose USRLDUS.BMP\n"
                                      "size 16M\n"
                                      "product Zarnok Demo Product\n"));
    const RunResult authored = media({"author", "product", "-o", "set"}, world.root());
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    const std::vector<fs::path> disks = disks_of(world.root() / "set");
    ASSERT_GE(disks.size(), 3u);

    const std::vector<std::string> map = RunResult::lines_of(read_text(disks[0] / "ZRKINST.MAP"));
    // Gives the map line of a source file, or an empty string if the map has none. The blank after
    // the name keeps a longer name with the same beginning from matching.
    auto entry = [&](const std::string& source) {
        for (const std::string& line : map)
            if (line.rfind("\"1\" " + source + " ", 0) == 0) return line;
        return std::string();
    };
    // The lengths cut the line just behind the part that matters: 24 characters end with the blank
    // after the staged name, and in the next check 29 end with the first digit of the size, 5000.
    EXPECT_EQ(entry("SETUP.EXE").substr(0, 24), "\"1\" SETUP.EXE TAVIK.EXE ");
    EXPECT_EQ(entry("README.TXT").substr(0, 29), "\"1\" README.TXT LIESMICH.TXT 5");
    // The word is followed by the piece count, so " plain 1 " says both that the file is not
    // compressed and that it is in one piece. In HELP.TXT's line the next number is the disk, 3,
    // as the manifest asked.
    EXPECT_TRUE(contains(entry("WHOLE.BIN"), " plain 1 ")) << entry("WHOLE.BIN");
    EXPECT_TRUE(contains(entry("NOTES.TXT"), " plain 1 ")) << entry("NOTES.TXT");
    EXPECT_TRUE(contains(entry("HELP.TXT"), " lzw 1 3 _HELP.TXT")) << entry("HELP.TXT");
    EXPECT_TRUE(contains(entry("1RKINST.EXE"), " plain 1 1 1RKINST.EXE")) << entry("1RKINST.EXE");
    // A loose file is put on disk 1 but has no map entry. The staging works without it, which the
    // last check of this test confirms.
    EXPECT_EQ(entry("USRLDUS.BMP"), "");
    EXPECT_TRUE(fs::exists(disks[0] / "USRLDUS.BMP"));
    EXPECT_TRUE(fs::exists(disks[2] / "_HELP.TXT"));
    // ZRKINST.EXE cannot start on disk 1, whose 1RKINST.EXE its first piece would be.
    EXPECT_FALSE(contains(entry("ZRKINST.EXE"), " 1 1RKINST.EXE")) << entry("ZRKINST.EXE");
    // Line breaks are CRLF and lines_of leaves the carriage return in place, hence the \r in the
    // expected text. The product's name and the 16M come from the manifest. `at` throws if the
    // file has fewer than three lines.
    EXPECT_EQ(RunResult::lines_of(read_text(disks[0] / "WINDOWS.PRD")).at(2),
              "ZARNOK PRODUCT 1 \"Zarnok Installer\" \"3.1.4.1.4\" \"Zarnok Demo Product\" "
              "\"C:\\ZARNOK\" 16M ;\r");

    std::string changer = "type = removable\nmedia =";
    for (const fs::path& d : disks) changer += " " + fs::relative(d, world.root()).string();
    world.drive_a = changer + "\n";
    const RunResult booted = world.run_boot();
    EXPECT_EQ(booted.exit_code, 0) << describe(booted);
    auto staged = [&](const std::string& name, const Bytes& bytes) {
        return contains(booted.out, "TAVIK: staged: " + name + " (" + std::to_string(bytes.size()) +
                                        " bytes, fnv1a64 " + fnv1a64(bytes) + ")");
    };
    EXPECT_TRUE(staged("TAVIK.EXE", tree["SETUP.EXE"])) << describe(booted);
    EXPECT_TRUE(staged("LIESMICH.TXT", tree["README.TXT"])) << describe(booted);
    EXPECT_TRUE(staged("ZRKINST.EXE", tree["ZRKINST.EXE"])) << describe(booted);
    EXPECT_TRUE(staged("1RKINST.EXE", tree["1RKINST.EXE"])) << describe(booted);
    EXPECT_FALSE(contains(booted.out, "USRLDUS.BMP")) << describe(booted);
}

// A CD is one disk with every file whole; xorriso reads the image back, and
// the copy taken off it verifies as a CD copy (no labels).
TEST(AuthorImages, ACdIsOneIsoImageLabelledAsDiskOne) {
    if (!fs::exists("/usr/bin/xorriso")) GTEST_SKIP() << "xorriso is not installed";
    ScratchDir scratch;
    const fs::path home = scratch.path();
    std::map<std::string, Bytes> tree;
    tree["TAVIK.EXE"] = demo::sample_binary(7000, 1);
    tree["BIG.BIN"] = demo::sample_binary(3000000, 2);
    tree["TEXT.TXT"] = demo::sample_text(100000, 3);
    write_tree(home / "product", tree);
    const RunResult authored = media({"author", "product", "-o", "set", "--disk", "cd", "--images"}, home);
    ASSERT_EQ(authored.exit_code, 0) << describe(authored);
    EXPECT_EQ(names_in(home / "set"), (std::vector<std::string>{"disk1.iso"}));
    const std::string image = (home / "set" / "disk1.iso").string();
    const RunResult info = mtool({"xorriso", "-indev", image, "-pvd_info"}, home);
    // Both streams are searched, so the check does not depend on which of them xorriso uses for
    // its report.
    EXPECT_TRUE(contains(info.out + info.err, "Volume Id    : ZRKINST 1")) << describe(info);
    const RunResult taken =
        mtool({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", (home / "cd").string()}, home);
    ASSERT_EQ(taken.exit_code, 0) << describe(taken);
    EXPECT_TRUE(fs::exists(home / "cd" / "BIG.BIN"));  // whole: a CD has room
    EXPECT_TRUE(fs::exists(home / "cd" / "_TEXT.TXT"));
    const RunResult verified = verify({home / "cd"}, home);
    EXPECT_EQ(verified.exit_code, 0) << describe(verified);
    EXPECT_TRUE(contains(verified.out, "3 files read back")) << describe(verified);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // after "author"
    void (*prepare)(const fs::path& product);
    // In the table, 2 goes with arguments that are missing or unknown and 1 with everything found
    // wrong after that, including --images combined with a byte count.
    int exit_code;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class AuthorRefuses : public ::testing::TestWithParam<Refusal> {};

// One line on standard error that says what is wrong, and no set left behind.
TEST_P(AuthorRefuses, WithOneLineAndNothingWritten) {
    const Refusal& c = GetParam();
    ScratchDir scratch;
    const fs::path product = scratch.path() / "product";
    fs::create_directories(product);
    demo::write_host_file(product / "TAVIK.EXE", demo::sample_binary(3000, 1));
    demo::write_host_file(product / "DATA.TXT", demo::sample_text(3000, 2));
    // Runs after the two ordinary files are written, so a case can remove or add to them. The
    // cases without a `prepare` fail on their arguments alone.
    if (c.prepare != nullptr) c.prepare(product);
    std::vector<std::string> arguments = {"author"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = media(arguments, scratch.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << describe(r);
    EXPECT_EQ(r.err_lines().size(), 1u) << describe(r);
    EXPECT_TRUE(r.err.rfind("zarnok-media: author: ", 0) == 0) << describe(r);
    EXPECT_TRUE(contains(r.err, c.message)) << describe(r);
    EXPECT_FALSE(fs::exists(scratch.path() / "set" / "disk1")) << describe(r);
    // That case puts a file into "set" beforehand, so the directory is bound to exist and only the
    // absence of disk1 can be checked. In every other case author must not even have created it.
    // The conversion to std::string makes this a comparison of text and not of pointers.
    if (c.name != std::string("output_not_empty")) {
        EXPECT_FALSE(fs::exists(scratch.path() / "set"));
    }
}

const Refusal refusals[] = {
    {"no_source", {"-o", "set"}, nullptr, 2, "no source directory given"},
    {"no_output", {"product"}, nullptr, 2, "no output directory given"},
    {"unknown_format", {"product", "-o", "set", "--disk", "1.7M"}, nullptr, 2, "unknown disk format '1.7M'"},
    {"images_of_a_byte_count", {"product", "-o", "set", "--disk", "100000", "--images"}, nullptr, 1,
     "--images writes the floppy formats and cd"},
    {"output_not_empty", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p.parent_path() / "set" / "OLD", "x"); }, 1,
     "is not empty"},
    {"no_installer", {"product", "-o", "set"}, [](const fs::path& p) { fs::remove(p / "TAVIK.EXE"); }, 1,
     "the source holds no installer TAVIK.EXE"},
    {"subdirectory", {"product", "-o", "set"}, [](const fs::path& p) { fs::create_directories(p / "SUB"); },
     1, "the source holds the directory SUB"},
    {"link", {"product", "-o", "set"},
     [](const fs::path& p) { fs::create_symlink("/etc/passwd", p / "PASSWD"); }, 1,
     "PASSWD, which is not a plain file"},
    {"long_name", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "TOOLONGNAME.TXT", "x"); }, 1,
     "TOOLONGNAME.TXT on a disk: its name has more than 8 characters"},
    {"blank_in_name", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "A B.TXT", "x"); }, 1, "holds the character ' '"},
    {"non_ascii_name", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "\xC3\xA9T\xC3\xA9.TXT", "x"); }, 1,
     "holds the byte 0xC3 (not a printable ASCII character)"},
    {"written_name", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "windows.prd", "x"); }, 1,
     "windows.prd, a file that author writes itself"},
    {"same_name_twice", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "data.txt", "x"); }, 1, "two files named DATA.TXT"},
    {"unknown_keyword", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "zarnok-media.manifest", "whole DATA.TXT\nsplit DATA.TXT\n"); },
     1, "zarnok-media.manifest:2: unknown keyword 'split'"},
    {"manifest_names_no_file", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "zarnok-media.manifest", "plain GHOST.TXT\n"); }, 1,
     "zarnok-media.manifest:1: names GHOST.TXT, which the source does not hold"},
    {"too_big_to_stay_whole", {"product", "-o", "set", "--disk", "360K"},
     [](const fs::path& p) {
         demo::write_host_file(p / "BIG.BIN", demo::sample_binary(400000, 3));
         demo::write_host_file(p / "zarnok-media.manifest", "whole BIG.BIN\n");
     },
     1, "BIG.BIN (400000 bytes) does not fit on one 360K disk (362496 bytes) and must stay whole"},
    {"size_too_small", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "zarnok-media.manifest", "size 2K\n"); }, 1,
     "the manifest's size 2K (2048 bytes) is less than the"},
    {"two_staged_as_one", {"product", "-o", "set"},
     [](const fs::path& p) { demo::write_host_file(p / "zarnok-media.manifest", "target DATA.TXT tavik.exe\n"); },
     1, "would both be staged as TAVIK.EXE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AuthorRefuses, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

TEST(AuthorHelp, ShowsAnExampleAndTheManifest) {
    ScratchDir scratch;
    const RunResult r = media({"author", "--help"}, scratch.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.out, "Example:\n  zarnok-media author product/ -o set/")) << r.out;
    EXPECT_TRUE(contains(r.out, "installer SETUP.EXE")) << r.out;
    const RunResult v = media({"verify", "--help"}, scratch.path());
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_TRUE(contains(v.out, "Example:\n  zarnok-media verify set/disk1")) << v.out;
}

}  // namespace
}  // namespace zrk::e2e
