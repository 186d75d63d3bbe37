// Version resources read from NE and PE files: the FileVersion of files built
// here, of files written by mingw-w64's resource tools and of PE files
// found on the machine, the key walk, the UTF-16
// conversion, and broken files, which must give no version and never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/version.hpp"
#include "platform/version_fixture.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

using test::Bytes;

struct Form {
    const char* name;
    bool wide;
    Bytes (*file)(const Bytes&);
};

Bytes pe32(const Bytes& b) { return test::pe_file(b, false); }
Bytes pe64(const Bytes& b) { return test::pe_file(b, true); }

const Form forms[] = {
    {"NE", false, test::ne_file},
    {"PE32", true, pe32},
    {"PE32+", true, pe64},
};

bool query(const VersionBlock& block, const std::string& path, std::string& value) {
    return ver_query_value(block, path, value);
}

TEST(VersionResource, FileVersionOfEachFormInMemory) {
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const Bytes image = form.file(test::file_version_block(form.wide, "2.05.000"));
        VersionBlock block;
        ASSERT_TRUE(find_version_resource(image.data(), image.size(), block));
        std::string translation;
        ASSERT_TRUE(query(block, "\\VarFileInfo\\Translation", translation));
        ASSERT_EQ(translation.size(), 4u);
        EXPECT_EQ(static_cast<unsigned char>(translation[0]), 0x09);
        EXPECT_EQ(static_cast<unsigned char>(translation[1]), 0x04);
        EXPECT_EQ(static_cast<unsigned char>(translation[2]), 0xE4);
        EXPECT_EQ(static_cast<unsigned char>(translation[3]), 0x04);
        std::string version;
        // Keys compare without regard to case: the query is written in lower case.
        ASSERT_TRUE(query(block, "\\StringFileInfo\\040904e4\\FileVersion", version));
        EXPECT_EQ(version, "2.05.000");
        std::string other;
        ASSERT_TRUE(query(block, "\\stringfileinfo\\040904E4\\productname", other));
        EXPECT_EQ(other, "CTL3DV2 fixture");
        std::string fixed;
        ASSERT_TRUE(query(block, "\\", fixed));
        EXPECT_EQ(fixed.size(), 52u);
        EXPECT_FALSE(query(block, "\\StringFileInfo\\040904e4\\LegalCopyright", other));
        EXPECT_FALSE(query(block, "\\StringFileInfo\\04070000\\FileVersion", other));
        EXPECT_FALSE(query(block, "\\NoSuchInfo", other));
    }
}

TEST(VersionResource, FileVersionThroughTheDosMachine) {
    test::DriveTree tree;
    tree.drive('C');
    tree.build();
    const char* versions[] = {"2.04", "3.1.4.1.4", "10.0.19041.1"};
    int n = 0;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = "C:\\LIB" + std::to_string(n) + ".DLL";
        tree.write_file(path, test::as_text(form.file(test::file_version_block(form.wide, versions[n]))));
        const std::uint32_t size = get_file_version_info_size(path);
        ASSERT_GT(size, 0u);
        EXPECT_LT(size, 65536u);
        VersionBlock block;
        ASSERT_TRUE(get_file_version_info(path, size, block));
        EXPECT_EQ(block.size(), size);
        std::string version;
        ASSERT_TRUE(query(block, "\\StringFileInfo\\040904e4\\FileVersion", version));
        EXPECT_EQ(version, versions[n]);
        // A lower-case spelling of the name finds the file as FAT would.
        EXPECT_EQ(get_file_version_info_size("c:\\lib" + std::to_string(n) + ".dll"), size);
        ++n;
    }
    EXPECT_EQ(get_file_version_info_size("C:\\MISSING.DLL"), 0u);
    EXPECT_EQ(get_file_version_info_size("Q:\\NO\\DRIVE.DLL"), 0u);
    tree.write_file("C:\\PLAIN.TXT", "not a program at all\n");
    EXPECT_EQ(get_file_version_info_size("C:\\PLAIN.TXT"), 0u);
    VersionBlock block;
    EXPECT_FALSE(get_file_version_info("C:\\PLAIN.TXT", 100, block));
}

TEST(VersionResource, PeTextsComeAsEightBitCharacters) {
    // UTF-16 é, the euro sign and a CJK character: Latin-1, Windows-1252, ?.
    test::VersionNode root;
    root.key = "VS_VERSION_INFO";
    test::VersionNode info;
    info.key = "StringFileInfo";
    test::VersionNode table;
    table.key = "040904E4";
    test::VersionNode text;
    text.key = "FileVersion";
    text.type = 1;
    for (unsigned c : {0x0031u, 0x00E9u, 0x20ACu, 0x4E00u, 0x0000u}) {
        text.value.push_back(static_cast<std::uint8_t>(c));
        text.value.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // The value length is written in bytes here, as some tools do: twice the
    // characters, past the node; the text is taken all the same.
    table.children.push_back(text);
    info.children.push_back(table);
    root.children.push_back(info);
    const Bytes block_bytes = root.encode(true);
    VersionBlock block(block_bytes.begin(), block_bytes.end());
    std::string value;
    ASSERT_TRUE(ver_query_value(block, "\\StringFileInfo\\040904E4\\FileVersion", value));
    EXPECT_EQ(value, std::string("1\xE9\x80?"));
}

TEST(VersionResource, NeTextsEndAtTheirNul) {
    const Bytes image = test::ne_file(test::file_version_block(false, "2.05"));
    VersionBlock block;
    ASSERT_TRUE(find_version_resource(image.data(), image.size(), block));
    std::string value;
    ASSERT_TRUE(ver_query_value(block, "\\StringFileInfo\\040904E4\\FileVersion", value));
    EXPECT_EQ(value, "2.05");
    EXPECT_EQ(value.size(), 4u);
}

Bytes vxd_file() {
    Bytes b = test::mz_stub();
    b.resize(0x80, 0);
    b[0x40] = 'L';
    b[0x41] = 'E';  // a VxD: not read
    return b;
}

TEST(VersionResource, FilesWithoutAVersion) {
    const std::vector<Bytes> images = {
        {}, {'M'}, {'M', 'Z'},
        test::mz_stub(),  // e_lfanew points at the end of the file
        Bytes(200, 0),    // no MZ
        vxd_file(),
    };
    for (const Bytes& image : images) {
        VersionBlock block;
        EXPECT_FALSE(find_version_resource(image.data(), image.size(), block));
    }
    // A PE without a resource directory.
    Bytes pe = test::pe_file(test::file_version_block(true, "1.0"));
    test::put32(pe, 0x40 + 24 + 96 + 16, 0);
    VersionBlock block;
    EXPECT_FALSE(find_version_resource(pe.data(), pe.size(), block));
    // A block that is not a VS_VERSION_INFO.
    std::string value;
    EXPECT_FALSE(ver_query_value(VersionBlock{1, 2, 3, 4, 5, 6, 7, 8}, "\\", value));
}

// Every cut of every fixture, and then bytes changed all over them: no
// version or the right one, never a read past the data.
TEST(VersionResource, BrokenFilesNeverCrash) {
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const Bytes image = form.file(test::file_version_block(form.wide, "2.05.000"));
        for (std::size_t cut = 0; cut < image.size(); ++cut) {
            // Each cut gets its own allocation so that a read past it is seen.
            std::vector<std::uint8_t> part(image.begin(), image.begin() + cut);
            VersionBlock block;
            if (find_version_resource(part.data(), part.size(), block)) {
                std::string value;
                (void)ver_query_value(block, "\\StringFileInfo\\040904e4\\FileVersion", value);
            }
        }
        std::uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int round = 0; round < 4000; ++round) {
            Bytes changed = image;
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int e = 0; e < edits; ++e) {
                changed[next() % changed.size()] = static_cast<std::uint8_t>(next());
            }
            VersionBlock block;
            if (find_version_resource(changed.data(), changed.size(), block)) {
                std::string value;
                (void)ver_query_value(block, "\\VarFileInfo\\Translation", value);
                (void)ver_query_value(block, "\\StringFileInfo\\040904e4\\FileVersion", value);
            }
        }
    }
}

TEST(VersionResource, BrokenBlocksGiveNoValue) {
    const Bytes good = test::file_version_block(true, "2.05");
    struct Case {
        const char* what;
        std::size_t at;
        unsigned value;
    };
    // Offsets into the PE block: the root's length, the first child's length.
    const std::size_t first_child = 0x5C;  // header 6 + key 32 -> 40, + 52 value = 92
    const Case cases[] = {
        {"root longer than the block", 0, 0xFFFF},
        {"root shorter than its header", 0, 3},
        {"child of length 0", first_child, 0},
        {"child longer than its parent", first_child, 0xFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        test::put16(b, c.at, c.value);
        VersionBlock block(b.begin(), b.end());
        std::string value;
        EXPECT_FALSE(ver_query_value(block, "\\StringFileInfo\\040904e4\\FileVersion", value));
    }
    // The root's key without its NUL inside the root.
    Bytes b = test::file_version_block(false, "2.05");
    test::put16(b, 0, 12);
    std::string value;
    EXPECT_FALSE(ver_query_value(VersionBlock(b.begin(), b.end()), "\\", value));
}

TEST(VersionResource, CyclicPeDirectoriesEnd) {
    Bytes image = test::pe_file(test::file_version_block(true, "2.05"));
    const std::size_t tree = 0x200;
    // The name level points back at the root directory, the language level at itself.
    test::put32(image, tree + 0x14, 0x80000000u | 0x00);
    VersionBlock block;
    EXPECT_FALSE(find_version_resource(image.data(), image.size(), block));
    image = test::pe_file(test::file_version_block(true, "2.05"));
    test::put32(image, tree + 0x30 + 0x14, 0x80000000u | 0x30);
    EXPECT_FALSE(find_version_resource(image.data(), image.size(), block));
    // Entry counts far beyond the section: only the entries there are read,
    // and a type 16 among them is still found.
    image = test::pe_file(test::file_version_block(true, "2.05"));
    test::put16(image, tree + 0x0C, 0xFFFF);
    test::put16(image, tree + 0x0E, 0xFFFF);
    EXPECT_TRUE(find_version_resource(image.data(), image.size(), block));
    test::put32(image, tree + 0x10, 17);
    EXPECT_FALSE(find_version_resource(image.data(), image.size(), block));
}

// Real PE files of the machine (Wine's DLLs, launchers shipped with Python
// packages): whatever they hold, reading them ends, and a file that carries
// a FileVersion string gives one.
void collect_pe_files(const std::string& dir, int depth, std::vector<std::string>& out) {
    namespace fs = std::filesystem;
    if (depth < 0 || out.size() >= 40) return;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = dir + "/" + name;
        const fs::file_status st = fs::symlink_status(it->path(), ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
            collect_pe_files(path, depth - 1, out);
        } else if (fs::is_regular_file(st) && name.size() > 4) {
            const std::uintmax_t size = fs::file_size(it->path(), ec);
            if (ec || size >= 8 * 1024 * 1024) continue;
            std::string ext = name.substr(name.size() - 4);
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".dll" || ext == ".exe") out.push_back(path);
        }
        if (out.size() >= 40) break;
    }
}

std::string wide(const std::string& key) {
    std::string w;
    for (char c : key) {
        w += c;
        w += '\0';
    }
    return w;
}

// The FileVersion text as a plain scan of the file finds it: the UTF-16 key,
// its padding, then UTF-16 characters up to a NUL. Empty when there is none.
std::string scanned_file_version(const std::string& bytes) {
    const std::string key = wide("FileVersion") + std::string(2, '\0');
    std::size_t at = bytes.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    while (at + 1 < bytes.size() && bytes[at] == '\0' && bytes[at + 1] == '\0') at += 2;
    std::string text;
    while (at + 1 < bytes.size() && (bytes[at] != '\0' || bytes[at + 1] != '\0')) {
        text += bytes[at + 1] == '\0' ? bytes[at] : '?';
        at += 2;
    }
    return text;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files written by another tool: PE32 and PE32+ DLLs from mingw-w64's
// resource compiler and linker (built with the tests), and the 16-bit NE
// files kept with the fuzz corpus.
struct ForeignFile {
    const char* name;
    std::string path;
    const char* sub_block;
    const char* expected;
};

std::vector<ForeignFile> foreign_files() {
    const std::string pe = ZRK_PE_FIXTURE_DIR;
    const std::string ne = std::string(ZRK_SOURCE_DIR) + "/fuzz/corpus/version_resource/";
    std::vector<ForeignFile> files;
    for (const char* bits : {"32", "64"}) {
        const std::string english = pe + "/english" + bits + ".dll";
        const std::string german = pe + "/german" + bits + ".dll";
        files.push_back({"english", english, "\\StringFileInfo\\040904E4\\FileVersion", "2.05"});
        files.push_back({"english", english, "\\StringFileInfo\\040904e4\\FileDescription",
                         "3D Windows Controls"});
        files.push_back({"german", german, "\\StringFileInfo\\040704B0\\FileVersion", "4.10.1998 (de)"});
        files.push_back({"german", german, "\\StringFileInfo\\040904B0\\FileVersion", "4.10.1998"});
        files.push_back({"german", german, "\\VarFileInfo\\Translation",
                         "\x07\x04\xb0\x04\x09\x04\xb0\x04"});
    }
    files.push_back({"ne", ne + "ne_ctl3dv2.dll", "\\StringFileInfo\\040904E4\\FileVersion", "2.05.000"});
    files.push_back({"ne", ne + "ne_ctl3dv2.dll", "\\StringFileInfo\\040904E4\\CompanyName", "Zarnok Test"});
    return files;
}

TEST(VersionResource, FilesWrittenByOtherTools) {
    for (const ForeignFile& f : foreign_files()) {
        SCOPED_TRACE(f.path + " " + f.sub_block);
        const std::string bytes = file_bytes(f.path);
        ASSERT_FALSE(bytes.empty()) << "fixture missing";
        VersionBlock block;
        ASSERT_TRUE(find_version_resource(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                          block));
        std::string value;
        ASSERT_TRUE(ver_query_value(block, f.sub_block, value));
        EXPECT_EQ(value, std::string(f.expected));
    }
}

// The same files through the DOS machine's GetFileVersionInfo road.
TEST(VersionResource, FilesWrittenByOtherToolsThroughTheMachine) {
    test::DriveTree tree;
    tree.drive('C');
    for (const char* name : {"english32.dll", "german64.dll"}) {
        tree.write_file("C:\\" + std::string(name), file_bytes(std::string(ZRK_PE_FIXTURE_DIR) + "/" + name));
    }
    tree.build();
    VersionBlock block;
    const std::uint32_t size = get_file_version_info_size("C:\\ENGLISH32.DLL");
    ASSERT_GT(size, 0u);
    ASSERT_TRUE(get_file_version_info("C:\\ENGLISH32.DLL", size, block));
    std::string value;
    ASSERT_TRUE(ver_query_value(block, "\\StringFileInfo\\040904E4\\FileVersion", value));
    EXPECT_EQ(value, "2.05");
    const std::uint32_t german = get_file_version_info_size("C:\\german64.dll");
    ASSERT_GT(german, 0u);
    ASSERT_TRUE(get_file_version_info("C:\\german64.dll", german, block));
    ASSERT_TRUE(ver_query_value(block, "\\StringFileInfo\\040704b0\\FileVersion", value));
    EXPECT_EQ(value, "4.10.1998 (de)");
}

// Windows libraries another product installed (Wine's), when there are any:
// every FileVersion the reader finds agrees with a plain scan of the file.
TEST(VersionResource, PeFilesOfThisMachineAgreeWithAScan) {
    std::vector<std::string> files;
    for (const char* root : {ZRK_PE_FIXTURE_DIR, "/usr/lib/wine", "/usr/lib/x86_64-linux-gnu/wine",
                             "/usr/lib/i386-linux-gnu/wine", "/usr/lib64/wine", "/usr/share/wine", "/opt/wine"}) {
        collect_pe_files(root, 4, files);
    }
    // More places to look, separated by colons.
    if (const char* more = std::getenv("ZRK_PE_DIRS")) {
        std::string list = more;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) collect_pe_files(list.substr(start, end - start), 4, files);
            start = end + 1;
        }
    }
    ASSERT_FALSE(files.empty()) << "not even the built fixtures were found";
    int with_version = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = file_bytes(file);
        VersionBlock block;
        const bool found = find_version_resource(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                 bytes.size(), block);
        // A file that carries a version resource has it found.
        if (bytes.find(wide("VS_VERSION_INFO")) != std::string::npos) {
            EXPECT_TRUE(found);
        }
        if (!found) continue;
        std::string translation;
        if (!ver_query_value(block, "\\VarFileInfo\\Translation", translation) ||
            translation.size() < 4) {
            continue;
        }
        auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(translation[i])); };
        char q[64];
        std::snprintf(q, sizeof q, "\\StringFileInfo\\%04x%04x\\FileVersion", byte(0) | (byte(1) << 8),
                      byte(2) | (byte(3) << 8));
        std::string version;
        // Some files name a translation their string table does not have.
        if (ver_query_value(block, q, version)) {
            EXPECT_EQ(version, scanned_file_version(bytes));
            ++with_version;
        }
    }
    EXPECT_GT(with_version, 0);
    std::printf("%zu PE files read, %d with a FileVersion\n", files.size(), with_version);
}

}  // namespace
}  // namespace zrk::platform
