// The per-file machinery on real files of a drive tree: set-up and its memory
// rules, release at any stage, chunked transfer and its progress, token
// substitution within and across pieces, time stamps, and I/O faults.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "copy/copy_internals.hpp"
#include "copy_world.hpp"
#include "lzw/lzw_encoder.hpp"
#include "lzw/work_memory.hpp"
#include "support/faulty_machine.hpp"

namespace zrk {
namespace {

using copytest::CopyWorld;
using copytest::pattern_bytes;
using copytest::read_host;
using copytest::write_host;
using test::FaultOp;

// Work memory that refuses blocks above a size and keeps count.
class ShortMemory : public WorkMemory {
public:
    explicit ShortMemory(std::size_t largest) : largest_(largest) {}
    // Counts every request, refused ones too, in asked, but only granted blocks in live. A test
    // can therefore tell how many sizes were tried apart from how many blocks are still out.
    void* allocate(std::size_t bytes) override {
        ++asked;
        if (bytes > largest_) return nullptr;
        ++live;
        return ::operator new(bytes);
    }
    // Lowers live without looking at the block, so giving one back twice, or releasing one that
    // was never granted, leaves the count below zero. A later check for exactly 0 thus catches
    // both a leak and a surplus release.
    void release(void* block, std::size_t) override {
        --live;
        ::operator delete(block);
    }
    int asked = 0;
    int live = 0;

private:
    // The limit is inclusive: a request of exactly this many bytes is granted.
    std::size_t largest_;
};

TEST(SetupCopyState, CompressIsRefusedWithNothingAllocated) {
    // The limit lies far above the largest transfer buffer, so the refusal below cannot come from
    // a shortage; asked staying at 0 shows the flag is checked before any allocation.
    ShortMemory memory(1 << 20);
    ScopedWorkMemory use(memory);
    // Declared after the memory and its scope, so it is destroyed before them. Keep this order
    // wherever a state is used with a ShortMemory, since the state may hold blocks that came from
    // it.
    copy_state state;
    EXPECT_EQ(setup_copy_state(state, 0, 1, 0, 0, 0, 0, nullptr), Status::failed);
    EXPECT_EQ(memory.asked, 0);
    release_copy_state(state);
}

TEST(SetupCopyState, ModesFromTheFlags) {
    copy_state state;
    // Append, expand and substitute are all requested at once. The work area then holds a
    // substitution_area and not a decoder state, which is why the record lookups below name that
    // type.
    ASSERT_EQ(setup_copy_state(state, 1, 0, 1, 1, 7, 8, nullptr), Status::ok);
    EXPECT_EQ(state.substitute, 1);
    EXPECT_EQ(state.expand, 0);  // substitution wins
    EXPECT_EQ(state.append, 1);
    EXPECT_EQ(state.work_area.record<substitution_area>()->context1, 7u);
    EXPECT_EQ(state.work_area.record<substitution_area>()->context2, 8u);
    EXPECT_EQ(state.work_area.record<substitution_area>()->pending, 0);

    // The same state is set up again with no release in between, so set-up has to replace the
    // previous mode's work area and flags. With substitution off, the expand flag now takes
    // effect.
    ASSERT_EQ(setup_copy_state(state, 0, 0, 1, 0, 0, 0, nullptr), Status::ok);
    EXPECT_EQ(state.expand, 1);
    EXPECT_FALSE(state.work_area.record<lzw_decoder_state>()->dictionary);
    EXPECT_EQ(state.work_area.record<lzw_decoder_state>()->state, 0);

    // Without a mode flag the state gets a plain transfer buffer, and with ordinary memory the
    // first and largest size is granted.
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    EXPECT_EQ(state.buffer_size, copy_buffer_largest);
}

TEST(SetupCopyState, TransferBufferHalvesDownTo384) {
    // Sizes run 49152, 24576, 12288, 6144, 3072, 1536, 768, 384, and the first one granted is
    // kept. A limit of 49151 misses the top size by one byte and drops to 24576; a limit of 1000
    // refuses everything down to 1536 and gives 768.
    const std::pair<std::size_t, std::uint16_t> cases[] = {
        {49152, 49152}, {49151, 24576}, {12288, 12288}, {1000, 768}, {384, 384}};
    for (auto [largest, expected] : cases) {
        ShortMemory memory(largest);
        ScopedWorkMemory use(memory);
        copy_state state;
        ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok) << largest;
        EXPECT_EQ(state.buffer_size, expected) << largest;
        release_copy_state(state);
        EXPECT_EQ(memory.live, 0);
    }
}

TEST(SetupCopyState, NoMemoryIsFive) {
    for (int mode = 0; mode < 3; ++mode) {
        // Mode 0 is the plain copy, and 383 is one byte short of its smallest buffer. Modes 1
        // (expand) and 2 (substitute) need their own work areas, which a limit of 0 refuses.
        ShortMemory memory(mode == 0 ? 383 : 0);
        ScopedWorkMemory use(memory);
        copy_state state;
        EXPECT_EQ(setup_copy_state(state, 0, 0, mode == 1, mode == 2, 0, 0, nullptr),
                  Status::no_memory)
            << mode;
        release_copy_state(state);  // safe after a failed set-up
        EXPECT_EQ(memory.live, 0);
    }
    // The plain mode tried every size from 49152 down to 384.
    ShortMemory memory(100);
    ScopedWorkMemory use(memory);
    copy_state state;
    EXPECT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::no_memory);
    // Halving 49152 seven times gives 384, so eight sizes are tried, and each is above the limit
    // of 100. Another count means that the starting size, the lowest size or the step has changed.
    EXPECT_EQ(memory.asked, 8);
}

TEST(ReleaseCopyState, SafeAtEveryStage) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", "source");
    // Each stage goes one step further than the last: 0 only sets up, 1 also opens the source, 2
    // also opens the target, 3 also copies the data. Release must cope with whichever parts exist.
    for (int stage = 0; stage < 4; ++stage) {
        ShortMemory memory(1 << 20);
        ScopedWorkMemory use(memory);
        {
            copy_state state;
            ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
            if (stage >= 1) {
                ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
            }
            if (stage >= 2) {
                ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
            }
            if (stage >= 3) {
                ASSERT_EQ(transfer_data(state, copy_no_limit, nullptr, nullptr, nullptr),
                          Status::ok);
            }
            release_copy_state(state);
            EXPECT_FALSE(state.source.is_open());
            EXPECT_FALSE(state.target.is_open());
            release_copy_state(state);  // twice is fine
        }
        // Checked once the state has been destroyed, so it covers both explicit releases and the
        // destructor. A block given back by more than one of them would make the count negative.
        EXPECT_EQ(memory.live, 0) << stage;
    }
    // Stage 3 runs last and never calls close_target, so this also shows that release closes the
    // target with the copied bytes in place.
    EXPECT_EQ(read_host(world.c() / "T.DAT"), "source");
}

struct Progress {
    // One entry per progress call, in call order, so tests can check the size of each step as well
    // as the sum.
    std::vector<std::uint32_t> reports;
    int polls = 0;
    // Returned from every poll. Anything but ok asks the transfer to stop, so it has to be set
    // before the transfer starts.
    Status poll_answer = Status::ok;
    // Static, because the transfer takes plain function pointers plus one untyped context. The
    // same Progress object must be passed as that context for both callbacks.
    static void progress(void* c, std::uint32_t n) { static_cast<Progress*>(c)->reports.push_back(n); }
    static Status poll(void* c) {
        auto* self = static_cast<Progress*>(c);
        ++self->polls;
        return self->poll_answer;
    }
    // Adds in 64 bits, so that the sum of many 32-bit reports cannot wrap.
    std::uint64_t total() const {
        std::uint64_t t = 0;
        for (auto r : reports) t += r;
        return t;
    }
};

// A plain transfer of `data` with a buffer of at most `largest` bytes.
std::string plain_transfer(CopyWorld& world, const std::string& data, std::size_t largest,
                           Progress& progress) {
    write_host(world.c() / "S.DAT", data);
    // This limit picks the chunk size through the halving in set-up: 49152 gives the full buffer,
    // 384 the smallest. Values in between are rounded down to the next size in that series.
    ShortMemory memory(largest);
    ScopedWorkMemory use(memory);
    copy_state state;
    EXPECT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    EXPECT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    EXPECT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    EXPECT_EQ(transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &progress),
              Status::ok);
    // In plain mode the state's own count must agree with the file length, whatever the chunk
    // size.
    EXPECT_EQ(state.reported, data.size());
    EXPECT_TRUE(state.source_ended);
    (void)close_source(state);
    // The target is closed before the host file is read back, so the comparison sees what finally
    // reached the disk and a failing close is noticed.
    EXPECT_EQ(close_target(state, 1), Status::ok);
    return read_host(world.c() / "T.DAT");
}

TEST(TransferData, SmallAndLargeBuffersGiveTheSameFile) {
    CopyWorld world;
    const std::string data = pattern_bytes(100000);
    Progress large, small;
    EXPECT_EQ(plain_transfer(world, data, 49152, large), data);
    EXPECT_EQ(plain_transfer(world, data, 384, small), data);
    // Two full chunks make 98304 bytes and leave 1696. That short third step already shows the end
    // of the source, so no further step follows it.
    EXPECT_EQ(large.reports, (std::vector<std::uint32_t>{49152, 49152, 100000 - 2 * 49152}));
    // 260 full chunks of 384 cover 99840 bytes and the last step carries 160, hence 261 reports.
    // The + 1 stands for this short step.
    EXPECT_EQ(small.reports.size(), 100000 / 384 + 1);
    EXPECT_EQ(small.total(), 100000u);
    // The poll runs once per step, the final short one included.
    EXPECT_EQ(small.polls, static_cast<int>(small.reports.size()));
}

TEST(TransferData, ExactMultipleEndsWithAStepOfZero) {
    CopyWorld world;
    const std::string data = pattern_bytes(2 * 49152);
    Progress progress;
    EXPECT_EQ(plain_transfer(world, data, 49152, progress), data);
    // After two full chunks the copy cannot know that the source is used up. A third step finds no
    // bytes, ends the transfer and is still reported, as 0.
    EXPECT_EQ(progress.reports, (std::vector<std::uint32_t>{49152, 49152, 0}));
}

TEST(TransferData, ByteLimitStopsWithoutEndingTheSource) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", pattern_bytes(1000));
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    // The limit of 300 is far below the buffer size, so a single shortened step does all the work.
    // As the copy stops before it meets the end of the source, source_ended stays false and the
    // remaining 700 bytes are left unread.
    EXPECT_EQ(transfer_data(state, 300, nullptr, nullptr, nullptr), Status::ok);
    EXPECT_FALSE(state.source_ended);
    release_copy_state(state);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), pattern_bytes(1000).substr(0, 300));
}

TEST(TransferData, PollStopsAfterTheFirstStep) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", pattern_bytes(200000));
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    Progress progress;
    // The full 200000 bytes would need five steps. With this answer the first chunk is still
    // reported, then the transfer returns the poll's own status without starting a second one.
    progress.poll_answer = Status::stopped;
    EXPECT_EQ(transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &progress),
              Status::stopped);
    EXPECT_EQ(progress.reports, (std::vector<std::uint32_t>{49152}));
    EXPECT_EQ(progress.polls, 1);
}

TEST(TransferData, ExpandReportsTheDecodersRunningTotal) {
    CopyWorld world;
    const std::string data = pattern_bytes(300000);
    const std::vector<std::uint8_t> packed =
        lzw_compress(std::vector<std::uint8_t>(data.begin(), data.end()));
    write_host(world.c() / "_DATA.BIN", std::string(packed.begin(), packed.end()));
    copy_state state;
    // Append is set together with expand on purpose: the old contents written to the target below
    // must be gone at the end, which shows that expand mode starts the target afresh.
    ASSERT_EQ(setup_copy_state(state, 1, 0, 1, 0, 0, 0, nullptr), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\DATA.BIN"), Status::ok);  // opens _DATA.BIN
    write_host(world.c() / "OUT.BIN", "old contents");
    ASSERT_EQ(open_target(state, "C:\\OUT.BIN"), Status::ok);  // anew, append or not
    Progress progress;
    EXPECT_EQ(transfer_data(state, copy_no_limit, Progress::progress, nullptr, &progress),
              Status::ok);
    // A single report holds the 300000 expanded bytes, neither the size of the packed file nor a
    // series of chunk sizes. Code that adds up reports must keep this difference between the modes
    // in mind.
    EXPECT_EQ(progress.reports, (std::vector<std::uint32_t>{300000}));
    EXPECT_EQ(state.reported, 300000u);
    (void)close_source(state);
    EXPECT_EQ(close_target(state, 1), Status::ok);
    EXPECT_EQ(read_host(world.c() / "OUT.BIN"), data);
}

TEST(OpenSource, MissingIsTwentyTwoInEveryMode) {
    CopyWorld world;
    write_host(world.c() / "PLAIN.DAT", "x");  // no _PLAIN.DAT
    for (int expand = 0; expand < 2; ++expand) {
        copy_state state;
        ASSERT_EQ(setup_copy_state(state, 0, 0, expand, 0, 0, 0, nullptr), Status::ok);
        EXPECT_EQ(open_source(state, "C:\\NONE.DAT"), Status::not_found);
        // Expand mode looks only for the underscored name and does not fall back to the plain
        // file, so the same path opens with expand 0 and is not found with expand 1.
        EXPECT_EQ(open_source(state, "C:\\PLAIN.DAT"), expand ? Status::not_found : Status::ok);
        EXPECT_EQ(open_target(state, "C:\\NO\\DIR\\T.DAT"), Status::cannot_write);
    }
}

// --- substitution ---

struct Expansions {
    std::vector<std::string> tokens;
    // Keys include both percent signs, because that is how the token is handed to the callback.
    std::map<std::string, std::string> values;
    Status answer = Status::ok;
};
// The expand callback has no context pointer, only two numbers, so the running test's expectations
// reach it through this global. substitute_pieces sets it before copying and clears it before
// returning.
Expansions* current_expansions = nullptr;

// Stands in for the real expander. It checks the fixed arguments that each call must carry, notes
// the token before looking at the answer, so that a refused call is recorded too, and then writes
// the replacement. An unlisted token gives "<?>", which would stand out in the output.
Status record_expand(std::uint32_t c1, std::uint32_t c2, const char* token, char* output,
                     std::uint16_t size, std::uint32_t z1, std::uint32_t z2, std::uint32_t z3,
                     const char* e1, const char* e2) {
    EXPECT_EQ(c1, 11u);
    EXPECT_EQ(c2, 22u);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(z1 | z2 | z3, 0u);
    EXPECT_STREQ(e1, "");
    EXPECT_STREQ(e2, "");
    current_expansions->tokens.push_back(token);
    if (current_expansions->answer != Status::ok) return current_expansions->answer;
    auto it = current_expansions->values.find(token);
    // The copy takes no account of size, so replacement texts used with this callback must fit in
    // 1024 bytes with their NUL.
    std::strcpy(output, it != current_expansions->values.end() ? it->second.c_str() : "<?>");
    return Status::ok;
}

struct SubstituteRun {
    std::vector<Status> statuses;  // one per piece
    // Source bytes consumed by each piece, not bytes written.
    std::vector<std::uint32_t> counts;
    std::string output;
    // Read after the last piece that ran; 1 means that an opened token was still waiting for its
    // closing percent sign.
    std::uint16_t pending = 0;
};

// Runs substitute_copy over each piece in turn into one target, as a file in
// pieces is copied.
SubstituteRun substitute_pieces(CopyWorld& world, const std::vector<std::string>& pieces,
                                Expansions& expansions) {
    current_expansions = &expansions;
    SubstituteRun run;
    // One state and one open target serve all pieces. The substitution area inside it carries an
    // unfinished token from one piece to the next, so setting up again within the loop would lose
    // it.
    copy_state state;
    EXPECT_EQ(setup_copy_state(state, 0, 0, 0, 1, 11, 22, record_expand), Status::ok);
    EXPECT_EQ(open_target(state, "C:\\OUT.TXT"), Status::ok);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        write_host(world.c() / "PIECE.TXT", pieces[i]);
        EXPECT_EQ(open_source(state, "C:\\PIECE.TXT"), Status::ok);
        std::uint32_t count = 0;
        // Called directly rather than through transfer_data, so that the status and the byte count
        // of each piece can be seen.
        const Status status = substitute_copy(*state.source.file, *state.target.file,
                                              *state.work_area.record<substitution_area>(), count);
        run.statuses.push_back(status);
        run.counts.push_back(count);
        (void)close_source(state);
        // The failing status is already recorded, so after an error statuses ends with it and
        // later pieces have no entry.
        if (status != Status::ok) break;
    }
    run.pending = state.work_area.record<substitution_area>()->pending;
    (void)close_target(state, 1);
    run.output = read_host(world.c() / "OUT.TXT");
    current_expansions = nullptr;
    return run;
}

TEST(SubstituteCopy, TokensAndLiteralPercentSigns) {
    CopyWorld world;
    struct Case {
        const char* source;
        const char* output;
        std::vector<std::string> tokens;
        std::uint16_t pending;
    };
    // In the third case %NAME% closes first, the next percent sign opens %EMPTY%, which yields
    // nothing, and the last two make one literal sign without asking the expander. An unclosed
    // token is no error here: its text is held back, pending becomes 1 and the status stays ok.
    const Case cases[] = {
        {"a%%b", "a%b", {}, 0},
        {"x%NAME%y", "x[Zarnok]y", {"%NAME%"}, 0},
        {"%NAME%%EMPTY%%%", "[Zarnok]%", {"%NAME%", "%EMPTY%"}, 0},
        {"line\r\n%NAME%\r\n", "line\r\n[Zarnok]\r\n", {"%NAME%"}, 0},
        {"end%NAME", "end", {}, 1},
        {"end%", "end", {}, 1},
        {"", "", {}, 0},
    };
    for (const Case& c : cases) {
        Expansions expansions;
        expansions.values = {{"%NAME%", "[Zarnok]"}, {"%EMPTY%", ""}};
        const SubstituteRun run = substitute_pieces(world, {c.source}, expansions);
        EXPECT_EQ(run.statuses, (std::vector<Status>{Status::ok})) << c.source;
        // The whole source counts as consumed, even when its tail is only held as an unfinished
        // token.
        EXPECT_EQ(run.counts, (std::vector<std::uint32_t>{
                                  static_cast<std::uint32_t>(std::strlen(c.source))}));
        EXPECT_EQ(run.output, c.output) << c.source;
        EXPECT_EQ(expansions.tokens, c.tokens) << c.source;
        EXPECT_EQ(run.pending, c.pending) << c.source;
    }
}

TEST(SubstituteCopy, TokenSplitAtAnyPlaceGivesTheSameResult) {
    CopyWorld world;
    const std::string text = "x%NAME%y%%z%NAME%";
    Expansions whole_expansions;
    whole_expansions.values = {{"%NAME%", "Zarnok"}};
    const SubstituteRun whole = substitute_pieces(world, {text}, whole_expansions);
    ASSERT_EQ(whole.output, "xZarnoky%zZarnok");
    // Both ends are included, so an empty first or second piece is covered too. A cut at 3 splits
    // a name into "x%N" and "AME%...", while a cut at 9 falls between the two signs of %% and must
    // still give one literal percent.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Expansions expansions;
        expansions.values = whole_expansions.values;
        const SubstituteRun run =
            substitute_pieces(world, {text.substr(0, cut), text.substr(cut)}, expansions);
        EXPECT_EQ(run.statuses, (std::vector<Status>{Status::ok, Status::ok})) << cut;
        EXPECT_EQ(run.output, whole.output) << cut;
        // The expander must see complete tokens in the same order, never one half at a time.
        EXPECT_EQ(expansions.tokens, whole_expansions.tokens) << cut;
        EXPECT_EQ(run.pending, 0) << cut;
    }
    // Three pieces with the token running through the middle one.
    Expansions expansions;
    expansions.values = whole_expansions.values;
    // The second piece is "AM", which has no closing sign, so the run ends there and "E%y" is
    // never copied. A token may cross one piece boundary but not a whole piece.
    const SubstituteRun three = substitute_pieces(world, {"x%N", "AM", "E%y"}, expansions);
    EXPECT_EQ(three.statuses[1], Status::cannot_read);  // a continued token must close
}

TEST(SubstituteCopy, ContinuedTokenThatDoesNotCloseIsTwenty) {
    CopyWorld world;
    Expansions expansions;
    const SubstituteRun run = substitute_pieces(world, {"a%NA", "ME"}, expansions);
    EXPECT_EQ(run.statuses, (std::vector<Status>{Status::ok, Status::cannot_read}));
    EXPECT_EQ(run.output, "a");
    // The unfinished name is neither passed to the expander nor written out, so only the text
    // before it reaches the target.
    EXPECT_TRUE(expansions.tokens.empty());
}

TEST(SubstituteCopy, TokenLengthLimit) {
    CopyWorld world;
    // 1024 characters before the closing percent sign, the opening one counted.
    const std::string longest = "%" + std::string(1023, 'T') + "%";
    Expansions ok;
    ok.values = {{longest, "R"}};
    const SubstituteRun fits = substitute_pieces(world, {"<" + longest + ">"}, ok);
    EXPECT_EQ(fits.statuses, (std::vector<Status>{Status::ok}));
    EXPECT_EQ(fits.output, "<R>");
    ASSERT_EQ(ok.tokens.size(), 1u);
    // The opening sign and 1023 letters fill the limit of 1024; the closing sign comes on top,
    // which makes 1025 characters in the callback's string.
    EXPECT_EQ(ok.tokens[0].size(), 1025u);

    Expansions too_long;
    // One letter more puts 1025 characters before the closing sign. The token is refused before
    // the expander is asked, while the "<" ahead of it has already been written.
    const std::string over = "%" + std::string(1024, 'T') + "%";
    const SubstituteRun refused = substitute_pieces(world, {"<" + over + ">"}, too_long);
    EXPECT_EQ(refused.statuses, (std::vector<Status>{Status::failed}));
    EXPECT_TRUE(too_long.tokens.empty());
    EXPECT_EQ(refused.output, "<");

    // The same limit holds for a token continued from the previous piece.
    Expansions split;
    split.values = {{longest, "R"}};
    // The first piece leaves 600 characters pending and the second adds 424 letters and the
    // closing sign. The carried part counts towards the limit, so this token fits exactly.
    const SubstituteRun halves =
        substitute_pieces(world, {longest.substr(0, 600), longest.substr(600)}, split);
    EXPECT_EQ(halves.output, "R");
}

TEST(SubstituteCopy, FailingExpandStopsWithItsStatusAndWritesNothingOfTheToken) {
    CopyWorld world;
    Expansions expansions;
    expansions.answer = Status::key_missing;
    const SubstituteRun run = substitute_pieces(world, {"before%NAME%after"}, expansions);
    EXPECT_EQ(run.statuses, (std::vector<Status>{Status::key_missing}));
    EXPECT_EQ(run.output, "before");
}

Status unterminated_expand(std::uint32_t, std::uint32_t, const char*, char* output,
                           std::uint16_t size, std::uint32_t, std::uint32_t, std::uint32_t,
                           const char*, const char*) {
    std::memset(output, 'R', size);  // no NUL within the buffer
    return Status::ok;
}

TEST(SubstituteCopy, ReplacementIsNeverReadPastItsBuffer) {
    CopyWorld world;
    write_host(world.c() / "S.TXT", "%X%.");
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 1, 0, 0, unterminated_expand), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\S.TXT"), Status::ok);
    ASSERT_EQ(open_target(state, "C:\\T.TXT"), Status::ok);
    EXPECT_EQ(transfer_data(state, copy_no_limit, nullptr, nullptr, nullptr), Status::ok);
    release_copy_state(state);
    // Without a NUL the replacement is cut at the buffer's 1024 bytes, and the copy then goes on
    // with the text behind the token.
    EXPECT_EQ(read_host(world.c() / "T.TXT"), std::string(1024, 'R') + ".");
}

// --- time stamps ---

TEST(StampTarget, TakesTheSourceTimesAndInExpandModeTheCompressedFiles) {
    CopyWorld world;
    write_host(world.c() / "DATA.BIN", "plain");
    write_host(world.c() / "_DATA.BIN", "packed");
    write_host(world.c() / "OUT.BIN", "x");
    platform::Machine& m = world.machine();
    // The two files get different times, so a stamp taken from the wrong one cannot pass the
    // comparisons below.
    platform::FileTimes plain{1000, 0, 500000000, 123456789};
    platform::FileTimes packed{2000, 0, 600000000, 987654321};
    ASSERT_EQ(m.set_file_times("C:\\DATA.BIN", plain), 0);
    ASSERT_EQ(m.set_file_times("C:\\_DATA.BIN", packed), 0);

    for (int expand = 0; expand < 2; ++expand) {
        copy_state state;
        ASSERT_EQ(setup_copy_state(state, 0, 0, expand, 0, 0, 0, nullptr), Status::ok);
        // Both rounds name the same source, and only the expand flag redirects the lookup to
        // _DATA.BIN. No file has been opened through the state: stamping works from the paths
        // alone.
        EXPECT_EQ(stamp_target(state, "C:\\DATA.BIN", "C:\\OUT.BIN"), Status::ok);
        platform::FileTimes got;
        ASSERT_EQ(m.get_file_times("C:\\OUT.BIN", got), 0);
        const platform::FileTimes& want = expand ? packed : plain;
        EXPECT_EQ(got.modify_seconds, want.modify_seconds) << expand;
        EXPECT_EQ(got.modify_nanoseconds, want.modify_nanoseconds) << expand;
        EXPECT_EQ(got.access_seconds, want.access_seconds) << expand;
    }
}

TEST(StampTarget, ErrorsMapByTheirTable) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", "s");
    write_host(world.c() / "T.DAT", "t");
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    EXPECT_EQ(stamp_target(state, "C:\\NONE.DAT", "C:\\T.DAT"), Status::not_found);
    // A missing target gives the same status as a missing source, so the result alone does not
    // tell which one was absent.
    EXPECT_EQ(stamp_target(state, "C:\\S.DAT", "C:\\NONE.DAT"), Status::not_found);

    const std::pair<platform::Errno, Status> cases[] = {
        {EPERM, Status::access_denied}, {ENOENT, Status::not_found},
        {ENOTDIR, Status::not_found},   {EIO, Status::cannot_write},
        {EACCES, Status::cannot_write}, {EROFS, Status::cannot_write},
        {EEXIST, Status::failed},       {ENOSPC, Status::failed}};
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    for (auto [error, status] : cases) {
        // Faults and counts are cleared for every case, so that the 2 given below counts from the
        // start of this stamp_target call.
        faulty.clear_all();
        faulty.reset_counts();
        faulty.fail_once(FaultOp::times, error, 2);  // the setting of the target's times
        EXPECT_EQ(stamp_target(state, "C:\\S.DAT", "C:\\T.DAT"), status) << error;
    }
}

// --- faults in the chunk copy ---

TEST(CopyChunk, ReadAndWriteFaults) {
    CopyWorld world;
    write_host(world.c() / "S.DAT", pattern_bytes(5000));
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    // Reads and writes on a host without the kernel transfer (refused), and
    // the transfer itself, whose every errno is the target's write error.
    const std::pair<FaultOp, Status> cases[] = {{FaultOp::read, Status::cannot_read},
                                                {FaultOp::write, Status::cannot_write},
                                                {FaultOp::transfer, Status::cannot_write}};
    for (auto [op, expected] : cases) {
        SCOPED_TRACE(test::fault_op_name(op));
        faulty.clear_all();
        faulty.reset_counts();
        // With the kernel transfer refused from the first call, the copy falls back to reading and
        // writing through its buffer. Otherwise the injected read or write fault might never be
        // reached.
        if (op != FaultOp::transfer) faulty.fail_from(FaultOp::transfer, ENOSYS);
        // A full disk stays full: the transfer fails in the far step and
        // again when the chunk loop takes over.
        if (op == FaultOp::transfer) {
            faulty.fail_from(op, ENOSPC);
        } else {
            // One fault is enough, as a failed read or write ends the copy with its own status
            // instead of being tried again.
            faulty.fail_once(op, op == FaultOp::read ? EIO : ENOSPC);
        }
        copy_state state;
        ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
        ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
        ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
        EXPECT_EQ(transfer_data(state, copy_no_limit, nullptr, nullptr, nullptr), expected);
    }
    // A close that cannot get the last bytes out.
    faulty.clear_all();
    faulty.reset_counts();
    faulty.fail_once(FaultOp::close, EIO);
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    // Only the target is opened, so the single close fault cannot be used up by a source.
    ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    EXPECT_EQ(close_target(state, 1), Status::cannot_write);
}

TEST(SubstituteCopy, WriteAndReadFaults) {
    CopyWorld world;
    // The text holds a literal percent sign but no token, so the null expand callback given to
    // set-up is not called.
    write_host(world.c() / "S.TXT", "a%%b" + std::string(10000, 'c'));
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    const std::pair<FaultOp, Status> cases[] = {{FaultOp::read, Status::cannot_read},
                                                {FaultOp::write, Status::cannot_write}};
    for (auto [op, expected] : cases) {
        faulty.clear_all();
        faulty.reset_counts();
        // The kernel transfer needs no refusal here, unlike in the chunk test: substitution has to
        // look at the text, so it reads and writes for itself.
        faulty.fail_from(op, op == FaultOp::read ? EIO : ENOSPC);
        copy_state state;
        ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 1, 0, 0, nullptr), Status::ok);
        ASSERT_EQ(open_source(state, "C:\\S.TXT"), Status::ok);
        ASSERT_EQ(open_target(state, "C:\\T.TXT"), Status::ok);
        EXPECT_EQ(transfer_data(state, copy_no_limit, nullptr, nullptr, nullptr), expected);
    }
}

TEST(MakeWritable, ClearsReadOnlyAndIgnoresMissingFiles) {
    CopyWorld world;
    write_host(world.c() / "RO.DAT", "old");
    ASSERT_EQ(world.machine().set_read_only("C:\\RO.DAT", true), 0);
    // Used without any set-up: make_writable needs no buffer and no mode.
    copy_state state;
    EXPECT_EQ(make_writable(state, "", "C:\\RO.DAT"), Status::ok);
    // A missing target counts as success, so the call can be made before a first copy as well as
    // before an overwrite.
    EXPECT_EQ(make_writable(state, "", "C:\\MISSING.DAT"), Status::ok);
    platform::FileAttributes attributes;
    ASSERT_EQ(world.machine().get_attributes("C:\\RO.DAT", attributes), 0);
    EXPECT_FALSE(attributes.read_only);
}

}  // namespace
}  // namespace zrk
