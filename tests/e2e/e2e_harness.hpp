// The end-to-end harness: a scratch world (media, a drive C, a machine file,
// private XDG directories) and a runner that starts the real programs of the
// build with a bounded timeout and collects what they print.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/media_writer.hpp"

namespace zrk::e2e {

namespace fs = std::filesystem;
using demo::Bytes;

inline fs::path build_dir() {
    const char* env = std::getenv("ZRK_BUILD_DIR");
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(ZRK_BUILD_DIR);
}
inline fs::path boot_program() { return build_dir() / "apps" / "zarnok-boot" / "zarnok-boot"; }
inline fs::path post_directory() { return build_dir() / "apps" / "zarnok-post"; }
inline fs::path tavik_program() { return build_dir() / "demo" / "bin" / "tavik"; }
inline fs::path followup_program() { return build_dir() / "demo" / "bin" / "followup"; }

// A fresh directory, removed again at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "zrk-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct RunResult {
    int exit_code = -1;  // 128 + signal when killed
    bool timed_out = false;
    std::string out;
    std::string err;
    double seconds = 0;

    // The lines of standard output, without their line feeds.
    std::vector<std::string> out_lines() const { return lines_of(out); }
    std::vector<std::string> err_lines() const { return lines_of(err); }
    static std::vector<std::string> lines_of(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
};

struct RunOptions {
    fs::path program;
    std::vector<std::string> arguments;
    fs::path directory;
    // The environment, exactly (nothing is inherited).
    std::map<std::string, std::string> environment;
    int timeout_ms = 60000;
    // Give the program a terminal on its standard input (a pseudo-terminal);
    // `answer` is called with the text written to standard error so far and
    // gives what to type, if anything.
    bool terminal = false;
    std::function<std::string(const std::string& err_so_far)> answer;
    // Called with the program's process id and what it printed so far, each
    // time output comes and at least every 50 ms: a test that acts on the
    // run's state (sends a signal) looks at it here.
    std::function<void(pid_t program, const RunResult& so_far)> watch;
};

// Starts the program in its own process group and reads its standard output
// and error until every holder has closed them (the programs it started too),
// or until the timeout, when the whole group is killed.
inline RunResult run(const RunOptions& o) {
    RunResult r;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int master = -1, slave = -1;
    if (o.terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");

    std::vector<std::string> env_words;
    for (const auto& [k, v] : o.environment) env_words.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_words{o.program.string()};
    arg_words.insert(arg_words.end(), o.arguments.begin(), o.arguments.end());
    std::vector<char*> argv;
    for (auto& w : arg_words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::setpgid(0, 0);
        if (o.terminal) {
            ::setsid();
            ::dup2(slave, 0);
        } else {
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
        }
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (!o.directory.empty() && ::chdir(o.directory.c_str()) != 0) ::_exit(126);
        ::execve(o.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (slave >= 0) ::close(slave);

    const auto deadline = started + std::chrono::milliseconds(o.timeout_ms);
    bool out_open = true, err_open = true;
    std::size_t answered_at = 0;
    while (out_open || err_open) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            r.timed_out = true;
            ::kill(-child, SIGKILL);
            break;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        if (o.watch) left = std::min(left, 50);
        pollfd fds[2];
        int n = 0;
        if (out_open) fds[n++] = pollfd{out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = pollfd{err_pipe[0], POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(n), left) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            const bool is_out = fds[i].fd == out_pipe[0];
            if (got <= 0) {
                (is_out ? out_open : err_open) = false;
                continue;
            }
            (is_out ? r.out : r.err).append(buffer, static_cast<std::size_t>(got));
        }
        if (o.watch) o.watch(child, r);
        if (o.terminal && o.answer && r.err.size() > answered_at) {
            answered_at = r.err.size();
            const std::string typed = o.answer(r.err);
            if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0) break;
        }
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (master >= 0) ::close(master);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Whatever the program left running in its group goes with it.
    ::kill(-child, SIGKILL);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return r;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void make_executable(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The digest the sample installer prints for each staged file.
inline std::string fnv1a64(const Bytes& data) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// One end-to-end world: the media disks, a drive C, a machine file and the
// environment of the programs. Tests change the parts before `machine_text`.
class World {
public:
    World() : media_(scratch_.path() / "media", 3) {
        drive_c_ = scratch_.path() / "c";
        fs::create_directories(drive_c_ / "TEMP");
        fs::create_directories(drive_c_ / "WINDOWS" / "SYSTEM");
        fs::create_directories(scratch_.path() / "home");
        fs::create_directories(scratch_.path() / "config");
        fs::create_directories(scratch_.path() / "data");
        fs::create_directories(scratch_.path() / "run");
        fs::permissions(scratch_.path() / "run", fs::perms::owner_all);
    }

    const fs::path& root() const { return scratch_.path(); }
    const demo::MediaSet& media() const { return media_; }
    const fs::path& drive_c() const { return drive_c_; }

    // --- what goes into the machine file ---
    std::string drive_a = "type = removable\nmedia = media/disk1 media/disk2 media/disk3\n";
    std::string drive_c_extra;            // e.g. "free = 1000\n"
    std::string environment = "TMP = C:\\TEMP\n";
    // More host environment for the run (for the stand-in installer's switches).
    std::map<std::string, std::string> host_environment;
    std::string extra_sections;           // e.g. "[memory]\nfree = 1000\n"

    std::string machine_text() const {
        return "[drive A]\n" + drive_a + "\n[drive C]\ntype = fixed\npath = c\n" + drive_c_extra +
               "\n[environment]\n" + environment +
               "\n[windows]\ndirectory = C:\\WINDOWS\nsystem = C:\\WINDOWS\\SYSTEM\n"
               "profile = C:\\WINDOWS\\WIN.INI\n\n[program]\npath = A:\\BOOT.EXE\n\n" +
               extra_sections;
    }

    fs::path write_machine() const {
        const fs::path file = root() / "machine.ini";
        demo::write_host_file(file, machine_text());
        return file;
    }

    // The environment of a run: private XDG directories, zarnok-post on PATH,
    // the console, the fast clock, the machine file.
    std::map<std::string, std::string> environment_for_run(bool with_machine = true,
                                                           bool fast_clock = true) const {
        std::map<std::string, std::string> env;
        env["PATH"] = post_directory().string() + ":/usr/local/bin:/usr/bin:/bin";
        env["HOME"] = (root() / "home").string();
        env["XDG_CONFIG_HOME"] = (root() / "config").string();
        env["XDG_DATA_HOME"] = (root() / "data").string();
        env["XDG_RUNTIME_DIR"] = (root() / "run").string();
        env["ZRK_UI"] = "console";
        if (fast_clock) env["ZRK_TEST_FAST_CLOCK"] = "1";
        if (with_machine) env["ZRK_MACHINE"] = write_machine().string();
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) env[keep] = v;
        for (const auto& [name, value] : host_environment) env[name] = value;
        return env;
    }

    RunResult run_boot(const std::vector<std::string>& arguments = {}, bool fast_clock = true,
                       int timeout_ms = 60000) const {
        RunOptions o;
        o.program = boot_program();
        o.arguments = arguments;
        o.directory = root();
        o.environment = environment_for_run(true, fast_clock);
        o.timeout_ms = timeout_ms;
        return run(o);
    }

    // The stand-in installer, stored compressed on disk 1 as the demo has it.
    void put_installer_compressed() const {
        media_.store(1, "TAVIK.EXE", demo::read_host_file(tavik_program()), true);
    }

private:
    ScratchDir scratch_;
    demo::MediaSet media_;
    fs::path drive_c_;
};

// The sample product over the three disks of a world, every way a file can
// lie there, and what each staged file must hold.
struct Product {
    std::map<std::string, Bytes> staged;  // name in the staging directory -> bytes
    std::vector<std::string> status_lines;  // the status lines of its staging, in order
    std::size_t map_lines = 0;
};

inline Product write_full_product(const World& w, const std::string& setup = "bootstrap = TRUE;\r\n",
                                  const std::string& size_field = "600K") {
    const demo::MediaSet& m = w.media();
    Product p;
    const Bytes tavik = demo::read_host_file(tavik_program());
    const Bytes followup = demo::read_host_file(followup_program());
    const Bytes readme = demo::to_bytes("read me\r\n");
    const Bytes help = demo::sample_text(24000, 11);
    const Bytes samples = demo::sample_text(70000, 12);
    const Bytes license = demo::sample_binary(3000, 13);
    const Bytes product = demo::sample_binary(90000, 14);

    if (!setup.empty()) m.put(1, "windows.stp", setup);
    const std::string prd = demo::product_file(size_field);
    m.put(1, "windows.prd", prd);
    std::string map = "; the sample map\r\n";
    map += demo::map_line("ZRKINST.MAP", 1);
    map += demo::map_line("TAVIK.EXE", 1);
    map += demo::map_line("README.TXT", 1);
    map += demo::map_line("FOLLOWUP.EXE", 1);
    map += demo::map_line("HELP.TXT", 2);
    map += demo::map_line("SAMPLES.DAT", 2);
    map += demo::map_line("LICENSE.TXT", 3);
    map += demo::map_line("PRODUCT.DAT", 1);
    p.map_lines = 9;
    m.put(1, "ZRKINST.MAP", map);

    m.store(1, "TAVIK.EXE", tavik, true);
    m.store(1, "README.TXT", readme, false);
    m.store(1, "FOLLOWUP.EXE", followup, false, 2);
    m.store(2, "HELP.TXT", help, true);
    m.store(2, "SAMPLES.DAT", samples, true, 2);
    m.store(3, "LICENSE.TXT", license, false);
    m.store(1, "PRODUCT.DAT", product, false, 3);

    p.staged = {{"WINDOWS.PRD", demo::to_bytes(prd)}, {"BOOT.MAP", demo::to_bytes(map)},
                {"TAVIK.EXE", tavik},   {"README.TXT", readme},  {"FOLLOWUP.EXE", followup},
                {"HELP.TXT", help},     {"SAMPLES.DAT", samples}, {"LICENSE.TXT", license},
                {"PRODUCT.DAT", product}};
    p.status_lines = {"Copy WINDOWS.PRD",     "Copy BOOT.MAP",        "Decompress TAVIK.EXE",
                      "Copy README.TXT",      "Copy FOLLOWUP.EXE",    "Decompress HELP.TXT",
                      "Decompress SAMPLES.DAT", "Copy LICENSE.TXT",   "Copy PRODUCT.DAT"};
    return p;
}

// The disk prompt as the console shows it.
inline std::string prompt_line(unsigned disk) {
    return "Zarnok Installer: Please insert the disk labeled 'Zarnok Installer 3.1.4.1.4 Disk " +
           std::to_string(disk) + "' into 'A:\\': ";
}

// The lines of standard error that are disk prompts.
inline std::vector<std::string> prompt_lines(const RunResult& r) {
    std::vector<std::string> lines;
    for (const auto& line : r.err_lines())
        if (line.find("Please insert the disk") != std::string::npos) lines.push_back(line);
    return lines;
}

// The lines of the bootstrap's own output: everything but what the sample
// installer and the follow-up program print.
inline std::vector<std::string> boot_lines(const RunResult& r) {
    std::vector<std::string> lines;
    for (const auto& line : r.out_lines())
        if (line.rfind("TAVIK: ", 0) != 0 && line.rfind("FOLLOWUP: ", 0) != 0) lines.push_back(line);
    return lines;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

inline std::string describe(const RunResult& r) {
    return "exit " + std::to_string(r.exit_code) + (r.timed_out ? " (timed out)" : "") +
           "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
}

// Every entry below a directory: a file's mode, size, mtime (ns) and bytes;
// a directory's mode (its mtime moves when the staging directory beside it
// comes and goes).
inline std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string facts = std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode))
            facts += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                     "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) facts += " " + fnv1a64(demo::read_host_file(it->path()));
        entries[it->path().lexically_relative(top).string()] = facts;
    }
    return entries;
}

// What differs between two snapshots, one line per entry.
inline std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [name, facts] : before) {
        auto it = after.find(name);
        if (it == after.end()) out.push_back("gone: " + name);
        else if (it->second != facts) out.push_back("changed: " + name);
    }
    for (const auto& [name, facts] : after)
        if (before.count(name) == 0) out.push_back("new: " + name);
    return out;
}

}  // namespace zrk::e2e
