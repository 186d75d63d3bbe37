// The setup-file reader on real files of a temporary drive tree: the line
// format under every separator pattern, field limits, what the buffer
// holds after each status, and the dispatch to the initialization files.
#include "system/setup_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/machine_doubles.hpp"
#include "system/text.hpp"

namespace zrk {
namespace {

using test::DriveTree;
using test::FaultMachine;

constexpr const char* stp = "C:\\windows.stp";

class SetupFileTest : public ::testing::Test {
protected:
    DriveTree tree;
    void SetUp() override { test::build_three_drives(tree); }

    // Reads `key` from a fresh windows.stp holding `content`.
    Status read(const std::string& content, const char* key, const char* pattern,
                std::vector<char>& buffer) {
        tree.write_file("C:\\windows.stp", content);
        return read_setup_value(key, stp, pattern, buffer.data(),
                                static_cast<std::uint16_t>(buffer.size()));
    }
};

std::vector<char> untouched_buffer(std::size_t size) {
    std::vector<char> b(size, '#');
    std::strcpy(b.data(), "untouched");
    return b;
}

struct LineCase {
    const char* content;
    const char* key;
    const char* pattern;
    Status status;
    const char* buffer;
};

TEST_F(SetupFileTest, LineFormat) {
    const LineCase cases[] = {
        // " = ": blanks anywhere in key and value dropped
        {"bootstrap=FALSE;\n", "bootstrap", " = ", Status::ok, "FALSE;"},
        {"  BOOTSTRAP = FALSE ;\n", "bootstrap", " = ", Status::ok, "FALSE;"},
        {"\tbootstrap\t=\tFALSE;\n", "bootstrap", " = ", Status::ok, "FALSE;"},
        {"bootstrap = FALSE;", "bootstrap", " = ", Status::ok, "FALSE;"},  // no final LF
        {"bootstrap = FALSE;\r\n", "bootstrap", " = ", Status::ok, "FALSE;"},
        {"boot strap = T R U E\n", "bootstrap", " = ", Status::ok, "TRUE"},
        {"bootstrap = 1\n", "boot strap", " = ", Status::ok, "1"},  // the key loses blanks too
        {"bootstrap = A\rB\n", "bootstrap", " = ", Status::ok, "AB"},
        {"BootStrap = x\n", "bootSTRAP", " = ", Status::ok, "x"},
        {"bootstrap = ONE\nbootstrap = TWO\n", "bootstrap", " = ", Status::ok, "ONE"},
        {"other = 1\nbootstrap = 2\n", "bootstrap", " = ", Status::ok, "2"},
        {"bootstrap = a=b\n", "bootstrap", " = ", Status::ok, "a=b"},
        {"bootstrap =\n", "bootstrap", " = ", Status::ok, ""},
        {"bootstrap\n", "bootstrap", " = ", Status::ok, ""},  // key alone, then LF
        {"bootstrapper = 1\nbootstrap = 2\n", "bootstrap", " = ", Status::ok, "2"},
        {"; bootstrap = 1\nbootstrap = 2\n", "bootstrap", " = ", Status::ok, "2"},

        // "=": everything tight, value blanks kept
        {"BOOT = X\n", "BOOT", "=", Status::key_missing, ""},
        {"BOOT = X", "BOOT", "=", Status::key_missing, "BOOT "},
        {"BOOT=  X\n", "BOOT", "=", Status::ok, "  X"},
        {"=bootstrap=TRUE\n", "bootstrap", "=", Status::ok, "TRUE"},
        {"==bootstrap=TRUE\n", "bootstrap", "=", Status::ok, "TRUE"},
        {"BOOT=C:\\TEMP\\NEXT.EXE\r\n", "BOOT", "=", Status::ok, "C:\\TEMP\\NEXT.EXE"},
        {"BOOT=A\rB\n", "BOOT", "=", Status::ok, "A\rB"},
        {"BOOT=X", nullptr, nullptr, Status::ok, "X"},  // marker: key BOOT, default pattern "="

        // the other patterns
        {"boot strap\n", "boot strap", "", Status::ok, ""},  // whole line is the key
        {"bootstrap=1", "bootstrap", "", Status::key_missing, "bootstrap=1"},
        {"BOOT=C:\\MY DIR\\X.EXE\n", "BOOT", "= ", Status::ok, "C:\\MYDIR\\X.EXE"},
        {"BOOT =X", "BOOT", "= ", Status::key_missing, "BOOT "},
        {" B O O T =  X \n", "BOOT", " =", Status::ok, "  X "},
        {"bootstrap : TRUE\n", "bootstrap", " : ", Status::ok, "TRUE"},
        {"bootstrap TRUE\n", "bootstrap", " ", Status::ok, "TRUE"},
        {"bootstrap\tTRUE\n", "bootstrap", " ", Status::ok, "TRUE"},
        {"bootstrap\t \tTRUE\n", "bootstrap", " ", Status::ok, " \tTRUE"},
        {"  bootstrap TRUE\n", "bootstrap", " ", Status::ok, "TRUE"},
        // two spaces: a tab after the key eats the blanks that follow it,
        // a space ends the key and the other spaces stay in the value
        {"bootstrap\t  \t value\n", "bootstrap", "  ", Status::ok, "value"},
        {"bootstrap   value\n", "bootstrap", "  ", Status::ok, "  value"},
        {"bootstrap\t", "bootstrap", "  ", Status::ok, ""},
        {"bootstrap\t  ", "bootstrap", "  ", Status::ok, ""},

        // status 6 and what the buffer then holds: the last key field read
        {"", "bootstrap", " = ", Status::key_missing, ""},
        {"other = 1\n", "bootstrap", " = ", Status::key_missing, ""},  // ended at a line start
        {"other = 1", "bootstrap", " = ", Status::key_missing, "other"},
        {"other = 1\nlast", "bootstrap", " = ", Status::key_missing, "last"},
        {"other = 1\n\n", "bootstrap", " = ", Status::key_missing, ""},
        {"bootstrap", "bootstrap", " = ", Status::key_missing, "bootstrap"},  // never matched
        {"x = 1\n\x1A" "bootstrap = 2\n", "bootstrap", " = ", Status::key_missing, ""},
        {"x = 1\nbootstrap\x1A = 2\n", "bootstrap", " = ", Status::key_missing, "bootstrap"},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer = untouched_buffer(line_buffer_size);
        const char* key = c.key != nullptr ? c.key : "BOOT";
        EXPECT_EQ(read(c.content, key, c.pattern, buffer), c.status)
            << "content [" << c.content << "] key " << key << " pattern [" << (c.pattern ? c.pattern : "(absent)") << "]";
        EXPECT_STREQ(buffer.data(), c.buffer) << "content [" << c.content << "]";
    }
}

TEST_F(SetupFileTest, RefusedSeparatorPatterns) {
    const char* refused[] = {"ab", "==", "abc", "=  ", "  =", "= =", " = =", "    ", "=   x"};
    for (const char* pattern : refused) {
        std::vector<char> buffer = untouched_buffer(line_buffer_size);
        EXPECT_EQ(read("bootstrap = 1\n", "bootstrap", pattern, buffer), Status::field_too_long) << pattern;
        EXPECT_STREQ(buffer.data(), "untouched");
        // The file is opened first: a missing one gives 20 instead.
        EXPECT_EQ(read_setup_value("bootstrap", "C:\\missing.stp", pattern, buffer.data(), 2048),
                  Status::cannot_read);
    }
    // The accepted shapes, for contrast: "", c, " c", "c ", " c ".
    for (const char* pattern : {"", "=", " =", "= ", " = ", "   ", "  ", " "}) {
        std::vector<char> buffer = untouched_buffer(line_buffer_size);
        EXPECT_NE(read("bootstrap = 1\n", "bootstrap", pattern, buffer), Status::field_too_long) << "[" << pattern << "]";
    }
}

TEST_F(SetupFileTest, FieldLengthsAgainstTheBuffer) {
    std::vector<char> buffer(line_buffer_size);
    const std::string k2046(2046, 'k');
    const std::string k2047(2047, 'k');

    // A key field of 2046 characters before the match is fine, 2047 stop the lookup.
    EXPECT_EQ(read(k2046 + "=v\nbootstrap=TRUE\n", "bootstrap", "=", buffer), Status::ok);
    EXPECT_STREQ(buffer.data(), "TRUE");
    EXPECT_EQ(read(k2047 + "=v\nbootstrap=TRUE\n", "bootstrap", "=", buffer), Status::field_too_long);
    EXPECT_EQ(std::string(buffer.data()), k2047);
    EXPECT_EQ(read(std::string(3000, 'k') + "\nbootstrap=TRUE\n", "bootstrap", "=", buffer),
              Status::field_too_long);
    EXPECT_EQ(std::string(buffer.data()), k2047);
    // A long key after the match is never read.
    EXPECT_EQ(read("bootstrap=TRUE\n" + k2047 + "=v\n", "bootstrap", "=", buffer), Status::ok);

    // Counted after dropping blanks: 2046 characters spread with spaces pass.
    std::string spread;
    for (char c : k2046) { spread += c; spread += ' '; }
    EXPECT_EQ(read(spread + " = v\nbootstrap = TRUE\n", "bootstrap", " = ", buffer), Status::ok);
    EXPECT_STREQ(buffer.data(), "TRUE");

    // The matching value: 2046 characters delivered, 2047 too long (first 2047 kept).
    const std::string v2046(2046, 'v');
    EXPECT_EQ(read("bootstrap=" + v2046 + "\n", "bootstrap", "=", buffer), Status::ok);
    EXPECT_EQ(std::string(buffer.data()), v2046);
    EXPECT_EQ(read("bootstrap=" + v2046 + "v", "bootstrap", "=", buffer), Status::field_too_long);
    EXPECT_EQ(std::string(buffer.data()), v2046 + "v");

    // The values of other lines have no limit.
    EXPECT_EQ(read("x=" + std::string(100000, 'x') + "\nbootstrap=TRUE\n", "bootstrap", "=", buffer),
              Status::ok);
    EXPECT_STREQ(buffer.data(), "TRUE");
}

TEST_F(SetupFileTest, SmallBuffers) {
    struct Case { std::uint16_t size; const char* content; Status status; const char* buffer; };
    const Case cases[] = {
        {4, "AB=CD\n", Status::ok, "CD"},
        {4, "AB=CDE\n", Status::field_too_long, "CDE"},
        {4, "ABC=D\n", Status::field_too_long, "ABC"},
        {2, "AB=CD\n", Status::field_too_long, "A"},
        {1, "AB=CD\n", Status::field_too_long, ""},
        // One byte holds no character: a skipped separator or a dropped blank
        // is already too much; only a line end or the file's end is not.
        {1, "=\n", Status::field_too_long, ""},
        {1, "\n\n", Status::key_missing, ""},
        {1, "", Status::key_missing, ""},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(16, '#');
        tree.write_file("C:\\windows.stp", c.content);
        EXPECT_EQ(read_setup_value("AB", stp, "=", buffer.data(), c.size), c.status) << c.size << c.content;
        EXPECT_STREQ(buffer.data(), c.buffer);
        for (std::size_t i = c.size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "wrote past the buffer at " << i;
    }
    // No room even for the NUL: nothing is written.
    std::vector<char> buffer = untouched_buffer(16);
    EXPECT_EQ(read_setup_value("AB", stp, "=", buffer.data(), 0), Status::field_too_long);
    EXPECT_STREQ(buffer.data(), "untouched");
}

TEST_F(SetupFileTest, ReadErrorsAndTheBuffer) {
    struct Case { const char* content; std::size_t good_bytes; const char* buffer; };
    const Case cases[] = {
        {"bootstrap=TRUE\n", 4, ""},                  // in the key field: emptied
        {"bootstrap=TRUE\n", 0, ""},
        {"other=123456\nbootstrap=1\n", 8, "other"},  // in a skip: that line's key
        {"bootstrap=12345\n", 12, ""},                // in the value: emptied
    };
    for (const auto& c : cases) {
        FaultMachine m(tree.machine());
        m.break_reads_after = c.good_bytes;
        std::vector<char> buffer = untouched_buffer(line_buffer_size);
        EXPECT_EQ(read(c.content, "bootstrap", "=", buffer), Status::failed) << c.content << c.good_bytes;
        EXPECT_STREQ(buffer.data(), c.buffer);
    }
}

TEST_F(SetupFileTest, ReadsThroughABufferNotByteByByte) {
    FaultMachine m(tree.machine());
    std::string content;
    while (content.size() < 200000) content += "some_key = some value of a line\n";
    content += "bootstrap = TRUE\n";
    std::vector<char> buffer(line_buffer_size);
    EXPECT_EQ(read(content, "bootstrap", " = ", buffer), Status::ok);
    EXPECT_STREQ(buffer.data(), "TRUE");
    EXPECT_LT(m.file_reads, 2000) << "one read call per byte is far too slow";
}

TEST_F(SetupFileTest, PathsThatAreNoSetupFile) {
    std::vector<char> buffer = untouched_buffer(line_buffer_size);
    EXPECT_EQ(read_setup_value("bootstrap", "C:\\SETUP\\", " = ", buffer.data(), 2048),
              Status::no_file_name);
    EXPECT_STREQ(buffer.data(), "untouched");
    EXPECT_EQ(read_setup_value("bootstrap", "C:\\", " = ", buffer.data(), 2048), Status::no_file_name);
    EXPECT_EQ(read_setup_value("bootstrap", "C:\\missing.stp", " = ", buffer.data(), 2048),
              Status::cannot_read);
    EXPECT_EQ(read_setup_value("bootstrap", "C:\\NODIR\\windows.stp", " = ", buffer.data(), 2048),
              Status::cannot_read);
    EXPECT_EQ(read_setup_value("bootstrap", "Q:\\windows.stp", " = ", buffer.data(), 2048),
              Status::cannot_read);
    EXPECT_STREQ(buffer.data(), "untouched");

    // The path is used as given, relative to the current directory.
    tree.write_file("C:\\windows.stp", "bootstrap = TRUE\n");
    EXPECT_EQ(read_setup_value("bootstrap", "windows.stp", " = ", buffer.data(), 2048), Status::ok);
    EXPECT_STREQ(buffer.data(), "TRUE");
    // A directory named like an initialization file does not make one.
    tree.write_file("C:\\X.INI\\FILE.STP", "bootstrap = 1\n");
    EXPECT_EQ(read_setup_value("bootstrap", "C:\\X.INI\\FILE.STP", " = ", buffer.data(), 2048),
              Status::ok);
    EXPECT_STREQ(buffer.data(), "1");
}

TEST_F(SetupFileTest, PrivateInitializationFiles) {
    tree.write_file("C:\\ZRK.INI", "[Other]\nZARNOK_HOME=C:\\OTHER\n[Zarnok]\nZARNOK_HOME=C:\\ZRK\nEMPTY=\n");
    std::vector<char> buffer = untouched_buffer(1024);

    EXPECT_EQ(read_setup_value("ZARNOK_HOME", "C:\\ZRK.INI", nullptr, buffer.data(), 1024), Status::ok);
    EXPECT_STREQ(buffer.data(), "C:\\ZRK");
    EXPECT_EQ(read_setup_value("ZARNOK_HOME", "c:\\zrk.Ini", "Other", buffer.data(), 1024), Status::ok);
    EXPECT_STREQ(buffer.data(), "C:\\OTHER");
    // Cut to the buffer, as the platform does.
    EXPECT_EQ(read_setup_value("ZARNOK_HOME", "C:\\ZRK.INI", nullptr, buffer.data(), 4), Status::ok);
    EXPECT_STREQ(buffer.data(), "C:\\");

    for (const char* key : {"EMPTY", "MISSING"}) {
        std::strcpy(buffer.data(), "untouched");
        EXPECT_EQ(read_setup_value(key, "C:\\ZRK.INI", nullptr, buffer.data(), 1024),
                  Status::key_missing);
        EXPECT_STREQ(buffer.data(), "");
    }

    // A missing .ini file still goes to the platform and gives 6, not 20.
    FaultMachine m(tree.machine());
    std::strcpy(buffer.data(), "untouched");
    EXPECT_EQ(read_setup_value("ZARNOK_HOME", "C:\\missing.ini", nullptr, buffer.data(), 1024),
              Status::key_missing);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(m.calls["private_profile_string"], 1);
    EXPECT_EQ(m.calls["open_file"], 0);
}

TEST_F(SetupFileTest, WindowsInitializationFile) {
    tree.write_file("C:\\WINDOWS\\WIN.INI", "[windows]\nload=\n[Zarnok]\nZRK_CONFIG=C:\\ZRK.INI\n");
    std::vector<char> buffer = untouched_buffer(1024);
    FaultMachine m(tree.machine());

    EXPECT_EQ(read_setup_value("ZRK_CONFIG", nullptr, nullptr, buffer.data(), 1024), Status::ok);
    EXPECT_STREQ(buffer.data(), "C:\\ZRK.INI");
    EXPECT_EQ(read_setup_value("ZRK_CONFIG", "", nullptr, buffer.data(), 1024), Status::ok);
    EXPECT_STREQ(buffer.data(), "C:\\ZRK.INI");
    EXPECT_EQ(m.calls["profile_string"], 2);

    EXPECT_EQ(read_setup_value("ZRK_CONFIG", nullptr, "windows", buffer.data(), 1024),
              Status::key_missing);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(read_setup_value("NOPE", nullptr, nullptr, buffer.data(), 1024), Status::key_missing);
    EXPECT_STREQ(buffer.data(), "");
}

TEST_F(SetupFileTest, EmptyKeyIsRefused) {
    std::vector<char> buffer = untouched_buffer(line_buffer_size);
    // A blank line would otherwise match an empty key.
    EXPECT_EQ(read("\nbootstrap = 1\n", "", " = ", buffer), Status::key_missing);
    EXPECT_EQ(read("\nbootstrap = 1\n", "   ", " = ", buffer), Status::key_missing);
    EXPECT_EQ(read("\nbootstrap = 1\n", nullptr, " = ", buffer), Status::key_missing);
}

}  // namespace
}  // namespace zrk
