// Small program files with a version resource, built byte by byte for the
// tests: the VS_VERSIONINFO tree in its 16-bit (8-bit keys) and 32-bit
// (UTF-16 keys) forms, inside a minimal NE file or a PE32/PE32+ file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zrk::test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, unsigned v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
inline void pad4(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

// One node of the tree. wide: the PE form (UTF-16 key, a type word).
struct VersionNode {
    std::string key;
    Bytes value;          // binary value, or the text's characters for a text
    bool text = false;    // PE: wType 1, value written as UTF-16 with its NUL
    int type = -1;        // PE: a wType to write instead (containers carry 1)
    std::vector<VersionNode> children;

    Bytes encode(bool wide) const {
        Bytes b(wide ? 6 : 4, 0);
        for (char c : key) {
            b.push_back(static_cast<std::uint8_t>(c));
            if (wide) b.push_back(0);
        }
        b.push_back(0);
        if (wide) b.push_back(0);
        pad4(b);
        unsigned value_length = 0;
        if (text) {
            for (std::uint8_t c : value) {
                b.push_back(c);
                if (wide) b.push_back(0);
            }
            b.push_back(0);
            if (wide) b.push_back(0);
            value_length = static_cast<unsigned>(value.size() + 1);  // characters (NE: bytes)
        } else {
            b.insert(b.end(), value.begin(), value.end());
            value_length = static_cast<unsigned>(value.size());
        }
        for (const VersionNode& child : children) {
            pad4(b);
            Bytes c = child.encode(wide);
            b.insert(b.end(), c.begin(), c.end());
        }
        put16(b, 0, static_cast<unsigned>(b.size()));
        put16(b, 2, value_length);
        if (wide) put16(b, 4, type >= 0 ? static_cast<unsigned>(type) : (text ? 1 : 0));
        return b;
    }
};

inline VersionNode text_node(const std::string& key, const std::string& text) {
    VersionNode n;
    n.key = key;
    n.value.assign(text.begin(), text.end());
    n.text = true;
    return n;
}

// A version block with one string table and its translation.
inline Bytes version_block(bool wide, const std::vector<std::pair<std::string, std::string>>& strings,
                           unsigned language = 0x0409, unsigned code_page = 0x04E4) {
    VersionNode root;
    root.key = "VS_VERSION_INFO";
    root.value.assign(52, 0);  // VS_FIXEDFILEINFO
    put32(root.value, 0, 0xFEEF04BD);
    put32(root.value, 4, 0x00010000);

    VersionNode table;
    char name[16];
    std::snprintf(name, sizeof name, "%04X%04X", language, code_page);
    table.key = name;
    for (const auto& [key, text] : strings) table.children.push_back(text_node(key, text));
    VersionNode string_info;
    string_info.key = "StringFileInfo";
    string_info.children.push_back(table);
    string_info.type = 1;

    VersionNode translation;
    translation.key = "Translation";
    translation.value.assign(4, 0);
    put16(translation.value, 0, language);
    put16(translation.value, 2, code_page);
    VersionNode var_info;
    var_info.key = "VarFileInfo";
    var_info.children.push_back(translation);
    var_info.type = 1;

    root.children.push_back(string_info);
    root.children.push_back(var_info);
    return root.encode(wide);
}

inline Bytes file_version_block(bool wide, const std::string& file_version) {
    return version_block(wide, {{"CompanyName", "Zarnok Test"}, {"FileVersion", file_version},
                                {"ProductName", "CTL3DV2 fixture"}});
}

// An MZ stub whose e_lfanew points at 0x40.
inline Bytes mz_stub() {
    Bytes b(0x40, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    return b;
}

// A 16-bit NE file holding the block as its only resource (RT_VERSION, id 1).
inline Bytes ne_file(const Bytes& block) {
    Bytes b = mz_stub();
    b.resize(0x80, 0);
    b[0x40] = 'N';
    b[0x41] = 'E';
    const unsigned shift = 4;
    const std::size_t table = 0x80;
    const std::size_t data = 0x100;
    // Resource table: shift, one type with one resource, the end, then the
    // resident-name table.
    put16(b, table, shift);
    put16(b, table + 2, 0x8010);
    put16(b, table + 4, 1);
    put32(b, table + 6, 0);
    put16(b, table + 10, static_cast<unsigned>(data >> shift));
    put16(b, table + 12, static_cast<unsigned>((block.size() + 15) >> shift));
    put16(b, table + 14, 0x0030);
    put16(b, table + 16, 0x8001);
    put32(b, table + 18, 0);
    put16(b, table + 22, 0);  // end of types
    const std::size_t resident = table + 24;
    b.resize(resident + 1, 0);
    put16(b, 0x40 + 0x24, static_cast<unsigned>(table - 0x40));
    put16(b, 0x40 + 0x26, static_cast<unsigned>(resident - 0x40));
    b.resize(data, 0);
    b.insert(b.end(), block.begin(), block.end());
    b.resize(data + ((block.size() + 15) & ~std::size_t{15}), 0);
    return b;
}

// A PE32 (or PE32+) file with one .rsrc section holding the block.
inline Bytes pe_file(const Bytes& block, bool pe32plus = false) {
    Bytes b = mz_stub();
    const std::size_t pe = 0x40;
    b.resize(pe + 4, 0);
    b[pe] = 'P';
    b[pe + 1] = 'E';
    const std::size_t coff = pe + 4;
    const unsigned optional_size = pe32plus ? 240 : 224;
    put16(b, coff, pe32plus ? 0x8664 : 0x14C);
    put16(b, coff + 2, 1);
    put16(b, coff + 16, optional_size);
    put16(b, coff + 18, 0x2102);
    const std::size_t optional = coff + 20;
    put16(b, optional, pe32plus ? 0x20B : 0x10B);
    const std::size_t count_at = optional + (pe32plus ? 108 : 92);
    const std::size_t directories = optional + (pe32plus ? 112 : 96);
    put32(b, count_at, 16);
    const std::uint32_t rva = 0x1000;
    const std::size_t raw = 0x200;

    // The tree: type 16 -> name 1 -> language 0x409 -> data entry -> block.
    Bytes r(0x58, 0);
    put16(r, 0x0E, 1);
    put32(r, 0x10, 16);
    put32(r, 0x14, 0x80000000u | 0x18);
    put16(r, 0x18 + 0x0E, 1);
    put32(r, 0x18 + 0x10, 1);
    put32(r, 0x18 + 0x14, 0x80000000u | 0x30);
    put16(r, 0x30 + 0x0E, 1);
    put32(r, 0x30 + 0x10, 0x409);
    put32(r, 0x30 + 0x14, 0x48);
    put32(r, 0x48, rva + 0x58);
    put32(r, 0x4C, static_cast<std::uint32_t>(block.size()));
    r.insert(r.end(), block.begin(), block.end());
    pad4(r);

    put32(b, directories + 16, rva);
    put32(b, directories + 20, static_cast<std::uint32_t>(r.size()));
    const std::size_t section = optional + optional_size;
    b.resize(section + 40, 0);
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int i = 0; i < 8; ++i) b[section + i] = static_cast<std::uint8_t>(name[i]);
    put32(b, section + 8, static_cast<std::uint32_t>(r.size()));
    put32(b, section + 12, rva);
    put32(b, section + 16, static_cast<std::uint32_t>(r.size()));
    put32(b, section + 20, static_cast<std::uint32_t>(raw));
    b.resize(raw, 0);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace zrk::test
