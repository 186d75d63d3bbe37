// Map lines as the staging, the cleanup and the media tool read them: which
// kind of line, the disk it names, the name it is staged under, and the four
// names it is looked for under on its disk.
#include "media/map_entry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/media_names.hpp"

namespace zrk {
namespace {

using Kind = ClassifiedLine::Kind;

struct EntryCase {
    const char* label;
    const char* line;
    Kind kind;
    std::optional<std::uint32_t> disk;
    const char* target;  // base.extension of the staged name (Kind::file)
    // Where a file of the map is looked for on drive A, in the order tried.
    const char* stored[4];
};

class ClassifyMapLine : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ClassifyMapLine, GivesKindDiskAndNames) {
    const EntryCase& c = GetParam();
    const ClassifiedLine line = classify_map_line(c.line);
    ASSERT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.disk, c.disk);
    if (c.kind != Kind::file) return;
    EXPECT_EQ(line.target.base + "." + line.target.extension, c.target);

    std::string source_path;
    ASSERT_TRUE(compose_inside("A:\\", "", line.source, source_path));
    const auto names = stored_names(source_path);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(names[i].path, c.stored[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClassifyMapLine,
    ::testing::Values(
        EntryCase{"OwnName", "\"1\" TAVIK.EXE % a b c d 2 x\n", Kind::file, 2, "TAVIK.EXE",
                  {"A:\\TAVIK.EXE", "A:\\1AVIK.EXE", "A:\\_TAVIK.EXE", "A:\\_1AVIK.EXE"}},
        EntryCase{"QuotedTargetPercent", "\"1\" \"TAVIK.EXE\" \"%\" a b c d 7 x\n", Kind::file, 7,
                  "TAVIK.EXE",
                  {"A:\\TAVIK.EXE", "A:\\1AVIK.EXE", "A:\\_TAVIK.EXE", "A:\\_1AVIK.EXE"}},
        EntryCase{"OtherTarget", "file \"1\" SETUPAPP.EXE SETUP.EX_ a b c d 4 x\n", Kind::file, 4,
                  "SETUP.EX_",
                  {"A:\\SETUPAPP.EXE", "A:\\S1TUPAPP.EXE", "A:\\_ETUPAPP.EXE",
                   "A:\\_1TUPAPP.EXE"}},
        EntryCase{"TargetBeginningWithPercent", "\"1\" A.B.C %X a b c d 3 x\n", Kind::file, 3,
                  "A.B.C", {"A:\\A.B.C", "A:\\1.B.C", "A:\\_A.B.C", "A:\\_1.B.C"}},
        // The disk field at the end of the line carries the line feed: no disk.
        EntryCase{"DiskFieldLast", "\"1\" README % a b c d 2\n", Kind::file, std::nullopt,
                  "README.", {"A:\\README", "A:\\1EADME", "A:\\_README", "A:\\_1EADME"}},
        EntryCase{"Subdirectory", "\"1\" SUB\\HELP.TXT HELP.TXT a b c d 1 x\n", Kind::file, 1,
                  "HELP.TXT",
                  {"A:\\SUB\\HELP.TXT", "A:\\SUB\\1ELP.TXT", "A:\\SUB\\_HELP.TXT",
                   "A:\\SUB\\_1ELP.TXT"}},
        EntryCase{"PercentSourceKeepsItsDisk", "\"1\" %WINDIR% % a b c d 5 x\n",
                  Kind::percent_source, 5, nullptr, {}},
        EntryCase{"TheMapItself", "\"1\" ZRKINST.MAP % a b c d 1 x\n", Kind::file_list, 1,
                  nullptr, {}},
        EntryCase{"TheMapInAnyCase", "\"1\" \"zrkInst.Map\" X a b c d 6 x\n", Kind::file_list, 6,
                  nullptr, {}},
        EntryCase{"NoTarget", "\"1\" X.DLL\n", Kind::no_target, std::nullopt, nullptr, {}},
        EntryCase{"MarkerMissing", "file two SETUP.EXE % a b c d 4 x\n", Kind::not_entry,
                  std::nullopt, nullptr, {}},
        EntryCase{"NoSource", "\"1\"\n", Kind::not_entry, std::nullopt, nullptr, {}},
        EntryCase{"Empty", "", Kind::not_entry, std::nullopt, nullptr, {}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zrk
