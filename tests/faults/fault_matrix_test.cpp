// The staged road under faults: the whole program runs once per fault, where
// the Nth call of one machine operation fails with EIO, ENOSPC, EACCES or
// EROFS, for every N the fault-free run reaches. Each run must end, say 0 to
// the shell, take the outcome the failure rules give for that call, touch
// nothing outside the staging directory, keep the user's TMP files, and never
// start the installer over a file that was not copied whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <tuple>

#include "faults/staged_run.hpp"

namespace zrk::test {
// Parameter names for the test list: "read", "label", ...
inline void PrintTo(FaultOp op, std::ostream* out) { *out << fault_op_name(op); }
}  // namespace zrk::test

namespace zrk::faults {

inline void PrintTo(Variant v, std::ostream* out) { *out << variant_name(v); }

namespace {

constexpr Errno fault_errnos[] = {EIO, ENOSPC, EACCES, EROFS};

constexpr FaultOp matrix_ops[] = {
    FaultOp::read,   FaultOp::write,          FaultOp::open,
    FaultOp::close,  FaultOp::rename,         FaultOp::make_directory,
    FaultOp::remove_directory, FaultOp::delete_file, FaultOp::attributes,
    FaultOp::label,
};

enum class Outcome {
    completed,                   // staged, installer ran, cleanup, follow-up started
    completed_without_follow_up, // the same, but boot.zrk named nothing readable
    direct_launch,               // windows.stp unreadable: TAVIK.EXE from the media
    stopped_before_launch,       // a non-zero status, no installer started
    stopped_after_launch,        // the installer ran; a later step failed
    no_volume,                   // status 27 after the no-volume message
};

const char* outcome_name(Outcome o) {
    switch (o) {
        case Outcome::completed: return "completed";
        case Outcome::completed_without_follow_up: return "completed without follow-up";
        case Outcome::direct_launch: return "direct launch";
        case Outcome::stopped_before_launch: return "stopped before the launch";
        case Outcome::stopped_after_launch: return "stopped after the launch";
        case Outcome::no_volume: return "no volume";
    }
    return "?";
}

const char* errno_name(Errno e) {
    switch (e) {
        case EIO: return "EIO";
        case ENOSPC: return "ENOSPC";
        case EACCES: return "EACCES";
        case EROFS: return "EROFS";
    }
    return "errno";
}

struct Expectation {
    Outcome outcome;
    std::optional<Status> status;        // the driver's status, where the rules fix it
    std::optional<std::string> staging;  // the staging directory, when it must be this one
    std::set<std::string> leftovers;     // names (upper case) the cleanup may leave behind
};

bool ends_with_nocase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && same_text_nocase(text.substr(text.size() - tail.size()), tail);
}

bool on_media(const Call& c) { return c.path.size() >= 2 && (c.path[0] == 'A' || c.path[0] == 'a'); }

std::string upper(std::string s) {
    upcase_text(s);
    return s;
}

// path_exists: ENOENT and ENOTDIR say "not there"; EACCES is 27, the rest 29.
Status path_exists_status(Errno e) { return e == EACCES ? Status::access_denied : Status::failed; }
// delete_file: EIO, EACCES, EROFS are 21; an errno its table lacks is 29.
Status delete_status(Errno e) { return e == ENOSPC ? Status::failed : Status::cannot_write; }

Expectation stop_before(Status s) { return {Outcome::stopped_before_launch, s, std::nullopt, {}}; }
Expectation stop_after(Status s) { return {Outcome::stopped_after_launch, s, std::nullopt, {}}; }

// What the failure rules give when the Nth call of an operation in the
// fault-free run `base` fails with `error`.
Expectation expected(const RunRecord& base, FaultOp op, std::size_t nth, Errno error) {
    const auto& calls = base.trace[static_cast<std::size_t>(op)];
    const Call& call = calls[nth - 1];
    const Call* next = nth < calls.size() ? &calls[nth] : nullptr;
    const std::string& step = call.step;
    const std::string& m = call.method;
    const bool open = m.rfind("open", 0) == 0;
    const bool walk_dir = same_text_nocase(call.path, "C:\\T_E_M_P");
    const bool probe = same_text_nocase(call.path, "C:\\TEMP\\T_E_M_P");
    const std::string normal = base.staging_directory.value_or("");
    const Expectation completed{Outcome::completed, Status::ok, normal, {}};
    const Expectation in_walk_directory{Outcome::completed, Status::ok, "C:\\T_E_M_P", {}};

    // The window's own reads (the splash picture) fail silently.
    if (step == "window") return completed;

    // windows.stp: one that is there and will not open (20) says nothing
    // either way and starts nothing (only its absence means a direct
    // launch); any other failure leaves the value empty, which stages.
    if (step == "read_setup_value bootstrap") return open ? stop_before(Status::cannot_read) : completed;

    // windows.prd: unopenable is 22; a read error leaves the requirement at 0.
    if (step == "read_product_size") return open ? stop_before(Status::not_found) : completed;

    if (step == "select_staging_directory") {
        // A failed TMP candidate sends the choice to the walk; a failure in
        // the walk skips drive C, the only one, and no volume is left.
        if (m == "get_attributes" && same_text_nocase(call.path, "C:\\TEMP")) return in_walk_directory;
        if (m == "check_access") return completed;  // make_directory decides
        // EACCES is how DOS answers for a directory that is there.
        if (m == "make_directory" && probe) return error == EACCES ? completed : in_walk_directory;
        // The same answer for C:\T_E_M_P would let the walk choose a
        // directory that was never made, but its lock file cannot be made
        // there: the drive is skipped like for any other failure.
        if (m == "make_directory" && walk_dir)
            return Expectation{Outcome::no_volume, Status::access_denied, std::nullopt, {}};
        // The probe is taken away without looking at the result.
        if ((m == "get_attributes" || m == "remove_directory") && probe)
            return {Outcome::completed, Status::ok, normal, {"T_E_M_P"}};
        if (m == "get_attributes" && walk_dir)
            return {Outcome::no_volume, Status::access_denied, std::nullopt, {}};
        // The lock file of a candidate: one that cannot be made or locked
        // fails the candidate as a failed probe does.
        if (m == "open:append" && ends_with_nocase(call.path, "\\ZRKBOOT.LCK"))
            return same_text_nocase(call.path, "C:\\TEMP\\ZRKBOOT.LCK")
                       ? in_walk_directory
                       : Expectation{Outcome::no_volume, Status::access_denied, std::nullopt, {}};
    }

    if (step == "stage_installer") {
        if (m == "read_volume_label") {
            // A label that cannot be read is no disk in the drive. Where the
            // wrong disk was in anyway, the prompt turns the changer as
            // before. Where the right one was in, the changer offers each
            // medium once, finds none of them taken, and the prompt stops (8).
            const bool passed = base.prompt_events.count(call.seq + 1) == 0;
            return passed ? stop_before(Status::stopped) : completed;
        }
        if (m == "set_read_only") return completed;  // make_writable ignores it
        // path_exists while the source is looked for.
        if (m == "get_attributes") return stop_before(path_exists_status(error));
        if (open) {
            // A failed open of a name that is not there anyway changes nothing.
            if (call.result != 0) return completed;
            if (m == "open:write") return stop_before(Status::cannot_write);
            // A source that will not open (also after the first-piece
            // name was tried), or BOOT.MAP, is 22.
            return stop_before(Status::not_found);
        }
        if (m == "read" || m == "read_line") return stop_before(Status::cannot_read);
        if (m == "write") return stop_before(Status::cannot_write);
        // Every errno of a kernel transfer (ENOSYS aside), in a far step as in
        // the chunk loop, is the target's write error: no byte is offered twice.
        if (m == "transfer") return stop_before(Status::cannot_write);
        // A source closed after its last byte was read has given everything;
        // a target that does not close may not hold its last bytes.
        if (m == "close") return on_media(call) ? completed : stop_before(Status::cannot_write);
    }

    // The CTL3DV2 update before each start fails silently.
    if (step == "launch_program staged" || step == "launch_program direct") return completed;

    // boot.zrk: testing for it must succeed; a file that cannot be read names
    // no follow-up; deleting it must succeed.
    if (step == "path_exists") return stop_after(path_exists_status(error));
    if (step == "read_setup_value BOOT")
        return m == "close" ? completed
                            : Expectation{Outcome::completed_without_follow_up, Status::ok, normal, {}};
    if (step == "delete_file") return m == "delete_file" ? stop_after(delete_status(error)) : completed;

    if (step == "cleanup_staging") {
        if (open) return stop_after(Status::not_found);
        if (m == "read_line") return stop_after(Status::cannot_read);
        if (m == "close") return completed;
        // The list, the product file and the lock file go last, silently.
        const bool list_or_product = ends_with_nocase(call.path, "\\zrkinst.map") ||
                                     ends_with_nocase(call.path, "\\windows.prd") ||
                                     ends_with_nocase(call.path, "\\ZRKBOOT.LCK");
        const std::string name = upper(call.path.substr(call.path.rfind('\\') + 1));
        if (m == "get_attributes") {
            // path_exists of a listed file (delete_file looks at the same
            // path right after) ends the cleanup; delete_file's own look at
            // the read-only attribute is only a hint.
            const bool path_exists_call = next != nullptr && next->method == "get_attributes" &&
                                          next->path == call.path && next->step == step;
            return path_exists_call && !list_or_product ? stop_after(path_exists_status(error)) : completed;
        }
        // The list and the product file go last, without looking at the result.
        if (m == "delete_file")
            return list_or_product ? Expectation{Outcome::completed, Status::ok, normal, {name}}
                                   : stop_after(delete_status(error));
        if (m == "remove_directory") return {Outcome::completed, Status::ok, normal, {"."}};
    }

    ADD_FAILURE() << "no rule for " << call.method << " " << call.path << " in " << step;
    return completed;
}

Outcome observed(const RunRecord& r) {
    if (r.direct_launch && r.status == Status::ok && !r.installer_started) return Outcome::direct_launch;
    if (r.status == Status::ok && r.installer_started)
        return r.follow_up_started ? Outcome::completed : Outcome::completed_without_follow_up;
    if (r.status == Status::access_denied && !r.installer_started && !r.boxes.empty() &&
        std::strstr(r.boxes.back().text.c_str(), "There are no volumes available") != nullptr)
        return Outcome::no_volume;
    if (r.status != Status::ok && !r.installer_started) return Outcome::stopped_before_launch;
    if (r.status != Status::ok && r.installer_started && !r.follow_up_started)
        return Outcome::stopped_after_launch;
    return Outcome::completed;  // a mix no rule gives: caught by the checks below
}

bool known_status(Status s) {
    switch (s) {
        case Status::ok: case Status::no_memory: case Status::key_missing:
        case Status::field_too_long: case Status::stopped: case Status::cannot_read:
        case Status::cannot_write: case Status::not_found: case Status::no_file_name:
        case Status::invalid_drive: case Status::access_denied: case Status::failed:
            return true;
    }
    return false;
}

std::set<std::string> user_temp_files(Variant v) {
    if (v == Variant::temp_directory) return {"KEEP", "NOTES.TXT", "USER.DOC"};
    return {};
}

// The checks every run must pass; `call` is the call that was failed.
void check_run(const RunRecord& r, const RunRecord& baseline, const Fault& f, Variant variant) {
    const Call& call = baseline.trace[static_cast<std::size_t>(f.op)][f.nth - 1];
    std::ostringstream where;
    where << variant_name(variant) << ": " << test::fault_op_name(f.op) << " call " << f.nth
          << " fails with " << errno_name(f.error) << " (" << call.method << " " << call.path
          << " in " << call.step << ")";
    SCOPED_TRACE(where.str());

    // The run reached the call and failed it, and up to there went as without faults.
    ASSERT_EQ(r.injected, 1u);
    ASSERT_GE(r.trace[static_cast<std::size_t>(f.op)].size(), f.nth);
    const Call& seen = r.trace[static_cast<std::size_t>(f.op)][f.nth - 1];
    ASSERT_EQ(seen.path, call.path);
    ASSERT_EQ(seen.method, call.method);

    // It ended (no prompt loop, no end of the program), and the program says 0.
    EXPECT_TRUE(r.bootstrap_ran);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.runaway_prompts);
    EXPECT_FALSE(r.program_ended);
    EXPECT_TRUE(known_status(r.status)) << "status " << status_number(r.status);

    // A failure is never reported as success.
    for (const std::string& m : r.mismatches) ADD_FAILURE() << "the installer was started over: " << m;
    for (const std::string& p : r.outside_changes) ADD_FAILURE() << "outside the staging directory: " << p;
    for (const std::string& p : r.temp_changes) ADD_FAILURE() << "the user's TMP lost or changed: " << p;

    const Expectation want = expected(baseline, f.op, f.nth, f.error);
    const Outcome got = observed(r);
    // ZRK_FAULT_REPORT=1 prints one line per run, for the figures of RELIABILITY.md.
    if (std::getenv("ZRK_FAULT_REPORT") != nullptr) {
        std::printf("run\t%s\t%s\t%s\t%zu\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", variant_name(variant),
                    test::fault_op_name(f.op), errno_name(f.error), f.nth, call.method.c_str(),
                    call.path.c_str(), call.step.c_str(), outcome_name(got), status_name(r.status),
                    r.library.c_str(), r.backup.c_str());
    }
    EXPECT_EQ(outcome_name(got), std::string(outcome_name(want.outcome)))
        << "status " << status_name(r.status) << ", " << r.launches.size() << " starts";
    if (want.status) {
        EXPECT_EQ(status_name(r.status), std::string(status_name(*want.status)));
    }
    if (want.staging) {
        EXPECT_EQ(r.staging_directory.value_or("(none)"), *want.staging);
    }

    // The system's CTL3DV2 is always whole: the old one, or the new one with
    // the old one kept as CTL3DV2.OLD. Only a fault inside the update may
    // leave the old one alone, or the new one without its backup.
    EXPECT_TRUE(r.library == "old" || r.library == "new") << "CTL3DV2.DLL: " << r.library;
    EXPECT_TRUE(r.backup == "missing" || r.backup == "old") << "CTL3DV2.OLD: " << r.backup;
    const bool in_update = call.step == "launch_program staged" && want.outcome == Outcome::completed;
    const bool updated = want.outcome != Outcome::stopped_before_launch && want.outcome != Outcome::no_volume;
    if (!in_update) {
        EXPECT_EQ(r.library, updated ? "new" : "old");
        EXPECT_EQ(r.backup, updated ? "old" : "missing");
    }

    switch (want.outcome) {
        case Outcome::completed:
        case Outcome::completed_without_follow_up: {
            EXPECT_EQ(r.status, Status::ok);
            // Emptied of what the staging put there.
            const bool made = r.staging_directory && same_text_nocase(*r.staging_directory, "C:\\T_E_M_P");
            std::set<std::string> allowed = user_temp_files(variant);
            if (made && r.staging_directory != baseline.staging_directory) allowed.clear();
            for (const std::string& name : r.staging_after) {
                if (allowed.count(name) == 0 && want.leftovers.count(upper(name)) == 0)
                    ADD_FAILURE() << "left in the staging directory: " << name;
            }
            if (made && want.leftovers.empty()) {
                EXPECT_FALSE(fs::exists(r.staging_host)) << "the made directory stays";
            }
            break;
        }
        case Outcome::direct_launch:
            EXPECT_EQ(r.launches.size(), 1u);
            EXPECT_FALSE(r.staging_directory.has_value());
            break;
        case Outcome::stopped_before_launch:
        case Outcome::stopped_after_launch:
        case Outcome::no_volume:
            EXPECT_NE(r.status, Status::ok);
            EXPECT_FALSE(r.follow_up_started);
            break;
    }
}

// The fault-free run of a variant, run once per test program.
const RunRecord& baseline(Variant v, CopyPath path = CopyPath::read_write) {
    static std::map<std::pair<Variant, CopyPath>, RunRecord> runs;
    auto it = runs.find({v, path});
    if (it == runs.end()) it = runs.emplace(std::pair{v, path}, run_staged(v, std::nullopt, nullptr, path)).first;
    return it->second;
}

TEST(FaultFreeRun, StagesRunsAndCleansUp) {
    for (Variant v : {Variant::temp_directory, Variant::drive_walk}) {
        SCOPED_TRACE(variant_name(v));
        const RunRecord& r = baseline(v);
        EXPECT_EQ(r.status, Status::ok);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.installer_started);
        EXPECT_TRUE(r.follow_up_started);
        EXPECT_TRUE(r.mismatches.empty());
        EXPECT_TRUE(r.outside_changes.empty());
        EXPECT_TRUE(r.temp_changes.empty());
        EXPECT_EQ(r.staging_after, user_temp_files(v));
        EXPECT_EQ(r.library, "new");
        EXPECT_EQ(r.backup, "old");
        EXPECT_EQ(r.staging_directory.value_or(""),
                  v == Variant::temp_directory ? "C:\\TEMP" : "C:\\T_E_M_P");
        // The disks come in the order the map asks for them: 1, 2, 3, then 2 again.
        EXPECT_GE(r.prompts, 3u);
    }
}

// Production's road: the plain copies move their bytes in the kernel through
// the seam (so the matrix below can fail those calls), with the same result.
TEST(FaultFreeRun, PlainCopiesGoThroughTheKernel) {
    for (Variant v : {Variant::temp_directory, Variant::drive_walk}) {
        SCOPED_TRACE(variant_name(v));
        const RunRecord& r = baseline(v, CopyPath::kernel);
        EXPECT_EQ(r.status, Status::ok);
        EXPECT_TRUE(r.installer_started);
        EXPECT_TRUE(r.follow_up_started);
        EXPECT_TRUE(r.mismatches.empty());
        EXPECT_TRUE(r.outside_changes.empty());
        EXPECT_EQ(r.library, "new");
        EXPECT_EQ(r.staging_after, baseline(v).staging_after);
        const auto moved = [](const RunRecord& run, const std::string& step) {
            std::size_t n = 0;
            for (const Call& c : run.trace[static_cast<std::size_t>(FaultOp::transfer)])
                if (c.result == 0 && c.step == step) ++n;
            return n;
        };
        EXPECT_GT(moved(r, "stage_installer"), 0u);
        EXPECT_GT(moved(r, "launch_program staged"), 0u);  // the CTL3DV2 update
        // Fewer reads: the kernel moved what they would have carried.
        EXPECT_LT(r.calls[static_cast<std::size_t>(FaultOp::read)],
                  baseline(v).calls[static_cast<std::size_t>(FaultOp::read)]);
        EXPECT_EQ(moved(baseline(v), "stage_installer"), 0u);
    }
}

// The harness sees what it is there to see: each of these is done behind
// the bootstrap's back while the installer starts, and must be reported.
TEST(Harness, CatchesWhatTheMatrixLooksFor) {
    const auto rewrite_same_size = [](const std::string& path) {
        const fs::file_time_type written = fs::last_write_time(path);
        std::string bytes = read_host(path);
        bytes[0] = static_cast<char>(bytes[0] ^ 1);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        fs::last_write_time(path, written);
    };
    struct Case {
        const char* what;
        InstallerStandIn::Tamper tamper;
        std::function<bool(const RunRecord&)> reported;
    } cases[] = {
        {"a staged file cut short",
         [](test::DriveTree&, const std::string& dir) { fs::resize_file(dir + "/HELP.TXT", 100); },
         [](const RunRecord& r) { return !r.mismatches.empty(); }},
        {"a file outside changed in place, size and time kept",
         [&](test::DriveTree& t, const std::string&) { rewrite_same_size(t.medium('C') + "/AUTOEXEC.BAT"); },
         [](const RunRecord& r) { return !r.outside_changes.empty(); }},
        {"a file outside made read-only, nothing else changed",
         [](test::DriveTree& t, const std::string&) {
             fs::permissions(t.medium('C') + "/WINDOWS/WIN.INI",
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         [](const RunRecord& r) { return !r.outside_changes.empty(); }},
        {"a media file touched",
         [](test::DriveTree&, const std::string&) {
             const std::string file = shared_media().disk_directory(1) + "/README.TXT";
             fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
         },
         [](const RunRecord& r) { return !r.outside_changes.empty(); }},
        {"a file of the user's TMP gone",
         [](test::DriveTree& t, const std::string&) { fs::remove(t.medium('C') + "/TEMP/USER.DOC"); },
         [](const RunRecord& r) { return !r.temp_changes.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunRecord r = run_staged(Variant::temp_directory, std::nullopt, c.tamper);
        EXPECT_TRUE(c.reported(r));
    }
}

using MatrixParam = std::tuple<Variant, FaultOp>;

// Fails each call of `op` in turn (those `wanted` picks) with each errno.
void every_call_fails_in_turn(Variant variant, FaultOp op, CopyPath path,
                              const std::function<bool(const Call&)>& wanted = nullptr) {
    const RunRecord& base = baseline(variant, path);
    ASSERT_EQ(base.status, Status::ok);
    const std::size_t reached = base.calls[static_cast<std::size_t>(op)];
    if (reached == 0) GTEST_SKIP() << "the staged road makes no " << test::fault_op_name(op) << " call";
    for (Errno error : fault_errnos) {
        for (std::size_t n = 1; n <= reached; ++n) {
            if (wanted && !wanted(base.trace[static_cast<std::size_t>(op)][n - 1])) continue;
            const Fault f{op, error, n};
            const RunRecord r = run_staged(variant, f, nullptr, path);
            check_run(r, base, f, variant);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Every operation, on a host whose files offer no kernel transfer.
class FaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(FaultMatrix, EveryCallFailsInTurn) {
    const auto [variant, op] = GetParam();
    every_call_fails_in_turn(variant, op, CopyPath::read_write);
}

// The calls that move the bytes of a plain copy, on the kernel road that
// production takes; the other operations are the same calls on both roads.
class KernelCopyMatrix : public ::testing::TestWithParam<MatrixParam> {};

constexpr FaultOp kernel_matrix_ops[] = {FaultOp::transfer, FaultOp::read, FaultOp::write};

TEST_P(KernelCopyMatrix, EveryCallFailsInTurn) {
    const auto [variant, op] = GetParam();
    if (op != FaultOp::read) return every_call_fails_in_turn(variant, op, CopyPath::kernel);
    // Of the reads, those of the files the kernel moves (they confirm the
    // end); every other read is the same call on both roads, failed above.
    std::set<std::string> moved_files;
    for (const Call& c : baseline(variant, CopyPath::kernel).trace[static_cast<std::size_t>(FaultOp::transfer)])
        moved_files.insert(c.path);
    every_call_fails_in_turn(variant, op, CopyPath::kernel,
                             [&](const Call& c) { return moved_files.count(c.path) != 0; });
}

// Faults that stay: the disk fills up, the medium goes bad, the directory
// turns read-only, from the Nth call of the operation on. Whatever comes of
// it must still end, be told by a status, keep the user's files and the
// system's library whole, and never start the installer over a short copy.
struct Lasting {
    FaultOp op;
    Errno error;
};

class LastingFault : public ::testing::TestWithParam<Lasting> {};

TEST_P(LastingFault, FromEveryCallOn) {
    const Lasting c = GetParam();
    const RunRecord& base = baseline(Variant::temp_directory);
    const std::size_t reached = base.calls[static_cast<std::size_t>(c.op)];
    ASSERT_GT(reached, 0u);
    for (std::size_t n = 1; n <= reached; ++n) {
        const Call& call = base.trace[static_cast<std::size_t>(c.op)][n - 1];
        SCOPED_TRACE(std::string(test::fault_op_name(c.op)) + " calls from " + std::to_string(n) +
                     " on fail with " + errno_name(c.error) + " (first: " + call.method + " " +
                     call.path + " in " + call.step + ")");
        const RunRecord r = run_staged(Variant::temp_directory, Fault{c.op, c.error, n, true});
        if (std::getenv("ZRK_FAULT_REPORT") != nullptr) {
            std::printf("lasting\t%s\t%s\t%zu\t%s\t%s\t%s\t%s\t%zu\n", test::fault_op_name(c.op),
                        errno_name(c.error), n, call.step.c_str(), outcome_name(observed(r)),
                        status_name(r.status), r.library.c_str(), r.injected);
        }
        ASSERT_GE(r.injected, 1u);
        EXPECT_TRUE(r.bootstrap_ran);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_FALSE(r.runaway_prompts);
        EXPECT_FALSE(r.program_ended);
        EXPECT_TRUE(known_status(r.status)) << "status " << status_number(r.status);
        for (const std::string& m : r.mismatches) ADD_FAILURE() << "the installer was started over: " << m;
        for (const std::string& p : r.outside_changes) ADD_FAILURE() << "outside the staging directory: " << p;
        for (const std::string& p : r.temp_changes) ADD_FAILURE() << "the user's TMP lost or changed: " << p;
        EXPECT_TRUE(r.library == "old" || r.library == "new") << "CTL3DV2.DLL: " << r.library;
        EXPECT_TRUE(r.backup == "missing" || r.backup == "old") << "CTL3DV2.OLD: " << r.backup;
        // The first failure of the staging itself is never passed over.
        const Expectation first = expected(base, c.op, n, c.error);
        if (call.step == "stage_installer" && first.outcome == Outcome::stopped_before_launch) {
            EXPECT_FALSE(r.installer_started);
            EXPECT_NE(r.status, Status::ok);
        }
        if (r.status == Status::ok && !r.direct_launch) {
            EXPECT_TRUE(r.installer_started);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

void PrintTo(const Lasting& c, std::ostream* out) {
    *out << test::fault_op_name(c.op) << " " << errno_name(c.error);
}

INSTANTIATE_TEST_SUITE_P(
    StagedRoad, LastingFault,
    ::testing::Values(Lasting{FaultOp::write, ENOSPC}, Lasting{FaultOp::read, EIO},
                      Lasting{FaultOp::open, EACCES}, Lasting{FaultOp::close, EIO},
                      Lasting{FaultOp::delete_file, EROFS}, Lasting{FaultOp::attributes, EIO},
                      Lasting{FaultOp::label, EIO}),
    [](const ::testing::TestParamInfo<Lasting>& info) {
        return std::string(test::fault_op_name(info.param.op)) + "_" + errno_name(info.param.error);
    });

std::string param_name(const ::testing::TestParamInfo<MatrixParam>& info) {
    return std::string(variant_name(std::get<0>(info.param))) + "_" +
           test::fault_op_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(StagedRoad, FaultMatrix,
                         ::testing::Combine(::testing::Values(Variant::temp_directory, Variant::drive_walk),
                                            ::testing::ValuesIn(matrix_ops)),
                         param_name);

INSTANTIATE_TEST_SUITE_P(StagedRoad, KernelCopyMatrix,
                         ::testing::Combine(::testing::Values(Variant::temp_directory, Variant::drive_walk),
                                            ::testing::ValuesIn(kernel_matrix_ops)),
                         param_name);

}  // namespace
}  // namespace zrk::faults
