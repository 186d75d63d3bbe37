// The media's names: disk labels, piece names, and the four names a file of
// the map may lie under, each with the way it lies there.
#include "media/media_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zrk {
namespace {

TEST(DiskLabel, IsTheLabelTextAndTheNumber) {
    EXPECT_EQ(disk_label(label_text, 2), "ZRKINST 2");
    EXPECT_EQ(disk_label("SET", 4294967295u), "SET 4294967295");
}

TEST(PieceName, DigitPositionsAndModes) {
    struct Case {
        const char* path;
        PieceMode mode;
        const char* expected;
    };
    const Case cases[] = {
        {"A:\\ZRKINST.EXE", PieceMode::first, "A:\\1RKINST.EXE"},
        {"A:\\1RKINST.EXE", PieceMode::next, "A:\\2RKINST.EXE"},
        {"A:\\2RKINST.EXE", PieceMode::last, "A:\\0RKINST.EXE"},
        {"1ABC.DAT", PieceMode::first, "2ABC.DAT"},
        {"SETUPAPP.EXE", PieceMode::first, "S1TUPAPP.EXE"},
        {"S1TUPAPP.EXE", PieceMode::next, "S2TUPAPP.EXE"},
        {"_ZRKINST", PieceMode::first, "_1RKINST"},
        {"_ZRKINS", PieceMode::first, "_1RKINS"},
        {"A_BCDEFG", PieceMode::first, "A_1CDEFG"},
        {"SUB\\DIR\\ZRKINST.EXE", PieceMode::first, "SUB\\DIR\\1RKINST.EXE"},
        {"C:\\X\\F", PieceMode::last, "C:\\X\\0"},
        // Nothing at the digit position: left alone.
        {"A:\\.EXE", PieceMode::first, "A:\\.EXE"},
        {"_", PieceMode::first, "_"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        piece_name(path, c.mode);
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

struct StoredCase {
    const char* label;
    const char* plain;
    const char* first_piece;
    const char* compressed;
    const char* compressed_first_piece;
};

class StoredNames : public ::testing::TestWithParam<StoredCase> {};

// The digit first, then the compressed name: _1RKINST.EXE and _1TUPAPP.EXE.
// The compressed name rewrites the last component's name piece, as the copy
// engine does when it opens the file to expand it.
TEST_P(StoredNames, AreTriedPlainPiecesCompressedCompressedPieces) {
    const StoredCase& c = GetParam();
    const auto names = stored_names(c.plain);
    EXPECT_EQ(names[0].how, Stored::plain);
    EXPECT_EQ(names[0].path, c.plain);
    EXPECT_EQ(names[1].how, Stored::plain_pieces);
    EXPECT_EQ(names[1].path, c.first_piece);
    EXPECT_EQ(names[2].how, Stored::compressed);
    EXPECT_EQ(names[2].path, c.compressed);
    EXPECT_EQ(names[3].how, Stored::compressed_pieces);
    EXPECT_EQ(names[3].path, c.compressed_first_piece);
    EXPECT_EQ(stored_path(c.plain, true), c.compressed);
    EXPECT_EQ(stored_path(c.plain, false), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredNames,
    ::testing::Values(
        StoredCase{"Short", "A:\\ZRKINST.EXE", "A:\\1RKINST.EXE", "A:\\_ZRKINST.EXE",
                   "A:\\_1RKINST.EXE"},
        StoredCase{"EightCharacters", "A:\\SETUPAPP.EXE", "A:\\S1TUPAPP.EXE", "A:\\_ETUPAPP.EXE",
                   "A:\\_1TUPAPP.EXE"},
        StoredCase{"DigitOneAlready", "A:\\1ABC.DAT", "A:\\2ABC.DAT", "A:\\_1ABC.DAT",
                   "A:\\_2ABC.DAT"},
        StoredCase{"NoExtension", "A:\\README", "A:\\1EADME", "A:\\_README", "A:\\_1EADME"},
        StoredCase{"InASubdirectory", "A:\\SUB\\HELP.TXT", "A:\\SUB\\1ELP.TXT",
                   "A:\\SUB\\_HELP.TXT", "A:\\SUB\\_1ELP.TXT"},
        StoredCase{"BelowTheProgramsDirectory", "A:\\SETUP\\X.DLL", "A:\\SETUP\\1.DLL",
                   "A:\\SETUP\\_X.DLL", "A:\\SETUP\\_1.DLL"}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zrk
