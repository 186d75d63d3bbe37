// zarnok-media as a user runs it: the real program on real files in a
// temporary directory, its output, exit codes and error lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lzw/lzw_encoder.hpp"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A ZRK_BUILD_DIR set in the environment wins over the directory compiled in. The path should be
// absolute: SetUp looks it up from the test's own directory, while the child in run resolves it
// after changing to the temporary one.
std::string tool_path() {
    const char* build = std::getenv("ZRK_BUILD_DIR");
    return std::string(build != nullptr ? build : ZRK_BUILD_DIR) + "/apps/zarnok-media/zarnok-media";
}

// What one run of the tool left behind: its exit code and both output streams in full.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads a whole file byte for byte. A file that cannot be opened gives an empty string and no
// error, so tests check exists or compare with non-empty data where the difference matters.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh directory, in which the tool also runs, so the names given to write,
// read and exists are the same ones that go on the command line. A test typically writes its
// inputs, calls run, then looks at the Result and at the files left behind.
class MediaTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zrk-media-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Stops here with the path when the program has not been built; otherwise every run would
        // just end with exit code 127.
        ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool in the temporary directory, standard input from /dev/null.
    Result run(std::vector<std::string> args) {
        // The streams go to files and not to pipes, so the child can write any amount while the
        // parent sits in waitpid. The leading dot keeps both files out of the count in
        // ForcedOutputReportsTheFileItWrote.
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves only through execv or _exit, so it never returns into the test
            // runner or runs its exit handlers. Code 127 is none of the codes the tests expect (0,
            // 1 and 2), so a failed start cannot pass for a result.
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            const std::string tool = tool_path();
            // execv takes pointers to non-const characters but does not change the strings. tool
            // and args own the text and must stay alive until the call.
            std::vector<char*> argv{const_cast<char*>(tool.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(tool.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        // A tool killed by a signal has no exit code; -1 stands for that and matches no expected
        // code, so a crash fails the test even where an error is expected.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Creates the file or replaces its contents. The directory must already exist, and a failed
    // write is not reported here.
    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream f(dir_ / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // As with slurp, a missing file reads as empty.
    Bytes read(const std::string& name) {
        const std::string s = slurp(dir_ / name);
        return Bytes(s.begin(), s.end());
    }
    bool exists(const std::string& name) { return fs::exists(dir_ / name); }

    // Holds a failure to its form: the given exit code, and one line on standard error that starts
    // with the program's name.
    static void expect_one_error_line(const Result& r, int code) {
        EXPECT_EQ(r.code, code);
        // Must come before the newline check: on an empty string find gives npos and size() - 1
        // wraps around to the same value, so the comparison would pass. The assertion returns from
        // this helper only; the calling test goes on.
        ASSERT_FALSE(r.err.empty());
        // The first newline is also the last character, so there is exactly one line and it is
        // complete.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("zarnok-media: ", 0), 0u) << r.err;
    }

    fs::path dir_;
};

// Repeats a pattern of 192 bytes: 64 random ones, then 128 times 'x'. Bytes 0 to 63 are random, 64
// to 191 are 'x', 192 starts the next random run. The same size and seed give the same data, so a
// test can build it again instead of keeping it.
Bytes sample(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    // Runs of repeated bytes between random ones: something to compress.
    for (std::size_t i = 0; i < n; ++i) b[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(rng()) : 'x';
    return b;
}

TEST_F(MediaTool, VersionAndHelp) {
    const Result v = run({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "zarnok-media 3.1.4.1.4\n");
    const Result h = run({"--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("expand FILE..."), std::string::npos);
    EXPECT_NE(h.out.find("compress FILE"), std::string::npos);
    const Result eh = run({"expand", "--help"});
    EXPECT_EQ(eh.code, 0);
    // Why an 8-character name needs -o.
    EXPECT_NE(eh.out.find("_NSTALLR.EXE"), std::string::npos);
    EXPECT_NE(eh.out.find("-o INSTALLR.EXE"), std::string::npos);
    EXPECT_EQ(run({"compress", "--help"}).code, 0);
}

TEST_F(MediaTool, CompressWritesTheFormatsExampleUnderItsCompressedName) {
    write("AB.TXT", {'A', 'B'});
    const Result r = run({"compress", "AB.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    // 0x0D is the default selector, 13. A byte's code is its value plus 2, so 'A' is 67 and 'B' is
    // 68, each nine bits wide: 001000011 001000100. Cut into bytes and filled up with zero bits,
    // that is 0x21 0x91 0x00.
    EXPECT_EQ(read("_AB.TXT"), (Bytes{0x0D, 0x21, 0x91, 0x00}));
    EXPECT_TRUE(r.err.empty());
}

TEST_F(MediaTool, RoundTripWithDefaultNames) {
    const Bytes data = sample(300000, 1);
    write("SETUP.EXE", data);
    ASSERT_EQ(run({"compress", "SETUP.EXE"}).code, 0);
    ASSERT_TRUE(exists("_SETUP.EXE"));
    EXPECT_LT(read("_SETUP.EXE").size(), data.size());
    // Expanding into another directory keeps the original out of the way, so the output needs no
    // -f and cannot be mistaken for the input.
    fs::create_directory(dir_ / "out");
    const Result r = run({"expand", "_SETUP.EXE", "-d", "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read("out/SETUP.EXE"), data);
}

// SETUP has room for an underscore in front, but INSTALLR already has eight characters, so the
// underscore takes the place of the I. Expanding by default only drops the underscore and yields
// NSTALLR.EXE; the lost letter comes back only through -o.
TEST_F(MediaTool, EightCharacterNameLosesItsFirstLetter) {
    const Bytes data = sample(5000, 2);
    write("INSTALLR.EXE", data);
    ASSERT_EQ(run({"compress", "INSTALLR.EXE"}).code, 0);
    ASSERT_TRUE(exists("_NSTALLR.EXE"));
    // With the original gone, the last comparison can only be reading expanded data, and -o
    // INSTALLR.EXE meets no existing file.
    fs::remove(dir_ / "INSTALLR.EXE");
    ASSERT_EQ(run({"expand", "_NSTALLR.EXE"}).code, 0);
    EXPECT_EQ(read("NSTALLR.EXE"), data);
    ASSERT_EQ(run({"expand", "_NSTALLR.EXE", "-o", "INSTALLR.EXE"}).code, 0);
    EXPECT_EQ(read("INSTALLR.EXE"), data);
}

TEST_F(MediaTool, SelectorsAndParts) {
    const Bytes data = sample(200000, 3);
    write("DATA.BIN", data);
    for (const char* selector : {"9", "12", "16"}) {
        // The compressed file of the previous selector is still there from the second pass on,
        // hence -f.
        ASSERT_EQ(run({"compress", "DATA.BIN", "--selector", selector, "-o", "_DATA.BIN", "-f"}).code, 0);
        const Bytes packed = read("_DATA.BIN");
        // The first byte of a compressed file is its selector.
        EXPECT_EQ(packed[0], std::atoi(selector));
        // Three consecutive parts, cut anywhere.
        const std::size_t a = packed.size() / 3 + 1, b = 2 * packed.size() / 3 + 2;
        // Only this part holds the selector byte; the others continue the code stream, and a cut
        // may fall inside a code. A packed size of 100 gives cuts at 34 and 68, so parts of 34, 34
        // and 32 bytes. The last part carries the digit 0, and the command line below lists the
        // parts in stream order.
        write("_1ATA.BIN", Bytes(packed.begin(), packed.begin() + static_cast<long>(a)));
        write("_2ATA.BIN", Bytes(packed.begin() + static_cast<long>(a), packed.begin() + static_cast<long>(b)));
        write("_0ATA.BIN", Bytes(packed.begin() + static_cast<long>(b), packed.end()));
        // -fo is -f and -o in one word, with the value of -o in the next argument. JOINED.BIN
        // remains from the pass before, so -f is needed.
        const Result r = run({"expand", "_1ATA.BIN", "_2ATA.BIN", "_0ATA.BIN", "-fo", "JOINED.BIN"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read("JOINED.BIN"), data) << selector;
    }
    // The long spellings, with the value attached by an equals sign. The default output name is
    // again _DATA.BIN, which the loop left behind.
    EXPECT_EQ(run({"compress", "DATA.BIN", "--selector=13", "--force"}).code, 0);
    EXPECT_EQ(read("_DATA.BIN")[0], 13);
}

// Exit code 2 means the command line itself is wrong, 1 that a well-formed command failed on its
// files. The files named in the usage cases do not exist, so getting 2 there also shows that the
// command line is judged before any file is opened.
TEST_F(MediaTool, Failures) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"no verb", {}, 2},
        {"unknown verb", {"squash", "X"}, 2},
        {"unknown option", {"expand", "--fast", "_X"}, 2},
        {"no file", {"expand"}, 2},
        {"-o and -d", {"expand", "_X", "-o", "A", "-d", "B"}, 2},
        {"bad selector", {"compress", "X", "--selector", "17"}, 2},
        {"-o with two files to compress", {"compress", "X", "Y", "-o", "Z"}, 2},
        {"-c with two files to compress", {"compress", "-c", "X", "Y"}, 2},
        {"-c and -o", {"expand", "-c", "-o", "A", "_X"}, 2},
        {"-o without its value", {"expand", "_X", "-o"}, 2},
        {"-o twice", {"expand", "_X", "-o", "A", "-o", "B"}, 2},
        {"unknown letter among flags", {"compress", "-qz", "X"}, 2},
        {"missing file", {"expand", "_MISSING.EXE"}, 1},
        {"no underscore", {"expand", "PLAIN.EXE"}, 1},
        {"empty file", {"compress", "EMPTY.TXT"}, 1},
        {"missing to compress", {"compress", "MISSING.TXT"}, 1},
    };
    // This file exists so that the refusal must come from its name, which lacks the underscore,
    // and not from a missing file.
    write("PLAIN.EXE", {1, 2, 3});
    write("EMPTY.TXT", {});
    for (const Case& c : cases) {
        const Result r = run(c.args);
        SCOPED_TRACE(c.what);
        expect_one_error_line(r, c.code);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(MediaTool, DamagedOrForeignDataLeavesNoOutput) {
    Bytes packed = lzw_compress(sample(100000, 4), 13);
    // The first half remains a valid stream, so the damage comes only after many good codes. That
    // makes the check for BROKEN.BIN one for partial output too.
    packed.resize(packed.size() / 2);
    packed.push_back(0);  // code 0 cannot occur
    packed.push_back(0);
    packed.push_back(0);
    write("_BROKEN.BIN", packed);
    Result r = run({"expand", "_BROKEN.BIN"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("BROKEN.BIN"));

    // The first byte, 'h', is 104 and stands where the selector belongs.
    write("_TEXT.TXT", {'h', 'e', 'l', 'l', 'o'});
    r = run({"expand", "_TEXT.TXT"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("not a compressed file"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("TEXT.TXT"));

    // After the selector only eight bits are left, one fewer than the first code needs.
    write("_SHORT.TXT", {13, 0x21});
    r = run({"expand", "_SHORT.TXT"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("too short"), std::string::npos) << r.err;
}

TEST_F(MediaTool, NeverOverwritesItsInput) {
    write("_SELF.BIN", lzw_compress({'A', 'B'}, 13));
    const Result r = run({"expand", "_SELF.BIN", "-o", "_SELF.BIN"});
    expect_one_error_line(r, 1);
    // These are the bytes of the compressed 'A', 'B', so the input is intact and not merely
    // present.
    EXPECT_EQ(read("_SELF.BIN"), (Bytes{0x0D, 0x21, 0x91, 0x00}));
    write("X.BIN", {'A', 'B'});
    expect_one_error_line(run({"compress", "X.BIN", "-o", "X.BIN"}), 1);
    EXPECT_EQ(read("X.BIN"), (Bytes{'A', 'B'}));
}

TEST_F(MediaTool, FullDiskIsAnError) {
    write("_A.BIN", lzw_compress(sample(200000, 5), 13));
    // /dev/full can be opened, but every write to it fails for lack of space, so the error arises
    // while output is being written.
    expect_one_error_line(run({"expand", "_A.BIN", "-o", "/dev/full"}), 1);
    write("A.BIN", sample(200000, 5));
    expect_one_error_line(run({"compress", "A.BIN", "-o", "/dev/full"}), 1);
    // Cleaning up after a failed write must not delete a target that is a device.
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(MediaTool, NamesWithSpacesAndLowerCase) {
    fs::create_directory(dir_ / "my dir");
    const Bytes data = sample(1000, 6);
    write("my dir/readme.txt", data);
    // The default name keeps the input's directory and its case. No shell is involved, so the
    // space needs no quoting.
    ASSERT_EQ(run({"compress", "my dir/readme.txt"}).code, 0);
    ASSERT_TRUE(exists("my dir/_readme.txt"));
    // Otherwise the default output name would meet the original file.
    fs::remove(dir_ / "my dir/readme.txt");
    const Result r = run({"expand", dir_.string() + "/my dir/_readme.txt", "-d", "my dir/../my dir"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read("my dir/readme.txt"), data);
}

// The command-line conventions of gzip and tar, one command line each: what it
// prints, its exit code, and the file it leaves. Outputs have names of their
// own, so the cases do not depend on each other.
TEST_F(MediaTool, CommandLineConventions) {
    const Bytes data = sample(3000, 7);
    const Bytes packed = lzw_compress(data, 13);
    write("A.DAT", data);
    write("_A.DAT", packed);
    write("OLD.DAT", {'o', 'l', 'd'});
    write("OLD2.DAT", {'o', 'l', 'd'});
    write("-dash.txt", {'x', 'y'});
    // Built from iterators and not from a C string, so zero bytes in the data do not cut the
    // expected output short.
    const std::string data_text(data.begin(), data.end());
    const std::string packed_text(packed.begin(), packed.end());
    const Bytes dash = lzw_compress({'x', 'y'}, 13);
    const std::string version = "zarnok-media 3.1.4.1.4\n";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string out;         // standard output, exactly
        std::string err;         // a part of standard error ("" for none at all)
        std::string file;        // a file to look at afterwards ("" for none)
        std::string content;     // what it holds
    } cases[] = {
        {"attached value", {"expand", "-qoOUT1", "_A.DAT"}, 0, "", "", "OUT1", data_text},
        {"= form", {"expand", "_A.DAT", "--output=OUT2"}, 0, "OUT2: 3000 bytes from 1 compressed part\n",
         "", "OUT2", data_text},
        {"options after the operands", {"expand", "_A.DAT", "-q", "-o", "OUT3"}, 0, "", "", "OUT3", data_text},
        {"-c", {"expand", "-c", "_A.DAT"}, 0, data_text, "", "", ""},
        {"-o -", {"expand", "_A.DAT", "-o", "-"}, 0, data_text, "", "", ""},
        {"-o /dev/stdout", {"expand", "_A.DAT", "-o", "/dev/stdout"}, 0, data_text, "", "", ""},
        {"compress -c", {"compress", "-c", "A.DAT"}, 0, packed_text, "", "", ""},
        {"no overwrite without -f", {"expand", "_A.DAT", "-o", "OLD.DAT"}, 1, "",
         "OLD.DAT already exists; give -f to overwrite it", "OLD.DAT", "old"},
        {"-f with other flags", {"expand", "-qf", "_A.DAT", "-o", "OLD2.DAT"}, 0, "", "", "OLD2.DAT", data_text},
        {"compress never replaces without -f", {"compress", "A.DAT", "-o", "OLD.DAT"}, 1, "",
         "already exists", "OLD.DAT", "old"},
        {"-- before an operand with a dash", {"compress", "-q", "--", "-dash.txt"}, 0, "", "", "_-dash.txt",
         std::string(dash.begin(), dash.end())},
        {"version of the tool", {"--version"}, 0, version, "", "", ""},
        {"version of a verb", {"list", "--version"}, 0, version, "", "", ""},
        {"version wins over the rest", {"extract", "no-such-disk", "--version"}, 0, version, "", "", ""},
        {"version of test", {"test", "--version"}, 0, version, "", "", ""},
        {"unknown option", {"expand", "--bogus", "_A.DAT"}, 2, "", "unknown option --bogus", "", ""},
        {"value missing", {"expand", "_A.DAT", "-o"}, 2, "", "--output needs OUT", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and the first 80 bytes
        // instead of thousands of binary ones.
        EXPECT_TRUE(r.out == c.out) << "standard output of " << r.out.size() << " bytes: " << r.out.substr(0, 80);
        if (c.err.empty()) {
            // No expected error means that standard error stays completely empty, warnings
            // included.
            EXPECT_EQ(r.err, "");
        } else {
            expect_one_error_line(r, c.code);
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (!c.file.empty()) {
            const Bytes got = read(c.file);
            EXPECT_TRUE(std::string(got.begin(), got.end()) == c.content) << c.file;
        }
    }
    // No scratch file is left behind by any of them.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_NE(e.path().filename().string().rfind("~ZRK", 0), 0u) << e.path();
}

TEST_F(MediaTool, EveryVerbHasHelpAndVersion) {
    for (const char* verb : {"expand", "compress", "list", "extract", "test", "author", "verify"}) {
        SCOPED_TRACE(verb);
        for (const char* option : {"--help", "-h"}) {
            const Result h = run({verb, option});
            EXPECT_EQ(h.code, 0);
            // rfind with position 0 matches at the start only, so the usage line must be the first
            // thing printed.
            EXPECT_EQ(h.out.rfind(std::string("Usage: zarnok-media ") + verb + " ", 0), 0u) << h.out;
            EXPECT_NE(h.out.find("--version"), std::string::npos);
        }
        const Result v = run({verb, "--version"});
        EXPECT_EQ(v.code, 0);
        EXPECT_EQ(v.out, "zarnok-media 3.1.4.1.4\n");
    }
}

// The manual page names every option that a verb's help names, and the README
// each option in its first form, so that the three do not drift apart.
TEST_F(MediaTool, ManualPageAndReadmeNameEveryOptionOfTheHelp) {
    // As with the build directory, the environment overrides the compiled-in source directory.
    const char* source = std::getenv("ZRK_SOURCE_DIR");
    const fs::path root = source != nullptr ? source : ZRK_SOURCE_DIR;
    std::string man = slurp(root / "man" / "zarnok-media.1");
    // Undo the roff escapes of the minus sign.
    for (std::size_t at; (at = man.find("\\-")) != std::string::npos;) man.erase(at, 1);
    const std::string readme = slurp(root / "README.md");
    // An unreadable page reads as empty; stopping here reports that once instead of as a missing
    // entry for every option.
    ASSERT_FALSE(man.empty());
    for (const char* verb : {"expand", "compress", "list", "extract", "test", "author", "verify"}) {
        SCOPED_TRACE(verb);
        EXPECT_NE(readme.find(std::string("zarnok-media ") + verb + " "), std::string::npos);
        EXPECT_NE(man.find(std::string(".B zarnok-media ") + verb), std::string::npos);
        const Result h = run({verb, "--help"});
        // The lambda splits the help text at its newlines and is called on the spot; the range
        // loop keeps the returned vector alive. Text after the last newline would be dropped.
        for (const std::string& line : [&] {
                 std::vector<std::string> lines;
                 std::size_t from = 0;
                 for (std::size_t end; (end = h.out.find('\n', from)) != std::string::npos; from = end + 1)
                     lines.push_back(h.out.substr(from, end - from));
                 return lines;
             }()) {
            // Option lines: "  -o, --output OUT   text".
            if (line.rfind("  -", 0) != 0) continue;
            std::size_t at = 2;
            // Walks through the spellings of one option. In "  -o, --output OUT   text" it takes
            // "-o" at 2, skips the comma and space to 6, takes "--output" there, then finds the O
            // of OUT at 15 and stops. first is true for the leading spelling only.
            for (bool first = true; at < line.size() && line[at] == '-'; first = false) {
                // When the option ends the line, end is npos: substr then takes the rest, and the
                // search for the next word also gives npos, which ends the loop.
                const std::size_t end = line.find_first_of(", ", at);
                const std::string option = line.substr(at, end - at);
                EXPECT_NE(man.find(option), std::string::npos) << option << " is not in the manual page";
                // In the README an option counts only where a backquote or an opening bracket
                // stands directly before it, as in code or a synopsis; a mention in running text
                // is not enough.
                const bool in_readme = readme.find("`" + option) != std::string::npos ||
                                       readme.find("[" + option) != std::string::npos;
                // Later spellings need only the manual page, and the README may leave out -h and
                // the bare double dash.
                if (first && option != "-h" && option != "--") {
                    EXPECT_TRUE(in_readme) << option << " is not in the README";
                }
                at = line.find_first_not_of(", ", end);
                if (at == std::string::npos || line.compare(at, 1, "-") != 0) break;
            }
        }
    }
}

// A file's contents and its stat record before the run, to be compared with what is there
// afterwards.
struct Snapshot {
    Bytes bytes;
    struct stat st {};
};

// The cases that destroyed their input before: an output that is the input
// under another spelling, through a hard or symbolic link, or a default name
// that lands on an unrelated file. Each leaves the input (and the unrelated
// file) as it was, byte for byte, with its mtime and mode, -f or not.
TEST_F(MediaTool, NoOutputEverDestroysAnInputOrAnUnrelatedFile) {
    const Bytes data = sample(4000, 8);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> kept;  // files that must stay as they were
        std::string says;
        std::string absent;  // a file that must not appear
    } cases[] = {
        {"-o names the input in another case", {"expand", "_A.DAT", "-o", "_a.dat"}, {"_A.DAT"}, "itself", "~ZRK0.TMP"},
        {"the same with -f", {"expand", "_A.DAT", "-o", "_a.dat", "-f"}, {"_A.DAT"}, "itself", ""},
        {"compress onto its input in another case", {"compress", "plain.txt", "-o", "PLAIN.TXT", "-f"},
         {"plain.txt"}, "itself", ""},
        {"a hard link to the input", {"expand", "_A.DAT", "-o", "LINK.DAT", "-f"}, {"_A.DAT", "LINK.DAT"},
         "another name of the same file", ""},
        {"a symbolic link to the input", {"expand", "_A.DAT", "-fo", "SYMLINK.DAT"}, {"_A.DAT"}, "itself", ""},
        {"a part of a joined file", {"expand", "_1ART.DAT", "_0ART.DAT", "-o", "_0art.dat", "-f"},
         {"_1ART.DAT", "_0ART.DAT"}, "_0ART.DAT itself", ""},
        {"the default name lands on an unrelated file", {"expand", "_A.DAT"}, {"_A.DAT", "a.dat"},
         "would replace the existing a.dat", "A.DAT"},
        {"compress's default name lands on an unrelated file", {"compress", "plain.txt"},
         {"plain.txt", "_PLAIN.TXT"}, "would replace the existing _PLAIN.TXT", "_plain.txt"},
        {"a damaged input with -f leaves the file it would replace", {"expand", "_BAD.DAT", "-o", "a.dat", "-f"},
         {"a.dat", "_BAD.DAT"}, "damaged", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same files, so nothing an earlier case did can hide or cause
        // a change. Only the child processes work inside the directory, so the test itself can
        // remove it.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const Bytes packed = lzw_compress(data, 13);
        write("_A.DAT", packed);
        write("plain.txt", data);
        // Differs only in case from A.DAT, the default output of _A.DAT. _PLAIN.TXT plays the same
        // part for compressing plain.txt.
        write("a.dat", {'u', 'n', 'r', 'e', 'l', 'a', 't', 'e', 'd'});
        write("_PLAIN.TXT", {'o', 't', 'h', 'e', 'r'});
        write("_1ART.DAT", Bytes(packed.begin(), packed.begin() + 100));
        write("_0ART.DAT", Bytes(packed.begin() + 100, packed.end()));
        Bytes bad = packed;
        bad.resize(bad.size() / 2);
        bad.insert(bad.end(), {0, 0, 0});
        write("_BAD.DAT", bad);
        // The hard link is a second name for the same inode, which no comparison of paths can
        // reveal; the symbolic link leads to the input by a path relative to its own directory.
        fs::create_hard_link(dir_ / "_A.DAT", dir_ / "LINK.DAT");
        fs::create_symlink("_A.DAT", dir_ / "SYMLINK.DAT");
        ::chmod((dir_ / "a.dat").c_str(), 0640);

        std::map<std::string, Snapshot> before;
        for (const std::string& name : c.kept) {
            before[name].bytes = read(name);
            ASSERT_EQ(::stat((dir_ / name).c_str(), &before[name].st), 0);
        }
        const Result r = run(c.args);
        // Each case is a refusal or a failure, so even those with -f must end with code 1.
        expect_one_error_line(r, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        for (const std::string& name : c.kept) {
            struct stat now {};
            ASSERT_EQ(::stat((dir_ / name).c_str(), &now), 0) << name;
            EXPECT_TRUE(read(name) == before[name].bytes) << name << " changed";
            EXPECT_EQ(now.st_mtim.tv_sec, before[name].st.st_mtim.tv_sec) << name;
            EXPECT_EQ(now.st_mtim.tv_nsec, before[name].st.st_mtim.tv_nsec) << name;
            EXPECT_EQ(now.st_mode, before[name].st.st_mode) << name;
            // A file written anew and renamed into place could carry the same bytes, time and
            // mode; a changed inode number still gives it away.
            EXPECT_EQ(now.st_ino, before[name].st.st_ino) << name << " was replaced";
        }
        if (!c.absent.empty()) {
            // A second file whose name differs only in case would leave the kept one untouched, so
            // it has to be looked for separately.
            EXPECT_FALSE(exists(c.absent)) << c.absent;
        }
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string().rfind("~ZRK", 0), 0u) << e.path();
    }
}

// With -f the default name may replace the file it lands on; the report then
// names the file that holds the output.
TEST_F(MediaTool, ForcedOutputReportsTheFileItWrote) {
    const Bytes data = sample(2000, 9);
    write("_A.DAT", lzw_compress(data, 13));
    write("a.dat", {'o', 'l', 'd'});
    const Result r = run({"expand", "_A.DAT", "-f"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The report starts with the output's name and a colon. The test takes the name from there
    // because it accepts either spelling, a.dat or A.DAT, as long as that file exists and holds
    // the data.
    const std::string name = r.out.substr(0, r.out.find(':'));
    ASSERT_TRUE(exists(name)) << r.out;
    EXPECT_TRUE(read(name) == data);
    std::size_t files = 0;
    // Adds 1 for each name without a leading dot, which skips the captured output streams. The
    // input and one output make 2; a count of 3 would mean that A.DAT was created beside a.dat.
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string()[0] != '.';
    EXPECT_EQ(files, 2u) << "the output replaced a.dat, beside _A.DAT";
}

}  // namespace
}  // namespace zrk::test
