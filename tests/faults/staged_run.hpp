// One whole run of the program on the staged road, over a sample media set
// in a fresh drive tree, with the fault seam under every machine call: the
// media, a machine that records each call with the bootstrap step it came
// from, an installer stand-in that checks the staged bytes, and host snapshots.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/driver.hpp"
#include "bootstrap/launch.hpp"
#include "bootstrap/main_window.hpp"
#include "bootstrap/operations.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/splash_bmp.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "copy/disk.hpp"
#include "lzw/lzw_encoder.hpp"
#include "platform/ascii.hpp"
#include "media/media_names.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/version_fixture.hpp"
#include "support/drive_tree.hpp"
#include "support/faulty_machine.hpp"
#include "system/text.hpp"

namespace zrk::faults {

namespace fs = std::filesystem;
using platform::Errno;
using test::FaultOp;
using test::fault_op_count;

// --- the sample media set ---

// Three labelled disks for a changer drive A, with a plain file, a plain one
// in three pieces, a compressed one and a compressed one in two pieces, a
// newer CTL3DV2 than the one installed, the map, the product file, the setup
// file and a splash picture.
struct SampleSet {
    std::map<int, std::map<std::string, std::string>> disks;  // disk, name, bytes
    std::map<std::string, std::string> staged;  // staged name, bytes it must have
    std::vector<std::string> listed;            // the installer's file list
    std::string installed_library;              // C:\WINDOWS\SYSTEM\CTL3DV2.DLL, 2.04
    std::string new_library;                    // CTL3DV2.NEW, 2.05
};

inline std::string map_entry(const std::string& source, int disk) {
    return "\"1\" " + source + " % a b c d " + std::to_string(disk) + " x\r\n";
}

// Deterministic bytes: words of a small vocabulary (text), or noise (binary).
inline std::string sample_text(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"zarnok", "disk",   "label",  "stage", "copy",
                                        "expand", "piece",  "volume", "map",   "the",
                                        "of",     "and",    "file",   "a",     "TEMP",
                                        "bytes",  "prompt", "window", "timer", "end"};
    std::uint32_t x = seed * 2654435761u + 1;
    std::string out;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += words[x % 20];
        out += (x >> 8) % 9 == 0 ? "\r\n" : " ";
        if ((x >> 12) % 3 == 0) out += std::to_string(x % 100000) + " ";
    }
    out.resize(size);
    return out;
}

inline std::string sample_binary(std::size_t size, std::uint32_t seed) {
    std::uint32_t x = seed * 2246822519u + 7;
    std::string out(size, '\0');
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 11);
    }
    return out;
}

// A CTL3DV2 of the given version with some code after its resources.
inline std::string library_file(const std::string& version, std::uint32_t seed) {
    return test::as_text(test::ne_file(test::file_version_block(false, version))) +
           sample_binary(6000, seed);
}

inline std::string compress(const std::string& plain) {
    const std::vector<std::uint8_t> in(plain.begin(), plain.end());
    const std::vector<std::uint8_t> out = lzw_compress(in, 13);
    return std::string(out.begin(), out.end());
}

// The name a piece lies under: piece 1, 2, ... or 0 for the last, the
// compressed form on top for a compressed file.
inline std::string piece_file(const std::string& name, int piece, bool compressed) {
    std::string path = "A:\\" + name;
    piece_name(path, PieceMode::first);
    for (int i = 1; i < piece; ++i) piece_name(path, PieceMode::next);
    if (piece == 0) piece_name(path, PieceMode::last);
    PathPieces p = split_path(path);
    if (compressed) compressed_name(p.name);
    return p.extension.empty() ? p.name : p.name + "." + p.extension;
}

inline std::string compressed_file(const std::string& name) {
    PathPieces p = split_path("A:\\" + name);
    compressed_name(p.name);
    return p.name + "." + p.extension;
}

inline const SampleSet& sample_set() {
    static const SampleSet set = [] {
        SampleSet s;
        const std::string map = "; sample map: marker, source, target, four words, disk\r\n" +
                                map_entry("ZRKINST.MAP", 1) + map_entry("TAVIK.EXE", 1) +
                                map_entry("README.TXT", 1) + map_entry("CTL3DV2.NEW", 1) +
                                map_entry("PRODUCT.DAT", 1) +
                                map_entry("HELP.TXT", 2) + map_entry("SAMPLES.DAT", 2);
        const std::string product_file = "Zarnok\r\nsample\r\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 2M x\r\n";
        const std::string tavik = sample_binary(60000, 1);
        const std::string readme = sample_text(3000, 2);
        const std::string product = sample_binary(100000, 3);
        const std::string help = sample_binary(40000, 4);  // noise: 13-bit codes make it longer
        const std::string samples = sample_text(40000, 5);

        boot::test::Bmp bmp;
        bmp.width = 4;
        bmp.height = 2;
        bmp.bits = 8;
        bmp.colours_used = 2;
        bmp.table = {{0, 0, 0}, {255, 255, 255}};
        bmp.pixels = {0, 1, 0, 1, 1, 0, 1, 0};

        auto& d1 = s.disks[1];
        d1["WINDOWS.STP"] = "; staged launch\r\nbootstrap = TRUE;\r\n";
        d1["WINDOWS.PRD"] = product_file;
        d1["ZRKINST.MAP"] = map;
        d1["usrldus.bmp"] = bmp.bytes();
        d1["TAVIK.EXE"] = tavik;
        d1["README.TXT"] = readme;
        s.installed_library = library_file("2.04", 11);
        s.new_library = library_file("2.05", 12);
        d1["CTL3DV2.NEW"] = s.new_library;
        // PRODUCT.DAT: plain, in three pieces on disks 1, 2 and 3.
        d1[piece_file("PRODUCT.DAT", 1, false)] = product.substr(0, 40000);
        s.disks[2][piece_file("PRODUCT.DAT", 2, false)] = product.substr(40000, 35000);
        s.disks[3][piece_file("PRODUCT.DAT", 0, false)] = product.substr(75000);
        // HELP.TXT: compressed, whole, on disk 2.
        s.disks[2][compressed_file("HELP.TXT")] = compress(help);
        // SAMPLES.DAT: compressed, the code stream cut in two at an odd byte.
        const std::string packed = compress(samples);
        const std::size_t cut = packed.size() / 2 + 3;
        s.disks[2][piece_file("SAMPLES.DAT", 1, true)] = packed.substr(0, cut);
        s.disks[3][piece_file("SAMPLES.DAT", 0, true)] = packed.substr(cut);

        s.staged = {{"WINDOWS.PRD", product_file}, {"BOOT.MAP", map},
                    {"TAVIK.EXE", tavik},          {"README.TXT", readme},
                    {"CTL3DV2.NEW", s.new_library},
                    {"PRODUCT.DAT", product},      {"HELP.TXT", help},
                    {"SAMPLES.DAT", samples}};
        s.listed = {"TAVIK.EXE", "README.TXT", "CTL3DV2.NEW", "PRODUCT.DAT", "HELP.TXT", "SAMPLES.DAT"};
        return s;
    }();
    return set;
}

// --- every machine call, with the step of the run it belongs to ---

struct Call {
    FaultOp op;
    std::string method;  // get_attributes, set_read_only, read_line, open:write, ...
    std::string path;    // the DOS path, or the path the file was opened at
    std::string step;    // the bootstrap operation running, or "window"
    Errno result = 0;    // what the call gave
    std::size_t seq = 0; // its place among all calls and disk prompts of the run
};

using Trace = std::array<std::vector<Call>, fault_op_count>;

// Counts the calls and disk prompts of a run, so that a label check can be
// told to have passed (no prompt right after it) or not.
inline std::size_t& event_count() {
    static std::size_t n = 0;
    return n;
}

// The step of the run now in progress; the tracing machine stamps each call.
inline std::string& current_step() {
    static std::string step = "window";
    return step;
}

class StepScope {
public:
    explicit StepScope(std::string step) : saved_(std::move(current_step())) {
        current_step() = std::move(step);
    }
    ~StepScope() { current_step() = std::move(saved_); }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

private:
    std::string saved_;
};

// Records every call that the fault seam counts, with the step it belongs to.
class TraceHooks : public test::Interception {
public:
    explicit TraceHooks(Trace& trace) : trace_(trace) {}
    void after(const test::MachineCall& call, Errno result) override {
        const std::optional<FaultOp> op = test::fault_op_of(call.op);
        if (!op) return;
        trace_[static_cast<std::size_t>(*op)].push_back(
            {*op, method(call), subject(call), current_step(), result, ++event_count()});
    }

private:
    static std::string method(const test::MachineCall& call) {
        if (call.op != test::MachineOp::open_file) return test::machine_op_name(call.op);
        return call.mode == platform::OpenMode::read    ? "open:read"
               : call.mode == platform::OpenMode::write ? "open:write"
                                                        : "open:append";
    }
    // The path, or what stands for it: both names of a rename, the drive
    // letter of a drive call, the label that is written.
    static std::string subject(const test::MachineCall& call) {
        using test::MachineOp;
        if (call.op == MachineOp::rename_file) return call.path + " -> " + call.target;
        if (call.op == MachineOp::rename_volume_label || call.op == MachineOp::create_volume_label)
            return call.target;
        if (call.drive >= 0) return platform::drive_name(call.drive);
        return call.path;
    }
    Trace& trace_;
};

// Sits above the fault seam, so that its calls line up with the seam's counters.
class TracingMachine : public test::InterceptingMachine {
public:
    TracingMachine(platform::Machine& inner, Trace& trace)
        : InterceptingMachine(inner, std::make_shared<TraceHooks>(trace)) {}
};

// --- host snapshots ---

struct HostEntry {
    bool directory = false;
    std::uintmax_t size = 0;
    std::uint64_t hash = 0;
    std::int64_t mtime_ns = 0;
    unsigned mode = 0;  // the kind and permission bits, for files and directories
    bool operator==(const HostEntry&) const = default;
};
using Snapshot = std::map<std::string, HostEntry>;  // host path, entry

inline std::uint64_t bytes_hash(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

inline std::string read_host(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A host path spelt one way (the host's own separators), so that the paths
// the machine gives and those a walk of the tree finds compare equal.
inline std::string host_key(const std::string& path) { return fs::path(path).make_preferred().string(); }

// Every file (size, bytes, mtime, mode) and directory (existence, mode) below
// root: a chmod outside the staging directory is a change like any other.
inline Snapshot snapshot(const std::string& root) {
    Snapshot out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        std::error_code entry_error;
        const fs::file_status st = fs::symlink_status(it->path(), entry_error);
        if (entry_error) continue;
        HostEntry e;
        e.mode = (static_cast<unsigned>(st.type()) << 16) | static_cast<unsigned>(st.permissions());
        if (fs::is_directory(st)) {
            e.directory = true;
        } else {
            e.size = fs::file_size(it->path(), entry_error);
            e.hash = bytes_hash(read_host(p));
            const auto mtime = fs::last_write_time(it->path(), entry_error).time_since_epoch();
            e.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime).count();
        }
        out[host_key(p)] = e;
    }
    return out;
}

inline bool inside(const std::string& path, const std::string& directory) {
    if (directory.empty()) return false;
    const std::string p = host_key(path), d = host_key(directory);
    return p == d || p.compare(0, d.size() + 1, d + std::string(1, fs::path::preferred_separator)) == 0;
}

// --- the installer stand-in ---

struct Launch {
    std::string path;
    std::vector<std::string> words;
    std::string current_directory;
};

// Plays tavik.exe: checks every staged file against the bytes it must have,
// "installs" the follow-up program, leaves the file list and the chain file,
// takes BOOT.MAP away and posts the end message through the real queue. It
// works on the host, past the fault seam: its own files never fail.
class InstallerStandIn : public platform::ProgramStarter {
public:
    // `tamper` (tests of this harness only) runs at the start, before the
    // staged files are looked at, with the host path of the staging directory.
    using Tamper = std::function<void(test::DriveTree&, const std::string& staging_host)>;
    InstallerStandIn(test::DriveTree& tree, Tamper tamper) : tree_(tree), tamper_(std::move(tamper)) {}

    unsigned start(const std::string& dos_path, const std::vector<std::string>& words,
                   const platform::StartOptions&) override {
        platform::Machine& m = tree_.machine();
        Launch launch{dos_path, words, {}};
        (void)m.get_current_directory(m.current_drive(), launch.current_directory);
        launches.push_back(launch);
        if (dos_path != launch.current_directory + "\\tavik.exe") return platform::exec_started;

        std::string dir;
        if (m.host_path(launch.current_directory, dir) != 0) {
            mismatches.push_back("no staging directory " + launch.current_directory);
            return platform::exec_started;
        }
        if (tamper_) tamper_(tree_, dir);
        // Started over anything but whole copies is a failure reported as success.
        for (const auto& [name, bytes] : sample_set().staged) {
            std::string host;
            if (m.host_path(launch.current_directory + "\\" + name, host) != 0 || !fs::exists(host)) {
                mismatches.push_back(name + " is missing");
                continue;
            }
            const std::string got = read_host(host);
            if (got != bytes) {
                mismatches.push_back(name + " differs: " + std::to_string(got.size()) + " bytes of " +
                                     std::to_string(bytes.size()));
            }
        }
        std::string list;
        for (const std::string& name : sample_set().listed) list += map_entry(name, 1);
        write(dir + "/zrkinst.map", list);
        write(dir + "/BOOT.ZRK", "BOOT=C:\\APP\\NEXT.EXE\r\n");
        std::error_code ec;
        std::string boot_map;
        if (m.host_path(launch.current_directory + "\\BOOT.MAP", boot_map) == 0) fs::remove(boot_map, ec);
        write(tree_.medium('C') + "/APP/NEXT.EXE", "the installed program");
        (void)platform::ui().post_message(0, boot::process_values().exit_message, 0, 0);
        return platform::exec_started;
    }

    bool installer_started() const {
        for (const Launch& l : launches)
            if (l.path == l.current_directory + "\\tavik.exe") return true;
        return false;
    }

    std::vector<Launch> launches;
    std::vector<std::string> mismatches;
    std::set<std::string> written;  // host paths it wrote outside the staging directory (host_key)

private:
    void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << bytes;
        written.insert(host_key(path));
    }
    test::DriveTree& tree_;
    Tamper tamper_;
};

// A recording interface that gives up on a disk prompt that comes back for
// ever, so that a loop shows up as a failure and not as a hang.
class GuardedUi : public test::RecordingUi {
public:
    static constexpr std::size_t prompt_limit = 60;
    platform::DiskPromptAnswer disk_prompt(platform::WindowHandle w, const std::string& text,
                                           const std::string& title, int drive,
                                           std::uint32_t disk_number) override {
        if (prompts.size() >= prompt_limit) {
            runaway = true;
            return platform::DiskPromptAnswer::nobody_answers;
        }
        prompt_events.push_back(++event_count());
        return RecordingUi::disk_prompt(w, text, title, drive, disk_number);
    }
    bool runaway = false;
    std::vector<std::size_t> prompt_events;
};

// --- one run ---

enum class Variant {
    temp_directory,  // TMP = C:\TEMP exists and holds files of the user
    drive_walk,      // TMP names a missing directory: the walk makes C:\T_E_M_P
};

inline const char* variant_name(Variant v) {
    return v == Variant::temp_directory ? "temp_directory" : "drive_walk";
}

// How the plain copies move their bytes: through the kernel, as the host
// files offer (what production does), or by reading and writing, as on a host
// that cannot (the seam refuses every transfer with ENOSYS).
enum class CopyPath { kernel, read_write };

inline const char* copy_path_name(CopyPath p) { return p == CopyPath::kernel ? "kernel" : "read_write"; }

struct Fault {
    FaultOp op;
    Errno error;
    std::size_t nth;
    bool from_then_on = false;  // every call from the nth on fails (a full disk, a bad one)
};

struct RunRecord {
    Status status = Status::ok;
    bool bootstrap_ran = false;
    int exit_code = -1;
    std::vector<Launch> launches;
    bool installer_started = false;
    bool follow_up_started = false;
    bool direct_launch = false;
    std::vector<std::string> mismatches;
    std::vector<test::RecordingUi::Box> boxes;
    std::size_t prompts = 0;
    std::set<std::size_t> prompt_events;
    bool runaway_prompts = false;
    bool program_ended = false;  // the memory check's end of the program
    std::optional<std::string> staging_directory;  // as chosen
    std::string staging_host;                      // its host path
    std::size_t injected = 0;
    std::array<std::size_t, fault_op_count> calls{};
    Trace trace;
    std::vector<std::string> outside_changes;  // host paths changed outside the staging directory
    std::vector<std::string> temp_changes;     // entries of the user's TMP changed or gone
    std::set<std::string> staging_after;       // names left in the staging directory
    // The system's CTL3DV2.DLL and its backup CTL3DV2.OLD after the run:
    // "old" or "new" (whole), "missing" or "other" (anything else).
    std::string library;
    std::string backup;
};

inline std::string library_state(const std::string& host) {
    if (!fs::exists(host)) return "missing";
    const std::string bytes = read_host(host);
    if (bytes == sample_set().installed_library) return "old";
    if (bytes == sample_set().new_library) return "new";
    return "other (" + std::to_string(bytes.size()) + " bytes)";
}

inline std::string temp_host(test::DriveTree& tree) { return tree.medium('C') + "/TEMP"; }

// The host path of a directory on drive C, from its DOS path, whether or
// not it exists.
inline std::string drive_c_host(test::DriveTree& tree, const std::string& dos) {
    std::string rest = dos.size() > 3 ? dos.substr(3) : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    return rest.empty() ? tree.medium('C') : tree.medium('C') + "/" + rest;
}

// The three disks, written once per test program and shared by every run:
// the bootstrap only reads them, and each run proves that it left them alone.
class SharedMedia {
public:
    SharedMedia() {
        // A new directory of our own in the temporary directory, as mkdtemp makes one.
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int tries = 0; tries < 100 && root_.empty(); ++tries) {
            const fs::path p = base / ("zrk-fault-media-" + std::to_string(random() % 1000000000000ull));
            if (fs::create_directory(p, ec)) root_ = fs::canonical(p).string();
        }
        if (root_.empty()) throw std::runtime_error("SharedMedia: cannot make a directory in " + base.string());
        for (const auto& [disk, files] : sample_set().disks) {
            const std::string dir = disk_directory(disk);
            fs::create_directories(dir);
            std::ofstream(dir + "/.windows-label", std::ios::binary) << "ZRKINST " << disk << "\n";
            for (const auto& [name, bytes] : files) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        }
    }
    ~SharedMedia() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    SharedMedia(const SharedMedia&) = delete;
    SharedMedia& operator=(const SharedMedia&) = delete;

    const std::string& root() const { return root_; }
    std::string disk_directory(int disk) const { return root_ + "/disk" + std::to_string(disk); }
    // The machine file's section for the changer drive A holding them.
    std::string drive_section() const {
        std::string t = "[drive A]\ntype = removable\nmedia =";
        for (int disk = 1; disk <= 3; ++disk) t += " \"" + disk_directory(disk) + "\"";
        return t + "\n";
    }

private:
    std::string root_;
};

inline const SharedMedia& shared_media() {
    static const SharedMedia media;
    return media;
}

inline RunRecord run_staged(Variant variant, std::optional<Fault> fault,
                            InstallerStandIn::Tamper tamper = nullptr,
                            CopyPath copy_path = CopyPath::read_write) {
    RunRecord r;
    test::DriveTree tree;
    const SharedMedia& media = shared_media();
    tree.drive('C').extra(media.drive_section());
    tree.program("A:\\BOOT.EXE").memory(16 * 1024 * 1024).windows("C:\\WINDOWS");
    tree.env("TMP", "C:\\TEMP");
    tree.write_file(tree.medium('C') + "/AUTOEXEC.BAT", "SET TMP=C:\\TEMP\r\n");
    tree.write_file(tree.medium('C') + "/WINDOWS/WIN.INI", "[windows]\r\n");
    tree.write_file(tree.medium('C') + "/WINDOWS/SYSTEM/CTL3DV2.DLL", sample_set().installed_library);
    if (variant == Variant::temp_directory) {
        tree.write_file(temp_host(tree) + "/USER.DOC", "the user's letter");
        static const std::string notes = sample_text(5000, 9);
        tree.write_file(temp_host(tree) + "/NOTES.TXT", notes);
        tree.write_file(temp_host(tree) + "/KEEP/OLD.TMP", "an old temporary file");
    }
    tree.build();
    (void)tree.machine().select_drive(2);
    Snapshot before = snapshot(tree.root());
    before.merge(snapshot(media.root()));

    test::FaultyMachine faulty(tree.machine());
    TracingMachine tracing(faulty, r.trace);
    platform::ScopedMachine use(tracing);
    if (fault && fault->from_then_on) faulty.fail_from(fault->op, fault->error, fault->nth);
    if (fault && !fault->from_then_on) faulty.fail_once(fault->op, fault->error, fault->nth);
    if (copy_path == CopyPath::read_write && !(fault && fault->op == FaultOp::transfer))
        faulty.fail_from(FaultOp::transfer, ENOSYS);

    platform::ManualClock clock{1000};
    platform::ScopedClock scoped_clock{clock};
    GuardedUi ui;
    platform::ScopedUi scoped_ui{ui};
    InstallerStandIn installer(tree, std::move(tamper));
    bool program_ended = false;
    boot::LaunchServices launch_services;
    launch_services.start_program = [&](const std::string&, const std::string& path,
                                        const std::vector<std::string>& words,
                                        const platform::StartOptions& options) {
        return installer.start(path, words, options);
    };
    launch_services.end_program = [&](int) { program_ended = true; };
    media_root() = "A:\\";
    current_step() = "window";
    event_count() = 0;

    // The real operations, each marked with its name for the trace.
    const boot::BootstrapOperations real = boot::real_bootstrap_operations(launch_services);
    boot::BootstrapOperations ops = real;
    ops.read_setup_value = [&](const char* key, const char* file, const char* sep, char* buffer,
                               std::uint16_t size) {
        StepScope s(std::string("read_setup_value ") + key);
        return real.read_setup_value(key, file, sep, buffer, size);
    };
    ops.read_product_size = [&](const std::string& a, const std::string& b, std::uint32_t& n) {
        StepScope s("read_product_size");
        return real.read_product_size(a, b, n);
    };
    ops.select_staging_directory = [&](std::uint32_t n, std::string& dir, std::string& root, bool& pre) {
        StepScope s("select_staging_directory");
        const Status status = real.select_staging_directory(n, dir, root, pre);
        if (status == Status::ok) r.staging_directory = dir;
        return status;
    };
    ops.stage_installer = [&](std::string& path, const std::string& a, const std::string& b) {
        StepScope s("stage_installer");
        return real.stage_installer(path, a, b);
    };
    ops.change_directory = [&](const std::string& d) {
        StepScope s("change_directory");
        return real.change_directory(d);
    };
    ops.launch_program = [&](const std::string& p, int c, const std::vector<std::string>& v,
                             boot::LaunchMode mode) {
        StepScope s(mode == boot::LaunchMode::staged ? "launch_program staged" : "launch_program direct");
        return real.launch_program(p, c, v, mode);
    };
    ops.cleanup_staging = [&](const std::string& d, bool pre) {
        StepScope s("cleanup_staging");
        return real.cleanup_staging(d, pre);
    };
    ops.path_exists = [&](const std::string& p, bool& e) {
        StepScope s("path_exists");
        return real.path_exists(p, e);
    };
    ops.delete_file = [&](const std::string& p) {
        StepScope s("delete_file");
        return real.delete_file(p);
    };

    const std::vector<std::string> arguments{"A:\\BOOT.EXE", "/Q"};
    r.exit_code = boot::run_boot_program(arguments, [&](int count, const std::vector<std::string>& vector) {
        StepScope s("driver");
        r.bootstrap_ran = true;
        r.status = boot::run_bootstrap(count, vector, ops);
        return r.status;
    });

    current_step() = "window";

    r.launches = installer.launches;
    r.installer_started = installer.installer_started();
    r.mismatches = installer.mismatches;
    for (const Launch& l : installer.launches) {
        if (l.path == "C:\\APP\\NEXT.EXE") r.follow_up_started = true;
        if (l.path == "A:\\TAVIK.EXE") r.direct_launch = true;
    }
    r.boxes = ui.boxes;
    r.prompts = ui.prompts.size();
    r.prompt_events.insert(ui.prompt_events.begin(), ui.prompt_events.end());
    r.runaway_prompts = ui.runaway;
    r.program_ended = program_ended;
    r.injected = fault ? faulty.failures(fault->op) : 0;
    for (std::size_t i = 0; i < fault_op_count; ++i) r.calls[i] = faulty.calls(static_cast<FaultOp>(i));

    // What changed on the host: only the staging directory and what the
    // installer wrote may differ.
    if (r.staging_directory) r.staging_host = drive_c_host(tree, *r.staging_directory);
    Snapshot after = snapshot(tree.root());
    after.merge(snapshot(media.root()));
    const std::string library_host = host_key(tree.medium('C') + "/WINDOWS/SYSTEM/CTL3DV2.DLL");
    const std::string backup_host = host_key(tree.medium('C') + "/WINDOWS/CTL3DV2.OLD");
    r.library = library_state(library_host);
    r.backup = library_state(backup_host);
    auto allowed = [&](const std::string& p) {
        // The library and its backup are checked whole on their own.
        if (p == library_host || p == backup_host) return true;
        return inside(p, r.staging_host) || installer.written.count(p) != 0 ||
               (installer.written.count(host_key(tree.medium('C') + "/APP/NEXT.EXE")) != 0 &&
                p == host_key(tree.medium('C') + "/APP"));
    };
    for (const auto& [path, entry] : before) {
        auto it = after.find(path);
        const bool changed = it == after.end() || !(it->second == entry);
        if (changed && !allowed(path)) r.outside_changes.push_back(path + (it == after.end() ? " (gone)" : " (changed)"));
        if (changed && variant == Variant::temp_directory && inside(path, temp_host(tree)) &&
            path != host_key(temp_host(tree)))
            r.temp_changes.push_back(path);
    }
    if (variant == Variant::temp_directory && after.count(host_key(temp_host(tree))) == 0)
        r.temp_changes.push_back(temp_host(tree) + " (gone)");
    for (const auto& [path, entry] : after) {
        if (before.count(path) == 0 && !allowed(path)) r.outside_changes.push_back(path + " (new)");
    }
    if (!r.staging_host.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(r.staging_host, ec))
            r.staging_after.insert(e.path().filename().string());
    }
    return r;
}

}  // namespace zrk::faults
