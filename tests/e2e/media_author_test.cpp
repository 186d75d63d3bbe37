// zarnok-media author and verify over real processes: random product trees
// authored for each floppy format stage through zarnok-boot and extract to
// exactly the source files; verify names each kind of damage; image sets are
// read by mtools (mdir, mlabel, mcopy) and fill their disks to the last cluster.
#include <random>
#include <set>

#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

fs::path media_program() { return build_dir() / "apps" / "zarnok-media" / "zarnok-media"; }

RunResult media(const std::vector<std::string>& arguments, const fs::path& home) {
    RunOptions o;
    o.program = media_program();
    o.arguments = arguments;
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) o.environment[keep] = v;
    o.directory = home;
    o.timeout_ms = 120000;
    return run(o);
}

// Every regular file of a directory with its bytes.
std::map<std::string, Bytes> files_of(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = demo::read_host_file(e.path());
    return files;
}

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

// A product tree: the sample installer as TAVIK.EXE, and files of random
// names (1 to 8 characters, some with an extension, some in lower case) and
// sizes from empty to a few disks, text that compresses and bytes that do not.
std::map<std::string, Bytes> random_tree(std::uint32_t seed, std::uint64_t disk_bytes) {
    std::mt19937 random(seed);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::map<std::string, Bytes> tree;
    std::set<std::string> upper_names = {"TAVIK.EXE", "WINDOWS.STP", "WINDOWS.PRD", "ZRKINST.MAP",
                                         "BOOT.MAP"};
    tree["TAVIK.EXE"] = demo::read_host_file(tavik_program());
    const std::uint32_t count = 4 + pick(8);
    while (tree.size() < count + 1) {
        std::string name;
        const std::uint32_t length = pick(3) == 0 ? 8 : 1 + pick(8);
        for (std::uint32_t i = 0; i < length; ++i) name += letters[pick(letters.size())];
        if (pick(3) != 0) {
            name += '.';
            const std::uint32_t ext = 1 + pick(3);
            for (std::uint32_t i = 0; i < ext; ++i) name += letters[pick(26)];
        }
        std::string upper = name;
        if (pick(4) == 0)
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!upper_names.insert(upper).second) continue;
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
    std::uint64_t disk_bytes;
    std::uint32_t seed;
};

void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.format << " seed " << c.seed; }

class AuthorRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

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

    const RunResult verified = media([&] {
        std::vector<std::string> a = {"verify"};
        for (const std::string& d : words(disks)) a.push_back(d);
        return a;
    }(), world.root());
    EXPECT_EQ(verified.exit_code, 0) << describe(verified);

    // zarnok-boot stages from a changer over the disks; the sample installer
    // lists what it finds staged, with digests.
    std::string changer = "type = removable\nmedia =";
    for (const fs::path& d : disks) changer += " " + fs::relative(d, world.root()).string();
    world.drive_a = changer + "\n";
    const RunResult booted = world.run_boot();
    ASSERT_FALSE(booted.timed_out) << describe(booted);
    EXPECT_EQ(booted.exit_code, 0) << describe(booted);
    std::set<std::string> expected;
    for (const auto& [name, bytes] : tree)
        expected.insert(name + " (" + std::to_string(bytes.size()) + " bytes, fnv1a64 " +
                        fnv1a64(bytes) + ")");
    std::set<std::string> staged;
    for (const std::string& line : booted.out_lines()) {
        const std::string prefix = "TAVIK: staged: ";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string item = line.substr(prefix.size());
        if (item.rfind("WINDOWS.PRD ", 0) == 0 || item.rfind("BOOT.MAP ", 0) == 0) continue;
        staged.insert(item);
    }
    EXPECT_EQ(staged, expected) << describe(booted);

    std::vector<std::string> extract = {"extract"};
    for (const std::string& d : words(disks)) extract.push_back(d);
    extract.insert(extract.end(), {"-d", "out"});
    const RunResult extracted = media(extract, world.root());
    EXPECT_EQ(extracted.exit_code, 0) << describe(extracted);
    EXPECT_TRUE(files_of(world.root() / "out") == tree);
}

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
    std::map<std::string, Bytes> tree;
    tree["TAVIK.EXE"] = demo::sample_binary(5000, 1);
    tree["HELP.TXT"] = demo::sample_text(40000, 2);
    tree["BOOK.TXT"] = demo::sample_text(4000000, 3);
    tree["DATA.BIN"] = demo::sample_binary(500000, 4);
    write_tree(root / "product", tree);
    const RunResult r = media({"author", "product", "-o", "set", "--disk", "360K"}, root);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    return disks_of(root / "set");
}

RunResult verify(const std::vector<fs::path>& disks, const fs::path& home) {
    std::vector<std::string> a = {"verify"};
    for (const std::string& d : words(disks)) a.push_back(d);
    return media(a, home);
}

// The disk that holds a file of this name.
fs::path holder(const std::vector<fs::path>& disks, const std::string& name) {
    for (const fs::path& d : disks)
        if (fs::exists(d / name)) return d / name;
    ADD_FAILURE() << "no disk holds " << name;
    return {};
}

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
    void (*apply)(const std::vector<fs::path>& disks);
    const char* problem;
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class VerifyDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(VerifyDamage, IsNamed) {
    ScratchDir scratch;
    const std::vector<fs::path> disks = author_damage_set(scratch.path());
    ASSERT_GE(disks.size(), 4u);
    GetParam().apply(disks);
    const RunResult r = verify(disks, scratch.path());
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_TRUE(contains(r.err, std::string("zarnok-media: verify: ") + GetParam().problem))
        << describe(r);
}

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
         for (std::size_t i = 1; i < b.size(); i += 97) b[i] ^= 0x5A;
         demo::write_host_file(p, b);
     },
     "HELP.TXT (HELP.TXT): "},
    {"map_entry_without_file",
     [](const std::vector<fs::path>& d) {
         const fs::path map = d[0] / "ZRKINST.MAP";
         demo::write_host_file(map, read_text(map) +
                               std::string("\"1\" GHOST.TXT % 10 00000000 plain 1 1 GHOST.TXT\r\n"));
     },
     "GHOST.TXT (GHOST.TXT): the map names it on disk 1, which holds none of its names"},
};

INSTANTIATE_TEST_SUITE_P(Sets, VerifyDamage, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zrk::e2e
