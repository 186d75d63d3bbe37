// Whole copy requests on a drive tree whose drive A is a changer of labelled
// disks: files whole and in pieces, plain and compressed, the prompts they
// cause, local copies, progress, poll, substitution, time stamps, faults, and
// writing pieces onto labelled disks.
#include <gtest/gtest.h>

#include <chrono>

#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "copy_world.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media/media_names.hpp"
#include "support/faulty_machine.hpp"

namespace zrk {
namespace {

using copytest::CopyWorld;
using copytest::fs::path;
using copytest::pattern_bytes;
using copytest::PromptLog;
using copytest::read_host;
using copytest::write_host;
using copytest::WorldOptions;
using test::FaultOp;

// The whole text is encoded as one stream, so a caller that wants compressed pieces cuts the
// result. Each piece is then a slice of that stream and cannot be expanded without the pieces
// before it.
std::string compress(const std::string& data) {
    const std::vector<std::uint8_t> packed =
        lzw_compress(std::vector<std::uint8_t>(data.begin(), data.end()));
    return std::string(packed.begin(), packed.end());
}

// Cuts bytes at the given offsets.
std::vector<std::string> cut(const std::string& bytes, const std::vector<std::size_t>& offsets) {
    // Offsets are absolute and must ascend within the data; n offsets give n + 1 parts. For
    // example "abcdef" cut at {1, 4} gives "a", "bcd" and "ef", and no offsets give the data back
    // as one part.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        parts.push_back(bytes.substr(from, at - from));
        from = at;
    }
    parts.push_back(bytes.substr(from));
    return parts;
}

// An age well in the past lets a test tell a stamped target from one merely written: a fresh file
// has a time close to now, so equal times can only come from the copy setting them.
void set_mtime(const path& file, int seconds_ago) {
    copytest::fs::last_write_time(
        file, copytest::fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

// The request keeps only a pointer to the log, which must outlive the copy. Prompt and context
// belong together, because the callback casts the context back to a PromptLog; a test that
// replaces one must replace the other. Flags such as compressed, append and split keep their
// defaults.
CopyRequest media_request(const std::string& source, const std::string& target,
                          std::uint32_t disk, PromptLog& log) {
    CopyRequest r;
    r.source_path = source;
    r.target_path = target;
    r.disk_number = disk;
    r.label_text = "ZRKINST";
    r.product_name = "Zarnok Installer";
    r.prompt = PromptLog::callback;
    r.context = &log;
    return r;
}

// With neither disk number nor prompt set, this is a local copy. A copy that made the target
// before finding the source would leave an empty OUT.DAT behind.
TEST(CopyFile, LocalCopyOfAMissingSourceCreatesNoTarget) {
    CopyWorld world;
    CopyRequest r;
    r.source_path = "C:\\NONE.DAT";
    r.target_path = "C:\\OUT.DAT";
    EXPECT_EQ(copy_file(r), Status::not_found);
    EXPECT_FALSE(copytest::fs::exists(world.c() / "OUT.DAT"));
}

// When the whole name is not there, the copy tries the name of a first piece, and the request
// keeps that last attempt: the Z of ZRKINST.EXE has become a 1. Disk 1 is already in the drive, so
// the failure must come without a prompt.
TEST(CopyFile, MediaFileFoundNeitherWholeNorAsFirstPiece) {
    CopyWorld world;
    PromptLog log;
    CopyRequest r = media_request("ZRKINST.EXE", "C:\\ZRKINST.EXE", 1, log);
    EXPECT_EQ(copy_file(r), Status::not_found);
    EXPECT_EQ(r.source_path, "1RKINST.EXE");
    EXPECT_FALSE(copytest::fs::exists(world.c() / "ZRKINST.EXE"));
    EXPECT_TRUE(log.calls.empty());
}

// A case in pieces needs one more name than it has cuts, and piece i goes onto disk 2 + i. With no
// piece names the cuts stay empty too.
struct MediaCase {
    const char* name;        // on the media, whole
    std::vector<const char*> piece_names;  // first, middle..., last; empty: whole
    bool compressed;
    std::vector<std::size_t> cuts;  // where the stored bytes are cut into pieces
};

// The file lies on disks 2, 3, 4 with disk 1 in the drive at the start.
TEST(CopyFile, WholeAndInPiecesPlainAndCompressed) {
    // 150000 bytes need more than one step of 49152: three full ones and 2544 bytes over. The loop
    // over chunks is thus exercised as well as the change of pieces.
    const std::string data = pattern_bytes(150000, 7);
    // Stored names keep to eight letters before the dot. ZRKINST has seven, so the underscore goes
    // in front; SETUPAPP has eight, so the underscore takes the place of the S, and in pieces "_1"
    // takes the place of "SE". The cuts after 1, 3, 4 or 5 bytes leave tiny first pieces, and {4,
    // 5} a middle piece of a single byte, so the expander has to carry its state over a disk
    // change at awkward places.
    const MediaCase cases[] = {
        {"ZRKINST.EXE", {}, false, {}},
        {"ZRKINST.EXE", {"1RKINST.EXE", "0RKINST.EXE"}, false, {70001}},
        {"ZRKINST.EXE", {"1RKINST.EXE", "2RKINST.EXE", "0RKINST.EXE"}, false, {1, 100000}},
        {"_ZRKINST.EXE", {}, true, {}},
        {"ZRKINST.EXE", {"_1RKINST.EXE", "_0RKINST.EXE"}, true, {3}},
        {"ZRKINST.EXE", {"_1RKINST.EXE", "_0RKINST.EXE"}, true, {5001}},
        {"ZRKINST.EXE", {"_1RKINST.EXE", "_2RKINST.EXE", "_0RKINST.EXE"}, true, {4, 5}},
        {"ZRKINST.EXE", {"_1RKINST.EXE", "_2RKINST.EXE", "_0RKINST.EXE"}, true, {777, 40000}},
        {"SETUPAPP.EXE", {"_1TUPAPP.EXE", "_0TUPAPP.EXE"}, true, {999}},
        {"_ETUPAPP.EXE", {}, true, {}},
    };
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.compressed ? " compressed" : " plain") + " in " +
                     std::to_string(c.piece_names.size()) + " pieces");
        // Each case gets a world of its own, so no target, inserted disk or media root from the
        // case before can make it pass.
        WorldOptions options;
        options.disks = 4;
        CopyWorld world(options);
        const std::string stored = c.compressed ? compress(data) : data;
        // The stored name may have lost its first letter to the underscore, so the target's name
        // is chosen by the letters that remain.
        const bool setup = std::string(c.name).find("SETUP") != std::string::npos ||
                           std::string(c.name).find("ETUP") != std::string::npos;
        const std::string target_name = setup ? "SETUPAPP.EXE" : "ZRKINST.EXE";
        if (c.piece_names.empty()) {
            write_host(world.disk(2) / c.name, stored);
        } else {
            // The names and the cuts of a case are written separately in the table; this check
            // stops a mismatch before piece_names is read past its end.
            const std::vector<std::string> parts = cut(stored, c.cuts);
            ASSERT_EQ(parts.size(), c.piece_names.size());
            for (std::size_t i = 0; i < parts.size(); ++i)
                write_host(world.disk(2 + static_cast<int>(i)) / c.piece_names[i], parts[i]);
        }
        PromptLog log;
        // A rooted source path: its drive and directories give way to the media root.
        CopyRequest r = media_request("A:\\DISK1\\" + target_name, "C:\\" + target_name, 2, log);
        r.compressed = c.compressed ? 1 : 0;
        ASSERT_EQ(copy_file(r), Status::ok);
        EXPECT_EQ(read_host(world.c() / target_name), data);

        // Disk 1 is in the drive, so even the first piece needs a prompt. A whole file expects
        // {2}, three pieces expect {2, 3, 4}, and each retry is 0 because the right disk comes at
        // the first asking.
        std::vector<std::uint32_t> disks;
        for (std::size_t i = 0; i < std::max<std::size_t>(1, c.piece_names.size()); ++i)
            disks.push_back(2 + static_cast<std::uint32_t>(i));
        EXPECT_EQ(log.disks(), disks);
        EXPECT_EQ(log.retries(), std::vector<std::uint16_t>(disks.size(), 0));
        // The source path names the last piece read.
        if (!c.piece_names.empty()) {
            // The expected name is built from the target's name whether or not the case is
            // compressed: the request shows 0RKINST.EXE even where _0RKINST.EXE was read. Its
            // drive and directory also stay as the caller gave them, although the file was found
            // in the media root.
            std::string last = target_name;
            piece_name(last, PieceMode::last);
            EXPECT_EQ(r.source_path, "A:\\DISK1\\" + last);
        } else {
            EXPECT_EQ(r.source_path, "A:\\DISK1\\" + target_name);
        }
    }
}

// Unlike a rooted source, whose directories are dropped, a relative one keeps its SUB directory
// below the media root. The wanted disk is already in the drive, hence no prompt.
TEST(CopyFile, RelativeSourceIsLookedForBelowTheMediaRoot) {
    CopyWorld world;
    write_host(world.disk(1) / "SUB" / "F.DAT", "below");
    PromptLog log;
    CopyRequest r = media_request("SUB\\F.DAT", "C:\\F.DAT", 1, log);
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "F.DAT"), "below");
    EXPECT_TRUE(log.calls.empty());
}

// Disk 3 is wanted while disk 1 is in the drive, so the first prompt has retry 0. The disk
// labelled "OTHER 1" does not match, and the same number is asked for again with retry 1.
TEST(CopyFile, WrongDiskIsAskedForAgainWithRetryOne) {
    WorldOptions options;
    options.labels = {"ZRKINST 1", "OTHER 1", "ZRKINST 3"};
    CopyWorld world(options);
    write_host(world.disk(3) / "F.DAT", "three");
    PromptLog log;
    CopyRequest r = media_request("F.DAT", "C:\\F.DAT", 3, log);
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(log.disks(), (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(log.retries(), (std::vector<std::uint16_t>{0, 1}));
}

// F.DAT is on none of the disks, yet the result is stopped and not not_found: the answer to the
// prompt ends the copy before the source is looked for or the target created.
TEST(CopyFile, StopFromThePromptEndsWithEightAndNoTarget) {
    CopyWorld world;
    PromptLog log;
    log.stop_after = 1;
    CopyRequest r = media_request("F.DAT", "C:\\F.DAT", 3, log);
    EXPECT_EQ(copy_file(r), Status::stopped);
    EXPECT_FALSE(copytest::fs::exists(world.c() / "F.DAT"));
}

// The new contents are shorter than the old, so a copy that overwrote without truncating would
// leave "new contents" and fail here.
TEST(CopyFile, ReadOnlyTargetIsOverwrittenAndAppendAddsToTheEnd) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", "new");
    write_host(world.c() / "T.DAT", "old contents");
    ASSERT_EQ(world.machine().set_read_only("C:\\T.DAT", true), 0);
    CopyRequest r;
    r.source_path = "C:\\S.DAT";
    r.target_path = "C:\\T.DAT";
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), "new");

    // The same request is used again, so the second copy adds to what the first one wrote.
    r.append = 1;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), "newnew");
    // A missing target is created by an appending copy.
    r.target_path = "C:\\FRESH.DAT";
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "FRESH.DAT"), "new");
}

// If the flag were honoured the target would read "old expanded". Expansion starts a new target
// instead and the old contents are lost.
TEST(CopyFile, ExpandingIgnoresTheAppendFlag) {
    CopyWorld world;
    write_host(world.disk(1) / "_F.DAT", compress("expanded"));
    write_host(world.c() / "F.DAT", "old ");
    PromptLog log;
    CopyRequest r = media_request("F.DAT", "C:\\F.DAT", 1, log);
    r.compressed = 1;
    r.append = 1;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "F.DAT"), "expanded");
}

// Collects what the progress callback is told, call by call, so that tests can check the single
// steps as well as the sum. The context passed with the callback must be a Reports.
struct Reports {
    std::vector<std::uint32_t> values;
    static void progress(void* c, std::uint32_t n) { static_cast<Reports*>(c)->values.push_back(n); }
    std::uint64_t total() const {
        std::uint64_t t = 0;
        for (auto v : values) t += v;
        return t;
    }
};

TEST(CopyFile, ProgressAddsUpToWholeAllocationUnits) {
    CopyWorld world;  // drive C: 2048-byte units
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> reports;
    };
    // Bytes are reported per chunk of at most 49152, then once more for the rest of the last
    // 2048-byte unit. 50000 bytes give 49152 and 848, then 1200 to reach 51200, which is 25 units.
    // A chunk that is exactly full does not show that the file has ended, so 49152 bytes bring an
    // empty step before the rounding of 0, while 2048 bytes do not.
    const Case cases[] = {
        {1, {1, 2047}},
        {0, {0, 0}},
        {2048, {2048, 0}},
        {49152, {49152, 0, 0}},
        {50000, {49152, 848, 1200}},
    };
    for (const Case& c : cases) {
        write_host(world.c() / "S.DAT", pattern_bytes(c.size));
        Reports reports;
        CopyRequest r;
        r.source_path = "C:\\S.DAT";
        r.target_path = "C:\\T.DAT";
        r.progress = Reports::progress;
        r.context = &reports;
        ASSERT_EQ(copy_file(r), Status::ok);
        EXPECT_EQ(reports.values, c.reports) << c.size;
    }
}

// One context for both the prompt and the progress callback.
struct PromptAndReports {
    // A request has a single context pointer for its callbacks, so both receivers sit in one
    // object and each static function passes its own member on.
    PromptLog log;
    Reports reports;
    static void prompt(void* c, std::string& root, const char* product, std::uint32_t disk,
                       const char* platform_name, std::uint16_t& stop, std::uint16_t retry) {
        PromptLog::callback(&static_cast<PromptAndReports*>(c)->log, root, product, disk,
                            platform_name, stop, retry);
    }
    static void progress(void* c, std::uint32_t n) {
        Reports::progress(&static_cast<PromptAndReports*>(c)->reports, n);
    }
};

// Progress of an expansion counts expanded bytes, not those read from the disks. The target of
// 100001 bytes fills 49 units of 2048, or 100352 bytes, so the last report is 351. How the first
// two split depends on what the first 1000 compressed bytes expand to; only their sum is fixed.
TEST(CopyFile, ProgressOfAnExpansionInPieces) {
    CopyWorld world;
    const std::string data = pattern_bytes(100001, 3);
    const std::vector<std::string> parts = cut(compress(data), {1000});
    write_host(world.disk(1) / "_1ATA.BIN", parts[0]);
    write_host(world.disk(2) / "_0ATA.BIN", parts[1]);
    PromptAndReports both;
    CopyRequest r = media_request("DATA.BIN", "C:\\DATA.BIN", 1, both.log);
    r.compressed = 1;
    // Context and both callbacks are switched together, because media_request has set them up for
    // a bare PromptLog.
    r.context = &both;
    r.prompt = PromptAndReports::prompt;
    r.progress = PromptAndReports::progress;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "DATA.BIN"), data);
    EXPECT_EQ(both.log.disks(), (std::vector<std::uint32_t>{2}));
    const std::vector<std::uint32_t>& v = both.reports.values;
    ASSERT_EQ(v.size(), 3u);  // one per piece, then the rounding
    EXPECT_EQ(v[0] + v[1], 100001u);
    EXPECT_EQ(both.reports.total(), 49u * 2048u);
}

// The poll comes after a chunk has been written: one call, and exactly one chunk of 49152 bytes in
// the target. Its status is returned unchanged, and the partial file keeps its own time instead of
// taking the source's, so it does not look complete.
TEST(CopyFile, PollStopsTheCopyAndThePartialTargetStays) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", pattern_bytes(200000));
    set_mtime(world.c() / "S.DAT", 100000);
    CopyRequest r;
    r.source_path = "C:\\S.DAT";
    r.target_path = "C:\\T.DAT";
    int polls = 0;
    r.context = &polls;
    r.poll = [](void* c) {
        ++*static_cast<int*>(c);
        return Status::key_missing;
    };
    EXPECT_EQ(copy_file(r), Status::key_missing);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(copytest::fs::file_size(world.c() / "T.DAT"), 49152u);
    EXPECT_NE(copytest::fs::last_write_time(world.c() / "T.DAT"),
              copytest::fs::last_write_time(world.c() / "S.DAT"));
}

// The token arrives with its percent signs, and the result shows it in angle brackets, so a test
// sees exactly what was passed. The caller's output buffer must hold 1024 bytes, the terminating
// zero included. A status other than ok is expected to end the copy and become its result.
Status name_expand(std::uint32_t, std::uint32_t, const char* token, char* output, std::uint16_t,
                   std::uint32_t, std::uint32_t, std::uint32_t, const char*, const char*) {
    if (std::string(token) == "%FAIL%") return Status::key_missing;
    std::snprintf(output, 1024, "<%s>", token);
    return Status::ok;
}

TEST(CopyFile, SubstitutionAcrossPieces) {
    struct Case {
        std::vector<std::string> pieces;  // on disks 1, 2, ...; one: whole
        Status status;
        const char* output;  // when ok
    };
    // A percent sign at the end of a piece is undecided until the next piece is read: followed by
    // "NAME%" it opens a token, followed by "%" it is a doubled sign and gives one "%". A token
    // may run over one change of piece, as in "x%NA" and "ME%y", but not over two. One still open
    // at the end of the file is a read error.
    const Case cases[] = {
        {{"a%%b x%NAME%y"}, Status::ok, "a%b x<%NAME%>y"},
        {{"x%NA", "ME%y"}, Status::ok, "x<%NAME%>y"},
        {{"x%", "NAME%y"}, Status::ok, "x<%NAME%>y"},
        {{"x%", "%y"}, Status::ok, "x%y"},
        {{"x%NA", "M", "E%y"}, Status::cannot_read, nullptr},  // a continued token must close
        {{"ends in %NAME"}, Status::cannot_read, nullptr},
        {{"a", "b%NAME"}, Status::cannot_read, nullptr},
        {{"keep%FAIL%"}, Status::key_missing, nullptr},
    };
    for (const Case& c : cases) {
        CopyWorld world;
        // The first piece is numbered 1, the middle ones from 2 upwards and the last one 0. Three
        // pieces give 1, 2, 0; with two the loop adds nothing.
        std::vector<std::string> names;
        if (c.pieces.size() == 1) {
            names = {"TEXT.INI"};
        } else {
            names.push_back("1EXT.INI");
            for (std::size_t i = 2; i < c.pieces.size(); ++i)
                names.push_back(std::to_string(i) + "EXT.INI");
            names.push_back("0EXT.INI");
        }
        // The pieces are stored as plain text under names without an underscore, so a copy that
        // followed the compressed flag would not find them.
        for (std::size_t i = 0; i < c.pieces.size(); ++i)
            write_host(world.disk(1 + static_cast<int>(i)) / names[i], c.pieces[i]);
        PromptLog log;
        CopyRequest r = media_request("TEXT.INI", "C:\\TEXT.INI", 1, log);
        r.substitute = 1;
        r.compressed = 1;  // substitution takes precedence
        r.expand = name_expand;
        EXPECT_EQ(copy_file(r), c.status) << c.pieces[0];
        if (c.output != nullptr) {
            EXPECT_EQ(read_host(world.c() / "TEXT.INI"), c.output);
        }
    }
}

// The two pieces get different ages, so the test can tell whose time the target took: it must be
// that of the piece read last, 90000 seconds back.
TEST(CopyFile, TargetTakesTheTimeOfTheLastPieceOrOfTheCompressedFile) {
    CopyWorld world;
    write_host(world.disk(1) / "1ATA.BIN", "one");
    write_host(world.disk(2) / "0ATA.BIN", "two");
    set_mtime(world.disk(1) / "1ATA.BIN", 50000);
    set_mtime(world.disk(2) / "0ATA.BIN", 90000);
    PromptLog log;
    CopyRequest r = media_request("DATA.BIN", "C:\\DATA.BIN", 1, log);
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(copytest::fs::last_write_time(world.c() / "DATA.BIN"),
              copytest::fs::last_write_time(world.disk(2) / "0ATA.BIN"));

    // Expanded: the compressed file's time, not that of a plain file of the same name.
    media_root() = "A:\\";
    // The decoy differs in both contents and age, so opening or stamping from the plain name would
    // show in one of the two checks below.
    write_host(world.disk(2) / "PACK.BIN", "decoy");
    write_host(world.disk(2) / "_PACK.BIN", compress("packed"));
    set_mtime(world.disk(2) / "PACK.BIN", 10);
    set_mtime(world.disk(2) / "_PACK.BIN", 70000);
    CopyRequest p = media_request("PACK.BIN", "C:\\PACK.BIN", 2, log);
    p.compressed = 1;
    ASSERT_EQ(copy_file(p), Status::ok);
    EXPECT_EQ(read_host(world.c() / "PACK.BIN"), "packed");
    EXPECT_EQ(copytest::fs::last_write_time(world.c() / "PACK.BIN"),
              copytest::fs::last_write_time(world.disk(2) / "_PACK.BIN"));
}

// --- faults through the seam ---

TEST(CopyFile, FaultsEndTheCopyWithTheirStatus) {
    // The nth call of the operation fails with the given error, and only that one. The last field
    // tells whether a target remains: a copy that fails midway leaves its partial file in place.
    struct Case {
        const char* what;
        bool compressed;
        FaultOp op;
        platform::Errno error;
        std::size_t nth;
        Status status;
        bool target_left;
    };
    // The number picks the file where both are touched: the second open is the target's, after the
    // source's, so refusing it leaves no target at all. The second write or read fails once a
    // first chunk has gone through. A failing close counts as a failed write, since data may be
    // reported lost only then.
    const Case cases[] = {
        {"full disk while writing", false, FaultOp::write, ENOSPC, 2, Status::cannot_write, true},
        {"full disk while expanding", true, FaultOp::write, ENOSPC, 1, Status::cannot_write, true},
        {"read error", false, FaultOp::read, EIO, 2, Status::cannot_read, true},
        // The first, far step hands a failure to the chunk loop, whose own
        // kernel step then fails.
        {"full disk in a kernel chunk step", false, FaultOp::transfer, ENOSPC, 2, Status::cannot_write,
         true},
        {"target cannot be created", false, FaultOp::open, EACCES, 2, Status::cannot_write, false},
        {"last bytes not written at close", false, FaultOp::close, EIO, 2, Status::cannot_write,
         true},
        {"time stamp refused", false, FaultOp::times, EPERM, 2, Status::access_denied, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyWorld world;
        const std::string data = pattern_bytes(150000);
        write_host(world.disk(1) / (c.compressed ? "_BIG.DAT" : "BIG.DAT"),
                   c.compressed ? compress(data) : data);
        set_mtime(world.disk(1) / (c.compressed ? "_BIG.DAT" : "BIG.DAT"), 100000);
        // The faulty machine wraps the world's own and is installed for this scope. Declared in
        // this order, the former machine is put back before the wrapper goes away, and the wrapper
        // goes before the world it refers to.
        test::FaultyMachine faulty(world.machine());
        platform::ScopedMachine use(faulty);
        // Reads and writes as on a host without the kernel transfer, unless
        // the transfer is what fails.
        if (c.op != FaultOp::transfer) faulty.fail_from(FaultOp::transfer, ENOSYS);
        // This comes on top of the lasting ENOSYS set above: that one moves the copy onto plain
        // reads and writes, so the call counted here is really made.
        faulty.fail_once(c.op, c.error, c.nth);
        PromptLog log;
        CopyRequest r = media_request("BIG.DAT", "C:\\BIG.DAT", 1, log);
        r.compressed = c.compressed;
        EXPECT_EQ(copy_file(r), c.status);
        EXPECT_EQ(copytest::fs::exists(world.c() / "BIG.DAT"), c.target_left);
        if (c.target_left) {
            // Never stamped as if it were complete.
            EXPECT_NE(copytest::fs::last_write_time(world.c() / "BIG.DAT"),
                      copytest::fs::last_write_time(world.disk(1) /
                                                    (c.compressed ? "_BIG.DAT" : "BIG.DAT")));
        }
    }
}

// --- split_copy ---

// A prompt for writing disks: a disk that already carries a label is full,
// so the next one goes in; a fresh disk stays and gets labelled.
struct SplitPrompt {
    std::vector<std::uint32_t> disks;
    static void callback(void* c, std::string&, const char*, std::uint32_t disk,
                         const char*, std::uint16_t& stop, std::uint16_t) {
        static_cast<SplitPrompt*>(c)->disks.push_back(disk);
        std::string label;
        // With three blank disks, the first prompt finds no label and leaves disk 1 in, which the
        // copy then labels. The second prompt finds that label and puts in disk 2, and so on, so
        // each piece gets a disk of its own.
        if (platform::machine().find_volume_label(0, label) == 0)
            (void)platform::dos::media_changer(platform::machine())->insert_next_medium(0);
        stop = 0;
    }
};

// The target is a bare name, from which the name of each piece is made, and disk numbers count up
// from 1. The request points at the prompt object, which must live until the copy is done.
CopyRequest split_request(std::uint32_t pieces, SplitPrompt& prompt) {
    CopyRequest r;
    r.source_path = "C:\\BIG.DAT";
    r.target_path = "ZRKINST.EXE";
    r.split = 1;
    r.disk_number = 1;
    r.piece_count = pieces;
    r.label_text = "ZRKINST";
    r.product_name = "Zarnok Installer";
    r.prompt = SplitPrompt::callback;
    r.context = &prompt;
    return r;
}

// The disks start without labels, so even disk 1 is prompted for. Each disk then gets the label
// text with its own number, which a later copy needs to recognise it.
TEST(SplitCopy, WritesPiecesOntoLabelledDisks) {
    WorldOptions options;
    options.labels = {"", "", ""};
    CopyWorld world(options);
    const std::string data = pattern_bytes(5000);
    write_host(world.c() / "BIG.DAT", data);
    set_mtime(world.c() / "BIG.DAT", 80000);
    SplitPrompt prompt;
    CopyRequest r = split_request(3, prompt);
    // The table sets the size of each piece: 2000, 2500 and 500 bytes make up the 5000 of the
    // file, so the last piece starts at offset 4500. The request holds only a pointer to the
    // array.
    const std::uint32_t sizes[] = {2000, 2500, 500};
    r.piece_sizes = sizes;
    r.piece_sizes_count = 3;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.disk(1) / "1RKINST.EXE"), data.substr(0, 2000));
    EXPECT_EQ(read_host(world.disk(2) / "2RKINST.EXE"), data.substr(2000, 2500));
    EXPECT_EQ(read_host(world.disk(3) / "0RKINST.EXE"), data.substr(4500));
    EXPECT_EQ(read_host(world.disk(1) / ".windows-label"), "ZRKINST 1\n");
    EXPECT_EQ(read_host(world.disk(2) / ".windows-label"), "ZRKINST 2\n");
    EXPECT_EQ(read_host(world.disk(3) / ".windows-label"), "ZRKINST 3\n");
    EXPECT_EQ(prompt.disks, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(r.target_path, "0RKINST.EXE");
    EXPECT_EQ(copytest::fs::last_write_time(world.disk(2) / "2RKINST.EXE"),
              copytest::fs::last_write_time(world.c() / "BIG.DAT"));

    // And the pieces come back together as one file.
    media_root() = "A:\\";
    PromptLog log;
    CopyRequest back = media_request("ZRKINST.EXE", "C:\\BACK.EXE", 1, log);
    ASSERT_EQ(copy_file(back), Status::ok);
    EXPECT_EQ(read_host(world.c() / "BACK.EXE"), data);
}

// Without a size table a piece takes the free space less the reserve: 3072 - 1072 = 2000 bytes on
// the first disk. The second takes the 1500 that are left.
TEST(SplitCopy, FreeSpaceLessTheReserveSizesEachPiece) {
    WorldOptions options;
    options.labels = {"", ""};
    options.disks = 2;
    options.a_free = 3072;
    CopyWorld world(options);
    const std::string data = pattern_bytes(3500);
    write_host(world.c() / "BIG.DAT", data);
    SplitPrompt prompt;
    CopyRequest r = split_request(2, prompt);
    r.reserve = 1072;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.disk(1) / "1RKINST.EXE"), data.substr(0, 2000));
    EXPECT_EQ(read_host(world.disk(2) / "0RKINST.EXE"), data.substr(2000));
}

// The reserve exceeds the 1536 free bytes, and an unsigned difference would wrap to a huge size.
// Taken as zero, it gives an empty first piece, and bytes left over after the last piece make the
// result cannot_write although no write has failed.
TEST(SplitCopy, PiecesTooSmallForTheFileAreNoSuccess) {
    WorldOptions options;
    options.labels = {"", ""};
    options.disks = 2;
    options.a_free = 1536;
    CopyWorld world(options);
    write_host(world.c() / "BIG.DAT", pattern_bytes(4000));
    SplitPrompt prompt;
    CopyRequest r = split_request(2, prompt);
    r.reserve = 2000;  // more than the disk has: no room at all, not 4 GB
    EXPECT_EQ(copy_file(r), Status::cannot_write);
    EXPECT_EQ(copytest::fs::file_size(world.disk(1) / "1RKINST.EXE"), 0u);
}

// With one piece and no disk number the target's name is used as it stands, without a piece number
// or a prompt. A normal copy of 70000 bytes would add a report of 1680 to fill the 35th unit; a
// split one stops at the bytes copied.
TEST(SplitCopy, OnePieceWithoutDisks) {
    CopyWorld world;
    write_host(world.c() / "BIG.DAT", pattern_bytes(70000));
    CopyRequest r;
    r.source_path = "C:\\BIG.DAT";
    r.target_path = "C:\\COPY.DAT";
    r.split = 1;
    r.piece_count = 1;
    Reports reports;
    r.progress = Reports::progress;
    r.context = &reports;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "COPY.DAT"), pattern_bytes(70000));
    EXPECT_EQ(reports.values, (std::vector<std::uint32_t>{49152, 70000 - 49152}));  // no rounding
}

// The faulty machine is given no fault here and serves only to count opens. Requests that cannot
// be carried out are refused before a file is opened or a disk asked for, so a refusal leaves
// nothing half done.
TEST(SplitCopy, RefusalsOpenNothing) {
    CopyWorld world;
    write_host(world.c() / "BIG.DAT", pattern_bytes(100));
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    const std::uint32_t sizes[] = {50};
    struct Case {
        const char* what;
        std::uint16_t compressed;
        std::uint32_t disk;
        std::uint32_t pieces;
        const std::uint32_t* sizes;
        std::size_t sizes_count;
    };
    // Compression cannot be joined with splitting, a size table needs an entry for each piece
    // (here one for two), and several pieces need a disk number to start from.
    const Case cases[] = {
        {"compression", 1, 1, 2, nullptr, 0},
        {"size table too short", 0, 1, 2, sizes, 1},
        {"several pieces without disks", 0, 0, 2, nullptr, 0},
    };
    for (const Case& c : cases) {
        // The counts run on from case to case otherwise, and an open in one would be blamed on the
        // next.
        faulty.reset_counts();
        SplitPrompt prompt;
        CopyRequest r = split_request(c.pieces, prompt);
        r.compressed = c.compressed;
        r.disk_number = c.disk;
        r.piece_sizes = c.sizes;
        r.piece_sizes_count = c.sizes_count;
        EXPECT_EQ(copy_file(r), Status::failed) << c.what;
        EXPECT_EQ(faulty.calls(FaultOp::open), 0u) << c.what;
        EXPECT_TRUE(prompt.disks.empty()) << c.what;
    }
}

// A missing source gives a split the same status as it gives a plain copy, even with a correctly
// labelled disk 1 in the drive.
TEST(SplitCopy, MissingSourceIsTwentyTwo) {
    WorldOptions options;
    options.labels = {"ZRKINST 1"};
    options.disks = 1;
    CopyWorld world(options);
    SplitPrompt prompt;
    CopyRequest r = split_request(1, prompt);
    r.source_path = "C:\\NONE.DAT";
    EXPECT_EQ(copy_file(r), Status::not_found);
}

}  // namespace
}  // namespace zrk
