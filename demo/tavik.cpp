// TAVIK.EXE of the sample media: a stand-in for the installer proper. It
// shows what the bootstrap handed it (arguments, working directory, the staged
// files), "installs" the follow-up program, leaves the file list zrkinst.map
// and the chain file boot.zrk, and posts the end signal through zarnok-post.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "media/map_line.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "system/text.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* say = "TAVIK: ";
constexpr const char* end_message = "WM_ZARNOK_EXIT_INSTALL";
constexpr const char* followup_name = "FOLLOWUP.EXE";
constexpr const char* install_directory = "ZARNOK";

// A name of `dir` equal to `name` without regard to ASCII case, as DOS finds it.
std::optional<fs::path> find_nocase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string found = entry.path().filename().string();
        if (found.size() == name.size() &&
            std::equal(found.begin(), found.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            }))
            return entry.path();
    }
    return std::nullopt;
}

// The DOS form of a host directory on the machine the bootstrap runs on (the
// same machine file reaches us through the environment). Fixed drives first:
// the built-in machine's drive A is the working directory itself.
std::optional<std::string> dos_directory(zrk::platform::Machine& m, const fs::path& host) {
    const std::string here = fs::weakly_canonical(host).string();
    std::optional<std::string> best;
    std::size_t best_length = 0;
    for (int pass = 0; pass < 2 && !best; ++pass) {
        for (int d = pass == 0 ? 2 : 0; d < (pass == 0 ? zrk::platform::drive_count : 2); ++d) {
            std::string root;
            const std::string letter(1, static_cast<char>('A' + d));
            if (m.host_path(letter + ":\\", root) != 0 || root.empty()) continue;
            std::error_code ec;
            root = fs::weakly_canonical(root, ec).string();
            if (ec) continue;
            if (here != root && here.rfind(root == "/" ? root : root + "/", 0) != 0) continue;
            if (root.size() < best_length) continue;
            std::string rest = here.substr(root.size());
            std::replace(rest.begin(), rest.end(), '/', '\\');
            if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
            best = letter + ":\\" + rest;
            best_length = root.size();
        }
    }
    return best;
}

std::optional<std::string> find_zarnok_post() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "zarnok-post";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/zarnok-post";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs zarnok-post and waits for it; its exit code, or -1 when it did not run.
int run_zarnok_post(const std::string& program) {
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), end_message, static_cast<char*>(nullptr));
        std::perror("TAVIK: cannot start zarnok-post");
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// FNV-1a, 64 bits: enough to tell a staged file from its original.
std::string digest_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t h = 0xcbf29ce484222325ull;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(buffer[i]);
            h *= 0x100000001b3ull;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

struct Staged {
    std::vector<std::string> sources;  // the map's source names, as the media have them
};

// The entries of BOOT.MAP that the bootstrap staged.
Staged read_staged_map(const fs::path& map) {
    Staged staged;
    std::ifstream in(map, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        line += '\n';
        zrk::MapEntry entry;
        if (!zrk::parse_map_line(line, entry)) continue;
        const zrk::MapName name = zrk::split_map_name(entry.source);
        if (name.base.empty() || name.base[0] == '%') continue;
        // The map is not staged a second time.
        if (zrk::same_text_nocase(name.base, "zrkinst") && zrk::same_text_nocase(name.extension, "map"))
            continue;
        if (!entry.target) continue;
        staged.sources.push_back(entry.source);
    }
    return staged;
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << say << "Zarnok Installer (sample installer of the demo media)\n";
    if (argc <= 1) {
        std::cout << say << "arguments: (none)\n";
    } else {
        std::cout << say << "arguments:";
        for (int i = 1; i < argc; ++i) std::cout << " '" << argv[i] << "'";
        std::cout << "\n";
    }
    const fs::path here = fs::current_path();
    std::cout << say << "working directory: " << here.string() << "\n";

    std::string error;
    std::unique_ptr<zrk::platform::Machine> machine = zrk::platform::dos::load_machine(error);
    std::optional<std::string> dos_here;
    if (machine) dos_here = dos_directory(*machine, here);
    std::cout << say << "working directory on the DOS machine: "
              << (dos_here ? *dos_here : std::string("(unknown)")) << "\n";

    const std::optional<fs::path> boot_map = find_nocase(here, "BOOT.MAP");
    if (!boot_map) {
        // Started straight from the media: nothing was staged, nobody waits.
        std::cout << say << "started from the media (no BOOT.MAP here): nothing to clean up\n";
        std::cout.flush();
        return 0;
    }

    std::vector<std::string> listing;
    for (const auto& entry : fs::directory_iterator(here)) {
        if (!entry.is_regular_file()) continue;
        // The bootstrap's lock on the directory is no file it staged.
        if (entry.path().filename() == "ZRKBOOT.LCK") continue;
        listing.push_back(entry.path().filename().string() + " (" +
                          std::to_string(entry.file_size()) + " bytes, fnv1a64 " +
                          digest_of(entry.path()) + ")");
    }
    std::sort(listing.begin(), listing.end());
    for (const auto& item : listing) std::cout << say << "staged: " << item << "\n";

    const Staged staged = read_staged_map(*boot_map);

    // Install the follow-up program beside the staging drive's root, where it
    // outlives the cleanup, and name it in boot.zrk.
    std::optional<std::string> chained;
    const std::optional<fs::path> followup = find_nocase(here, followup_name);
    if (followup && dos_here && machine) {
        const std::string drive = dos_here->substr(0, 2);
        const std::string dos_dir = drive + "\\" + install_directory;
        std::string host_dir;
        std::error_code ec;
        if (machine->host_path(drive + "\\", host_dir) == 0) {
            const fs::path target = fs::path(host_dir) / install_directory / followup_name;
            fs::create_directories(target.parent_path(), ec);
            if (!ec) fs::copy_file(*followup, target, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::permissions(target, fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec, ec);
            if (!ec) {
                chained = dos_dir + "\\" + followup_name;
                std::cout << say << "installed " << followup_name << " as " << *chained << "\n";
            } else {
                std::cout << say << "cannot install " << followup_name << ": " << ec.message() << "\n";
            }
        }
    }

    // The file list for the cleanup: every staged file by its source name, and
    // the staged map itself.
    {
        std::ofstream list(here / "zrkinst.map", std::ios::binary | std::ios::trunc);
        for (const auto& source : staged.sources)
            list << "\"1\" " << source << " % file - - - 1 staged\r\n";
        list << "\"1\" BOOT.MAP % file - - - 1 staged\r\n";
        std::cout << say << "wrote zrkinst.map (" << staged.sources.size() + 1 << " files)\n";
    }
    if (chained) {
        std::ofstream chain(here / "boot.zrk", std::ios::binary | std::ios::trunc);
        // TAVIK_CHAIN_ARGUMENTS: words to put after the program on the BOOT= line.
        const char* arguments = std::getenv("TAVIK_CHAIN_ARGUMENTS");
        const std::string line = *chained + (arguments != nullptr ? arguments : "");
        chain << "BOOT=" << line << "\r\n";
        std::cout << say << "wrote boot.zrk: BOOT=" << line << "\n";
    }

    const std::optional<std::string> post = find_zarnok_post();
    if (!post) {
        std::cout << say << "zarnok-post is neither beside me nor on PATH: cannot signal the end\n";
        return 1;
    }
    std::cout << say << "posting " << end_message << "\n";
    const int code = run_zarnok_post(*post);
    if (code != 0) {
        std::cout << say << "zarnok-post failed (exit " << code << ")\n";
        return 1;
    }
    std::cout << say << "done\n";
    return 0;
}
