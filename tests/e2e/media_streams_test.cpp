// zarnok-media expand and compress as gzip's users drive them: standard input
// through a pipe, a terminal on standard output, -k, -v, -t and -l, modes and
// times kept, files cut short or damaged at every kind of offset, data of
// other compressors, odd inputs and outputs, and round trips at every code
// size over every kind of data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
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

// The environment variable wins over the ZRK_BUILD_DIR macro, so one test binary can be pointed at
// another build at run time.
std::string tool_path() {
    const char* build = std::getenv("ZRK_BUILD_DIR");
    return std::string(build != nullptr ? build : ZRK_BUILD_DIR) + "/apps/zarnok-media/zarnok-media";
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here; tests that care about the difference ask exists().
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The code stays -1 when run() cannot set up its pipe or terminal, or when the tool dies by a
// signal. 127 means the child could not change directory or start the tool. The tests expect 0, 1
// or 2, so either value fails them.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// How the tool's standard input and output are set up.
struct Streams {
    const Bytes* input = nullptr;  // none: /dev/null; else fed through a pipe
    // The three terminal flags share one pseudo-terminal, so with more than one output set, both
    // streams land mixed in the same text.
    bool terminal_out = false;     // standard output a pseudo-terminal
    bool terminal_in = false;      // standard input a pseudo-terminal, at its end at once
    bool terminal_err = false;     // standard error a pseudo-terminal
};

// Each test gets a fresh directory that is also the tool's working directory, so bare names in the
// arguments and in write(), read() and exists() mean the same files. Nothing is shared between
// tests.
class MediaStreams : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The ignored SIGPIPE lets run() see a
    // failed write when the tool quits before reading all its input; by default the signal would
    // end the whole test program.
    void SetUp() override {
        // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/zrk-streams-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(fs::exists(tool_path())) << tool_path();
        ::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the tool, feeds it, collects terminal output, then waits, in that order. Output that
    // does not go to a terminal goes to files, so the tool cannot stall on a full pipe while the
    // input is still being written. Terminal output is drained only after the whole input is
    // written, so a case that uses both needs small data. There is no timeout: a tool that hangs
    // hangs the test.
    Result run(std::vector<std::string> args, Streams streams = {}) {
        const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
        int feed[2] = {-1, -1};
        if (streams.input != nullptr && ::pipe(feed) != 0) return {};
        int master = -1, slave = -1;
        if ((streams.terminal_out || streams.terminal_in || streams.terminal_err) && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Comes before the tool starts so that its relative arguments resolve in dir_. The
            // capture paths are absolute and do not depend on it.
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            // A terminal wins over a pipe if both are asked for. With neither, feed[0] is still -1
            // and the next line falls back to /dev/null, so the tool never inherits the test
            // program's own input.
            int in = streams.terminal_in ? slave : feed[0];
            if (in < 0) in = ::open("/dev/null", O_RDONLY);
            // The child must drop its copy of the writing end. While it held one, the pipe would
            // still have a writer and the tool would never see the end of its input.
            if (feed[1] >= 0) ::close(feed[1]);
            // O_TRUNC clears what an earlier run in the same test left, since both captures reuse
            // the same two names.
            const int o = streams.terminal_out ? slave : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = streams.terminal_err ? slave : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            const std::string tool = tool_path();
            // argv only points into tool and args, so both must stay alive and unchanged until
            // execv. The cast is there because execv takes non-const pointers.
            std::vector<char*> argv{const_cast<char*>(tool.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(tool.c_str(), argv.data());
            ::_exit(127);
        }
        // The parent must not keep the slave open: the reading loop below ends when the last
        // holder of it, the tool, has exited.
        if (slave >= 0) ::close(slave);
        // With the parent's reading end closed, a write fails once the tool has gone. Kept open,
        // it would let the parent block for good on a full pipe.
        if (feed[0] >= 0) {
            ::close(feed[0]);
            std::size_t at = 0;
            // write may take only part of what is offered, so the loop goes on from where the last
            // call stopped.
            while (at < streams.input->size()) {
                const ssize_t n = ::write(feed[1], streams.input->data() + at, streams.input->size() - at);
                if (n <= 0) break;  // the tool stopped reading
                at += static_cast<std::size_t>(n);
            }
            ::close(feed[1]);
        }
        std::string on_terminal;
        if (streams.terminal_in) {
            // The terminal is in its default line mode, where this byte on an empty line makes the
            // reader's next read return 0, which is end of file.
            const char end_of_input = 4;  // ^D on a line of its own
            (void)!::write(master, &end_of_input, 1);
        }
        // Has to come before waitpid: a tool with more to say than the terminal buffers would
        // block, and the parent would wait for it forever. Once the slave is closed, read returns
        // an error or 0 and the loop ends.
        if (master >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) on_terminal.append(buffer, n);
            ::close(master);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        // A crash has no exit status of its own and becomes -1, so it cannot pass for an orderly
        // refusal with code 1.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = streams.terminal_out ? on_terminal : slurp(out);
        r.err = streams.terminal_err ? on_terminal : slurp(err);
        return r;
    }

    // Replaces a file of the same name. Directories are not created and errors are not reported,
    // so a subdirectory must exist first. Inside the class this name and read() hide the system
    // calls, which is why run() writes ::write and ::read.
    void write(const std::string& name, const Bytes& bytes) {
        std::ofstream f(dir_ / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read(const std::string& name) {
        const std::string s = slurp(dir_ / name);
        return Bytes(s.begin(), s.end());
    }
    // Looks at the name itself without following links, so a dangling link counts as present.
    bool exists(const std::string& name) { return fs::exists(fs::symlink_status(dir_ / name)); }
    // Looks for names that begin with ~ZRK, directly in dir_ and not in its subdirectories. rfind
    // with position 0 can match only at the start, so it serves as a prefix test.
    void expect_no_scratch_files() {
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string().rfind("~ZRK", 0), 0u) << e.path();
    }

    // Checks for exactly one line, ended by a newline, that starts with the tool's name and
    // contains the given words. A fatal failure in here leaves only this helper; the calling test
    // goes on.
    static void expect_one_error_line(const Result& r, int code, const std::string& says) {
        EXPECT_EQ(r.code, code) << r.err;
        // Needed before the next check: for an empty string size() - 1 wraps round to npos, which
        // is also what find returns, and the comparison would pass.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("zarnok-media: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }

    fs::path dir_;
};

// Fixed wording around a changing number, so the text repeats in part but not line for line. The
// first lines carry 7919, 5831 (15838 - 10007) and 3743. The last line is cut to reach n exactly,
// and a shorter sample is a prefix of a longer one.
Bytes text_sample(std::size_t n) {
    std::string s;
    for (int line = 1; s.size() < n; ++line) s += "line " + std::to_string(line * 7919 % 10007) + " of the sample\n";
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// mt19937 gives the same sequence for a seed on every standard library, so a failure can be
// repeated. The cast keeps the low 8 bits of each number.
Bytes random_sample(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

// A program-like mix: runs, small numbers, random stretches.
Bytes binary_sample(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The pattern repeats every 2048 bytes: 512 zeros, 512 bytes counting 0 to 31 over and
        // over, then 1024 random values below 64. Byte 1500 is in block 2 and so is random; byte
        // 2048 is in block 0 again and is zero.
        const std::size_t block = i / 512 % 4;
        b[i] = block == 0 ? 0 : block == 1 ? static_cast<std::uint8_t>(i & 0x1F) : static_cast<std::uint8_t>(rng() & 0x3F);
    }
    return b;
}

// --- standard input and output ---

TEST_F(MediaStreams, StandardInputThroughAPipeAndStandardOutput) {
    const Bytes data = text_sample(70000);  // more than a pipe holds at once
    // The compress cases that name no selector expect these very bytes, which fixes 13 as the
    // tool's default.
    const Bytes packed = lzw_compress(data, 13);
    write("_A.TXT", packed);
    // Passed by address, this still gives the tool a pipe, one that closes without a byte. A null
    // pointer would give it /dev/null instead.
    const Bytes empty;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const Bytes* input;
        int code;
        std::string out;   // standard output, exactly
        std::string file;  // a file it writes, holding `content`
        std::string content;
    } cases[] = {
        {"expand - writes to standard output", {"expand", "-"}, &packed, 0, text_of(data), "", ""},
        {"expand -c -", {"expand", "-c", "-"}, &packed, 0, text_of(data), "", ""},
        {"expand - -o FILE", {"expand", "-q", "-", "-o", "OUT.TXT"}, &packed, 0, "", "OUT.TXT", text_of(data)},
        {"compress - writes to standard output", {"compress", "-"}, &data, 0, text_of(packed), "", ""},
        {"compress -c - at a selector", {"compress", "-c", "--selector", "9", "-"}, &data, 0,
         text_of(lzw_compress(data, 9)), "", ""},
        {"compress - -o FILE", {"compress", "-q", "-", "-o", "_B.TXT"}, &data, 0, "", "_B.TXT", text_of(packed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args, {c.input, false});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.err, "");
        // Compared inside EXPECT_TRUE so that a failure prints a size and not 70000 bytes of data;
        // other large comparisons below do the same.
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes on standard output";
        if (!c.file.empty()) {
            EXPECT_TRUE(text_of(read(c.file)) == c.content) << c.file;
        }
    }

    // Exit code 1 stands for an input the tool cannot work on, 2 for arguments that do not go
    // together. The other tests in this suite keep to the same split.
    struct Refusal {
        const char* what;
        std::vector<std::string> args;
        const Bytes* input;
        int code;
        std::string says;
    } refusals[] = {
        {"an empty standard input cannot be compressed", {"compress", "-"}, &empty, 1, "standard input is empty"},
        {"an empty standard input is no compressed file", {"expand", "-"}, &empty, 1, "standard input"},
        {"standard input has no name for -d", {"expand", "-", "-d", "."}, &packed, 2, "standard input"},
        {"standard input given twice", {"expand", "-", "-"}, &packed, 2, "standard input"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args, {c.input, false});
        expect_one_error_line(r, c.code, c.says);
        EXPECT_EQ(r.out, "");
    }
    expect_no_scratch_files();
}

TEST_F(MediaStreams, CompressedDataAreNotWrittenToATerminal) {
    const Bytes data = text_sample(2000);
    write("A.TXT", data);
    write("_A.TXT", lzw_compress(data, 13));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        bool data_shown;  // the expanded text is what the terminal got
    } cases[] = {
        {"compress -c", {"compress", "-c", "A.TXT"}, 1, false},
        {"compress -o -", {"compress", "A.TXT", "-o", "-"}, 1, false},
        {"compress of standard input", {"compress", "-"}, 1, false},
        {"expanded data may go to a terminal", {"expand", "-c", "_A.TXT"}, 0, true},
    };
    {
        SCOPED_TRACE("compressed data are not read from a terminal");
        // Only standard input is the terminal here and the output is a named file, so the refusal
        // can come from the input alone.
        Streams typed;
        typed.terminal_in = true;
        const Result r = run({"expand", "-", "-o", "TYPED.TXT"}, typed);
        expect_one_error_line(r, 1, "not read from a terminal");
        EXPECT_FALSE(exists("TYPED.TXT"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets the pipe, though only "compress -" reads it. The 2000 bytes fit in the
        // pipe, so a tool that ignores them does not hold up run().
        const Result r = run(c.args, {&data, true});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.data_shown) {
            // Only a piece is searched for, because the terminal turns each newline into a
            // carriage return and newline and the text would not compare equal as a whole.
            EXPECT_NE(r.out.find("line "), std::string::npos);
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("not written to a terminal"), std::string::npos) << r.err;
        }
    }
}

// Long work shows how far it got on a terminal, and nothing elsewhere or
// with -q: a bar where the size is known, megabytes where it is not.
TEST_F(MediaStreams, LongWorkShowsProgressOnATerminal) {
    // 9 << 20 is 9437184 bytes, the "9 MB" that the extract and test cases look for. Change the
    // size and those texts together.
    const Bytes data = binary_sample(9u << 20, 3);
    write("BIG.BIN", data);
    // The bar of expand measures the compressed bytes: these stay large.
    const Bytes noise = random_sample(9u << 20, 4);
    write("_NOISE.BIN", lzw_compress(noise, 13));
    // Builds a small install disk for extract and test: a label, a product file, a map that lists
    // BIG.BIN, and the data compressed under the name with a leading underscore. The directory has
    // to exist before write() can put files in it.
    fs::create_directories(dir_ / "disk");
    write("disk/.windows-label", {'Z', 'R', 'K', 'I', 'N', 'S', 'T', ' ', '1'});
    const std::string product = "[product]\r\nZarnok Product\r\n10000K\r\n";
    write("disk/WINDOWS.PRD", Bytes(product.begin(), product.end()));
    const std::string map = "\"1\" BIG.BIN BIG.BIN 1\r\n";
    write("disk/ZRKINST.MAP", Bytes(map.begin(), map.end()));
    write("disk/_BIG.BIN", lzw_compress(data, 13));
    Streams terminal;
    terminal.terminal_err = true;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool on_terminal;
        std::string shows;  // "" for nothing at all on standard error
    } cases[] = {
        {"compress", {"compress", "-q", "BIG.BIN", "-o", "_1.BIN"}, true, ""},
        {"compress", {"compress", "BIG.BIN", "-o", "_2.BIN"}, true, "100%"},
        {"expand", {"expand", "_NOISE.BIN", "-o", "B1.BIN"}, true, "100%"},
        {"expand without a terminal", {"expand", "_NOISE.BIN", "-o", "B2.BIN"}, false, ""},
        {"extract", {"extract", "disk", "-d", "x1"}, true, "extracting BIG.BIN 9 MB"},
        {"test", {"test", "disk"}, true, "testing BIG.BIN 9 MB"},
        {"test -q", {"test", "-q", "disk"}, true, ""},
        {"extract without a terminal", {"extract", "disk", "-d", "x2"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = c.on_terminal ? run(c.args, terminal) : run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.shows.empty()) {
            // Bare line ends are let through, since a terminal may get them even when nothing is
            // shown; any other character fails.
            EXPECT_EQ(r.err.find_first_not_of("\r\n"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.shows), std::string::npos) << r.err;
        }
    }
    // Also shows that drawing progress did not disturb the extracted data.
    EXPECT_EQ(read("x1/BIG.BIN"), data);
}

// --- -k, -v, -t, -l ---

TEST_F(MediaStreams, KeepVerboseTestAndList) {
    const Bytes data = text_sample(10000);
    const Bytes packed = lzw_compress(data, 12);
    write("A.TXT", data);
    write("_P.TXT", packed);
    // A selector and 8 bits of data, fewer than the 9 bits of the smallest code size, so not even
    // one code is whole.
    write("_CUT.TXT", {13, 0x21});
    const std::string sizes = std::to_string(packed.size()) + " " + std::to_string(data.size());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string out_has;  // a part of standard output ("" for none at all)
        std::string err_has;  // a part of standard error ("" for none at all)
        // Expanding _P.TXT without -o would create P.TXT, so no case here may do that for real;
        // those that write a file name it with -o. A stray P.TXT would fail the later checks of
        // its absence.
        std::string absent;   // a file that must not appear
    } cases[] = {
        {"-k keeps the input, as always", {"expand", "-k", "_P.TXT", "-o", "K.TXT"}, 0, "K.TXT: ", "", ""},
        {"--keep on compress", {"compress", "--keep", "A.TXT", "-o", "_K.TXT"}, 0, "_K.TXT: ", "", ""},
        {"-t tests and writes nothing", {"expand", "-t", "_P.TXT"}, 0, "_P.TXT: OK", "", "P.TXT"},
        {"-t -q says nothing", {"expand", "-tq", "_P.TXT"}, 0, "", "", "P.TXT"},
        {"-t finds a file cut short", {"expand", "--test", "_CUT.TXT"}, 1, "", "_CUT.TXT", "CUT.TXT"},
        {"-l lists sizes and the code size", {"expand", "-l", "_P.TXT"}, 0, "bits", "", "P.TXT"},
        {"-v with -c reports on standard error", {"expand", "-vc", "_P.TXT"}, 0, "line ",
         std::to_string(data.size()) + " bytes", ""},
        {"-v with -q is a contradiction", {"expand", "-v", "-q", "_P.TXT"}, 2, "", "-v", ""},
        {"-t with -o is a contradiction", {"expand", "-t", "_P.TXT", "-o", "X"}, 2, "", "-t", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.out_has.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out.substr(0, 200);
        }
        if (c.err_has.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(exists(c.absent)) << c.absent;
        }
    }
    EXPECT_EQ(read("K.TXT"), data);
    EXPECT_TRUE(exists("_P.TXT") && exists("A.TXT"));

    // The listing's line: compressed bytes, expanded bytes, ratio, selector, name.
    const Result l = run({"expand", "-l", "_P.TXT"});
    ASSERT_EQ(l.code, 0);
    // Drops the heading, the listing's first line.
    std::string second = l.out.substr(l.out.find('\n') + 1);
    std::string squeezed;
    for (char ch : second) {
        // Skips leading blanks and shrinks each run of them to one, so the check does not depend
        // on column widths: "  812   10000" becomes "812 10000".
        if (ch == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += ch;
    }
    EXPECT_EQ(squeezed.rfind(sizes + " ", 0), 0u) << l.out;
    // The listing shows the name the expanded file would get, P.TXT, and not the _P.TXT given on
    // the command line.
    EXPECT_NE(squeezed.find(" 12 P.TXT"), std::string::npos) << l.out;
}

// --- modes and times ---

TEST_F(MediaStreams, OutputsKeepTheModeAndTimeOfTheirInput) {
    write("RUN.SH", text_sample(3000));
    ASSERT_EQ(::chmod((dir_ / "RUN.SH").c_str(), 0750), 0);
    // 400 days back, so an output stamped with the current time cannot match by chance.
    const fs::file_time_type then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(dir_ / "RUN.SH", then);
    ASSERT_EQ(run({"compress", "-q", "RUN.SH"}).code, 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string from;
        std::string to;
        unsigned mode;
    } cases[] = {
        {"compress", {}, "RUN.SH", "_RUN.SH", 0750},
        {"expand", {"expand", "-q", "_RUN.SH", "-o", "BACK.SH"}, "_RUN.SH", "BACK.SH", 0750},
        {"expand of another mode and time", {"expand", "-qf", "_RUN.SH", "-o", "BACK.SH"}, "_RUN.SH", "BACK.SH", 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case has no arguments of its own: it checks the _RUN.SH made above. The others
        // first give their input the mode and time to be carried over.
        if (!c.args.empty()) {
            // The last case overwrites the BACK.SH left by the one before it. 0604 differs from
            // that file's 0750, so a mode kept from the old output would be noticed.
            ASSERT_EQ(::chmod((dir_ / c.from).c_str(), c.mode), 0);
            fs::last_write_time(dir_ / c.from, then - std::chrono::hours(1));
            const Result r = run(c.args);
            ASSERT_EQ(r.code, 0) << r.err;
        }
        struct stat in {}, out {};
        ASSERT_EQ(::stat((dir_ / c.from).c_str(), &in), 0);
        ASSERT_EQ(::stat((dir_ / c.to).c_str(), &out), 0);
        // The mask removes the file type bits and leaves the permissions with set-user-ID,
        // set-group-ID and sticky. Times are compared in whole seconds only.
        EXPECT_EQ(out.st_mode & 07777, c.mode);
        EXPECT_EQ(out.st_mtim.tv_sec, in.st_mtim.tv_sec);
    }
}

// --- damaged and cut data ---

// A file cut short anywhere is never reported as expanded whole: the tool
// fails naming the file, or its output is the whole data's prefix with the
// cut at a code's end, where nothing can tell.
TEST_F(MediaStreams, FilesCutShortOrDamagedAtEveryKindOfOffset) {
    const Bytes data = text_sample(30000);
    for (const std::uint8_t selector : {9, 13, 16}) {
        const Bytes packed = lzw_compress(data, selector);
        std::vector<std::size_t> cuts = {0, 1, 2, 3, packed.size() / 2, packed.size() - 1};
        // Adds cuts spread evenly through the file. For 10000 packed bytes the step is 434 and the
        // cuts fall at 5, 439, 873 and so on. The data must pack to at least 23 bytes, or the step
        // is 0 and the loop does not end.
        for (std::size_t c = 5; c < packed.size(); c += packed.size() / 23) cuts.push_back(c);
        // A cut accepted as a correct prefix passes the checks in the loop, so a tool that
        // accepted them all could slip through. Counting the refusals and asking for more than
        // half rules that out.
        std::size_t refused = 0;
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE("selector " + std::to_string(selector) + ", cut to " + std::to_string(cut));
            write("_CUT.TXT", Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)));
            // An earlier cut may have been expanded successfully. Its output would make the tool
            // refuse the next one as already existing, as -f is not given, and would spoil the
            // check that a failure leaves no file.
            fs::remove(dir_ / "CUT.TXT");
            const Result r = run({"expand", "-q", "_CUT.TXT"});
            if (r.code == 0) {
                const Bytes got = read("CUT.TXT");
                EXPECT_LT(got.size(), data.size());
                EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
            } else {
                ++refused;
                expect_one_error_line(r, 1, "_CUT.TXT");
                EXPECT_FALSE(exists("CUT.TXT"));
            }
        }
        // Cuts before the first whole code, and most others, are found.
        EXPECT_GT(refused * 2, cuts.size());
    }

    // Hand-made files of a few bytes, the selector first (0x0D is 13). Each is wrong in the one
    // way its label names, so the message can be tied to that fault.
    struct Case {
        const char* what;
        Bytes file;
        std::string says;
    } cases[] = {
        {"empty", {}, "too short"},
        {"the selector alone", {13}, "too short"},
        {"a first code cut short", {13, 0x21}, "too short"},
        {"the fill bits of the last byte are not zero", {0x0D, 0x21, 0x91, 0x01}, "cut short or damaged"},
        {"a byte past the last code", {0x0D, 0x21, 0x91, 0x00, 0x00}, "damaged"},
        {"a code past the table", {0x0D, 0x21, 0xFF, 0xC0}, "damaged"},
        {"code 0 first", {0x0D, 0x00, 0x00}, "damaged"},
        {"a clear code first", {0x0D, 0x00, 0x80, 0x00}, "damaged"},
        {"a string code right after a clear code", {0x0D, 0x21, 0x80, 0x60, 0x40}, "damaged"},
        {"a selector of no code size", {19, 0x21, 0x80}, "selector"},
        {"the largest selector", {255, 0x21, 0x80}, "selector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("_BAD.TXT", c.file);
        const Result r = run({"expand", "_BAD.TXT"});
        expect_one_error_line(r, 1, c.says);
        EXPECT_NE(r.err.find("_BAD.TXT"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("BAD.TXT"));
        // Run without -q on purpose: the report printed after a success must not appear for a file
        // that failed.
        EXPECT_EQ(r.out, "");
    }
    // Two files given as if to gzip are two parts here: a part that does not
    // go on from the one before says so.
    write("_ONE.TXT", lzw_compress(text_sample(3000), 13));
    // Follows a sound first part, so the error has to name the second file and not the first.
    write("_TWO.TXT", {0x0D, 0x00, 0x00, 0x00});
    const Result two = run({"expand", "_ONE.TXT", "_TWO.TXT"});
    expect_one_error_line(two, 1, "_TWO.TXT: the compressed data are damaged");
    EXPECT_NE(two.err.find("several FILEs are the parts of one file"), std::string::npos) << two.err;
    // The first part expanded well before the second failed; the output named after it must still
    // not be left behind.
    EXPECT_FALSE(exists("ONE.TXT"));
    expect_no_scratch_files();
}

// Every code width, at the clear codes too, round-trips without a false alarm.
TEST_F(MediaStreams, RoundTripsAtEveryCodeSize) {
    // The kinds of data strain LZW differently. In a long run of one byte the encoder sends the
    // entry it has just made, which the decoder must build from the string before it. Random bytes
    // hardly repeat and fill the table quickly. The one and two byte files are the shortest that
    // can be compressed, as empty input is refused.
    struct Input {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"TEXT.TXT", text_sample(200000)},
        {"PROG.EXE", binary_sample(150000, 1)},
        {"ZEROS.BIN", Bytes(300000, 0)},
        {"RANDOM.BIN", random_sample(120000, 2)},
        {"ONE.BIN", Bytes{0x41}},
        {"TWO.BIN", Bytes{0xFF, 0xFF}},
    };
    for (const Input& in : inputs) write(in.name, in.data);
    for (unsigned selector = 9; selector <= 16; ++selector) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(in.name) + " at selector " + std::to_string(selector));
            // Both commands need -f, because _PACKED and BACK are reused by all 48 round trips and
            // are already there from the second one on.
            const Result c = run({"compress", "-qf", "--selector", std::to_string(selector), in.name, "-o", "_PACKED"});
            ASSERT_EQ(c.code, 0) << c.err;
            // The first byte of a compressed file is its selector, stored as a plain number.
            EXPECT_EQ(read("_PACKED")[0], selector);
            const Result e = run({"expand", "-qf", "_PACKED", "-o", "BACK"});
            ASSERT_EQ(e.code, 0) << e.err;
            EXPECT_TRUE(read("BACK") == in.data);
        }
    }
}

// Unix compress and the other compressors of the time write formats of their
// own; the tool says which one it found instead of expanding nonsense.
TEST_F(MediaStreams, DataOfOtherCompressorsAreNamed) {
    struct Case {
        const char* what;
        Bytes head;
        std::string says;
    } cases[] = {
        {"Unix compress", {0x1F, 0x9D, 0x90, 0x41, 0x00}, "Unix compress"},
        {"gzip", {0x1F, 0x8B, 0x08, 0x00, 0x00}, "gzip"},
        {"MS-DOS COMPRESS", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33}, "COMPRESS.EXE"},
        {"a cabinet", {'M', 'S', 'C', 'F', 0, 0, 0, 0}, "cabinet"},
        {"a ZIP archive", {'P', 'K', 3, 4, 20, 0}, "ZIP"},
        {"plain text", {'h', 'e', 'l', 'l', 'o'}, "not a compressed file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("_X.DAT", c.head);
        const Result r = run({"expand", "_X.DAT"});
        expect_one_error_line(r, 1, c.says);
        EXPECT_FALSE(exists("X.DAT"));
    }
    // The table above needs nothing installed and has already run. The rest checks output of the
    // real program and is skipped where that is missing.
    if (::system("command -v compress >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ncompress";
    write("T.TXT", text_sample(20000));
    for (int bits = 9; bits <= 16; ++bits) {
        SCOPED_TRACE(bits);
        // The header written by compress records the bit count, so each -b gives a different start
        // from the hand-made one above. The shell starts in the test program's directory, hence
        // the cd.
        const std::string made = "cd '" + dir_.string() + "' && compress -c -b" + std::to_string(bits) + " T.TXT > _T.Z";
        ASSERT_EQ(::system(made.c_str()), 0);
        const Result r = run({"expand", "_T.Z", "-o", "T.OUT"});
        expect_one_error_line(r, 1, "Unix compress");
        EXPECT_FALSE(exists("T.OUT"));
    }
}

// --- odd inputs and outputs ---

TEST_F(MediaStreams, OddInputsAndOutputs) {
    const Bytes data = text_sample(5000);
    write("A.TXT", data);
    write("_A.TXT", lzw_compress(data, 13));
    // Stands behind LINK as a witness: if the tool ever wrote through the link, these four bytes
    // would change.
    write("OTHER", {'k', 'e', 'e', 'p'});
    // Opening a FIFO to read normally waits for a writer, and none comes here. The tool has to
    // look at the file type first or the test would hang.
    ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
    fs::create_directory(dir_ / "SUB");
    // The target is never created by the test, so a NOWHERE that turns up later was made by
    // writing through the link.
    fs::create_symlink("NOWHERE", dir_ / "DANGLING");
    fs::create_symlink("OTHER", dir_ / "LINK");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string says;  // a part of standard error ("" for none)
    } cases[] = {
        {"a FIFO is no regular file", {"compress", "FIFO"}, 1, "FIFO is not a regular file"},
        {"a device is no regular file", {"compress", "/dev/zero", "-c"}, 1, "/dev/zero is not a regular file"},
        {"a directory", {"compress", "SUB"}, 1, "SUB is a directory"},
        {"a dangling link as output without -f", {"expand", "_A.TXT", "-o", "DANGLING"}, 1,
         "DANGLING already exists"},
        {"a link as output without -f", {"expand", "_A.TXT", "-o", "LINK"}, 1, "LINK already exists"},
        {"a missing directory", {"expand", "_A.TXT", "-d", "NO/SUCH"}, 1, "NO/SUCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_one_error_line(run(c.args), c.code, c.says);
    }
    // 4 GiB or more cannot be counted by the expansion: refused before reading.
    {
        std::ofstream(dir_ / "HUGE.BIN").close();
        // 0xFFFFFFFF is 4294967295 bytes, one less than 4 GiB and the largest 32-bit count; it is
        // refused too. The file is only extended and no data are written, so on most file systems
        // it takes almost no space.
        fs::resize_file(dir_ / "HUGE.BIN", 0xFFFFFFFFull);
        expect_one_error_line(run({"compress", "HUGE.BIN"}), 1, "HUGE.BIN holds 4 GiB or more");
        EXPECT_FALSE(exists("_HUGE.BIN"));
        fs::remove(dir_ / "HUGE.BIN");
    }
    // With -f a link is replaced by the file, never written through.
    for (const char* link : {"DANGLING", "LINK"}) {
        SCOPED_TRACE(link);
        const Result r = run({"expand", "-qf", "_A.TXT", "-o", link});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(fs::is_symlink(dir_ / link));
        EXPECT_EQ(read(link), data);
    }
    EXPECT_FALSE(exists("NOWHERE"));
    EXPECT_EQ(read("OTHER"), (Bytes{'k', 'e', 'e', 'p'}));

    // Several files: a bad one does not stop the others, and the exit code tells.
    write("B.TXT", data);
    // The bad names stand second and last, so B.TXT shows that work goes on after a failure.
    // _A.TXT has been there since the start and would prove nothing. One failure is enough to make
    // the exit code 1.
    const Result several = run({"compress", "-q", "A.TXT", "MISSING.TXT", "B.TXT", "FIFO"});
    EXPECT_EQ(several.code, 1);
    EXPECT_TRUE(exists("_B.TXT"));
    EXPECT_NE(several.err.find("MISSING.TXT"), std::string::npos);
    EXPECT_NE(several.err.find("FIFO"), std::string::npos);
    expect_no_scratch_files();
}

}  // namespace
}  // namespace zrk::test
