// zarnok-media as a user runs it: the real program on real files in a
// temporary directory, its output, exit codes and error lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lzw/lzw_encoder.hpp"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string tool_path() {
    const char* build = std::getenv("ZRK_BUILD_DIR");
    return std::string(build != nullptr ? build : ZRK_BUILD_DIR) + "/apps/zarnok-media/zarnok-media";
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MediaTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zrk-media-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool in the temporary directory, standard input from /dev/null.
    Result run(std::vector<std::string> args) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            const std::string tool = tool_path();
            std::vector<char*> argv{const_cast<char*>(tool.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(tool.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream f(dir_ / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(const std::string& name) {
        const std::string s = slurp(dir_ / name);
        return Bytes(s.begin(), s.end());
    }
    bool exists(const std::string& name) { return fs::exists(dir_ / name); }

    static void expect_one_error_line(const Result& r, int code) {
        EXPECT_EQ(r.code, code);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("zarnok-media: ", 0), 0u) << r.err;
    }

    fs::path dir_;
};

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
    EXPECT_EQ(read("_AB.TXT"), (Bytes{0x0D, 0x21, 0x91, 0x00}));
    EXPECT_TRUE(r.err.empty());
}

TEST_F(MediaTool, RoundTripWithDefaultNames) {
    const Bytes data = sample(300000, 1);
    write("SETUP.EXE", data);
    ASSERT_EQ(run({"compress", "SETUP.EXE"}).code, 0);
    ASSERT_TRUE(exists("_SETUP.EXE"));
    EXPECT_LT(read("_SETUP.EXE").size(), data.size());
    fs::create_directory(dir_ / "out");
    const Result r = run({"expand", "_SETUP.EXE", "-d", "out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read("out/SETUP.EXE"), data);
}

TEST_F(MediaTool, EightCharacterNameLosesItsFirstLetter) {
    const Bytes data = sample(5000, 2);
    write("INSTALLR.EXE", data);
    ASSERT_EQ(run({"compress", "INSTALLR.EXE"}).code, 0);
    ASSERT_TRUE(exists("_NSTALLR.EXE"));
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
        ASSERT_EQ(run({"compress", "DATA.BIN", "--selector", selector, "-o", "_DATA.BIN"}).code, 0);
        const Bytes packed = read("_DATA.BIN");
        EXPECT_EQ(packed[0], std::atoi(selector));
        // Three consecutive parts, cut anywhere.
        const std::size_t a = packed.size() / 3 + 1, b = 2 * packed.size() / 3 + 2;
        write("_1ATA.BIN", Bytes(packed.begin(), packed.begin() + static_cast<long>(a)));
        write("_2ATA.BIN", Bytes(packed.begin() + static_cast<long>(a), packed.begin() + static_cast<long>(b)));
        write("_0ATA.BIN", Bytes(packed.begin() + static_cast<long>(b), packed.end()));
        const Result r = run({"expand", "_1ATA.BIN", "_2ATA.BIN", "_0ATA.BIN", "-o", "JOINED.BIN"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read("JOINED.BIN"), data) << selector;
    }
    EXPECT_EQ(run({"compress", "DATA.BIN", "--selector=13"}).code, 0);
    EXPECT_EQ(read("_DATA.BIN")[0], 13);
}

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
        {"two files to compress", {"compress", "X", "Y"}, 2},
        {"missing file", {"expand", "_MISSING.EXE"}, 1},
        {"no underscore", {"expand", "PLAIN.EXE"}, 1},
        {"empty file", {"compress", "EMPTY.TXT"}, 1},
        {"missing to compress", {"compress", "MISSING.TXT"}, 1},
    };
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
    packed.resize(packed.size() / 2);
    packed.push_back(0);  // code 0 cannot occur
    packed.push_back(0);
    packed.push_back(0);
    write("_BROKEN.BIN", packed);
    Result r = run({"expand", "_BROKEN.BIN"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("BROKEN.BIN"));

    write("_TEXT.TXT", {'h', 'e', 'l', 'l', 'o'});
    r = run({"expand", "_TEXT.TXT"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("not a compressed file"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("TEXT.TXT"));

    write("_SHORT.TXT", {13, 0x21});
    r = run({"expand", "_SHORT.TXT"});
    expect_one_error_line(r, 1);
    EXPECT_NE(r.err.find("too short"), std::string::npos) << r.err;
}

TEST_F(MediaTool, NeverOverwritesItsInput) {
    write("_SELF.BIN", lzw_compress({'A', 'B'}, 13));
    const Result r = run({"expand", "_SELF.BIN", "-o", "_SELF.BIN"});
    expect_one_error_line(r, 1);
    EXPECT_EQ(read("_SELF.BIN"), (Bytes{0x0D, 0x21, 0x91, 0x00}));
    write("X.BIN", {'A', 'B'});
    expect_one_error_line(run({"compress", "X.BIN", "-o", "X.BIN"}), 1);
    EXPECT_EQ(read("X.BIN"), (Bytes{'A', 'B'}));
}

TEST_F(MediaTool, FullDiskIsAnError) {
    write("_A.BIN", lzw_compress(sample(200000, 5), 13));
    expect_one_error_line(run({"expand", "_A.BIN", "-o", "/dev/full"}), 1);
    write("A.BIN", sample(200000, 5));
    expect_one_error_line(run({"compress", "A.BIN", "-o", "/dev/full"}), 1);
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(MediaTool, NamesWithSpacesAndLowerCase) {
    fs::create_directory(dir_ / "my dir");
    const Bytes data = sample(1000, 6);
    write("my dir/readme.txt", data);
    ASSERT_EQ(run({"compress", "my dir/readme.txt"}).code, 0);
    ASSERT_TRUE(exists("my dir/_readme.txt"));
    const Result r = run({"expand", dir_.string() + "/my dir/_readme.txt", "-d", "my dir/../my dir"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read("my dir/readme.txt"), data);
}

}  // namespace
}  // namespace zrk::test
