// Version resources read straight from the file: the RT_VERSION resource of
// a 16-bit NE file (8-bit keys and texts) or of a PE32/PE32+ file (UTF-16),
// and the walk of its key tree that VerQueryValue does. Every offset and
// length is checked against what is there; a broken file has no version.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "platform/version.hpp"

namespace zrk::platform {

namespace {

// Files are read no further than this for their resources.
constexpr std::uint64_t max_image_bytes = 64u * 1024 * 1024;
constexpr std::uint16_t rt_version = 16;

// Bytes of a file image, at offsets, checked.
class Image {
public:
    virtual ~Image() = default;
    // Pointer to `length` bytes at `offset`, valid until the next call; null
    // when the image is shorter.
    virtual const std::uint8_t* at(std::uint64_t offset, std::size_t length) = 0;

    bool u16(std::uint64_t offset, std::uint16_t& out) {
        const std::uint8_t* p = at(offset, 2);
        if (p == nullptr) return false;
        out = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        return true;
    }
    bool u32(std::uint64_t offset, std::uint32_t& out) {
        const std::uint8_t* p = at(offset, 4);
        if (p == nullptr) return false;
        out = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
              (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return true;
    }
};

class MemoryImage : public Image {
public:
    MemoryImage(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* at(std::uint64_t offset, std::size_t length) override {
        if (data_ == nullptr || offset > size_ || length > size_ - offset) return nullptr;
        return data_ + offset;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A file read front to back as far as the parser asks (File has no seek).
class FileImage : public Image {
public:
    explicit FileImage(std::unique_ptr<File> file) : file_(std::move(file)) {}
    const std::uint8_t* at(std::uint64_t offset, std::size_t length) override {
        if (offset > max_image_bytes || length > max_image_bytes - offset) return nullptr;
        std::uint64_t end = offset + length;
        while (bytes_.size() < end && !ended_) {
            std::size_t chunk = 65536;
            std::size_t old = bytes_.size();
            bytes_.resize(old + chunk);
            std::size_t got = 0;
            Errno e = file_->read(bytes_.data() + old, chunk, got);
            bytes_.resize(old + got);
            if (e != 0 || got == 0) ended_ = true;
        }
        if (bytes_.size() < end) return nullptr;
        return bytes_.data() + offset;
    }

private:
    std::unique_ptr<File> file_;
    std::vector<std::uint8_t> bytes_;
    bool ended_ = false;
};

bool key_is(const std::uint8_t* p, std::size_t size, bool wide, std::string_view key) {
    std::size_t unit = wide ? 2 : 1;
    if (size < (key.size() + 1) * unit) return false;
    for (std::size_t i = 0; i <= key.size(); ++i) {
        unsigned c = wide ? (p[i * 2] | (p[i * 2 + 1] << 8)) : p[i];
        unsigned want = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
        if (c != want) return false;
    }
    return true;
}

// The resource as stored, cut to the length its root node gives.
bool take_block(Image& image, std::uint64_t offset, std::uint64_t length, bool wide,
                VersionBlock& out) {
    std::uint16_t root_length = 0;
    if (length < 4 || !image.u16(offset, root_length)) return false;
    std::size_t header = wide ? 6 : 4;
    std::size_t key_bytes = (std::strlen("VS_VERSION_INFO") + 1) * (wide ? 2 : 1);
    if (root_length < header + key_bytes || root_length > length) return false;
    const std::uint8_t* p = image.at(offset, root_length);
    if (p == nullptr) return false;
    if (!key_is(p + header, root_length - header, wide, "VS_VERSION_INFO")) return false;
    out.assign(p, p + root_length);
    return true;
}

// --- 16-bit NE: the resource table after the NE header ---
bool find_in_ne(Image& image, std::uint64_t ne, VersionBlock& out) {
    std::uint16_t table_offset = 0, resident_offset = 0;
    if (!image.u16(ne + 0x24, table_offset) || !image.u16(ne + 0x26, resident_offset)) return false;
    if (table_offset == 0 || table_offset == resident_offset) return false;
    std::uint64_t table = ne + table_offset;
    // The table ends where the resident-name table begins, when that follows it.
    std::uint64_t table_end = resident_offset > table_offset ? ne + resident_offset : UINT64_MAX;
    std::uint16_t shift = 0;
    if (!image.u16(table, shift) || shift > 24) return false;
    std::uint64_t pos = table + 2;
    for (int types = 0; types < 4096; ++types) {
        std::uint16_t type_id = 0, count = 0;
        if (pos + 2 > table_end || !image.u16(pos, type_id)) return false;
        if (type_id == 0) return false;
        if (pos + 8 > table_end || !image.u16(pos + 2, count)) return false;
        pos += 8;
        if (type_id == (0x8000 | rt_version)) {
            if (count == 0 || pos + 12 > table_end) return false;
            std::uint16_t offset_units = 0, length_units = 0;
            if (!image.u16(pos, offset_units) || !image.u16(pos + 2, length_units)) return false;
            std::uint64_t offset = static_cast<std::uint64_t>(offset_units) << shift;
            std::uint64_t length = static_cast<std::uint64_t>(length_units) << shift;
            return take_block(image, offset, length, false, out);
        }
        pos += static_cast<std::uint64_t>(count) * 12;
    }
    return false;
}

// --- PE: the resource directory tree, type 16, then name, then language ---
struct Section {
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

// File offset of `length` bytes at a relative virtual address, and how many
// bytes of its section's raw data lie from there on.
bool map_rva(const std::vector<Section>& sections, std::uint32_t rva, std::uint32_t length,
             std::uint64_t& offset, std::uint64_t& available) {
    for (const Section& s : sections) {
        if (rva < s.virtual_address) continue;
        std::uint64_t into = rva - s.virtual_address;
        if (into >= s.raw_size) continue;
        if (length > s.raw_size - into) continue;
        offset = static_cast<std::uint64_t>(s.raw_offset) + into;
        available = s.raw_size - into;
        return true;
    }
    return false;
}

bool find_in_pe(Image& image, std::uint64_t pe, VersionBlock& out) {
    std::uint64_t coff = pe + 4;
    std::uint16_t section_count = 0, optional_size = 0, magic = 0;
    if (!image.u16(coff + 2, section_count) || !image.u16(coff + 16, optional_size)) return false;
    std::uint64_t optional = coff + 20;
    if (!image.u16(optional, magic)) return false;
    std::uint64_t count_at, directories;
    if (magic == 0x10b) {
        count_at = 92;
        directories = 96;
    } else if (magic == 0x20b) {
        count_at = 108;
        directories = 112;
    } else {
        return false;
    }
    std::uint32_t directory_count = 0;
    if (optional_size < directories + 3 * 8 || !image.u32(optional + count_at, directory_count) ||
        directory_count < 3) {
        return false;
    }
    std::uint32_t resource_rva = 0, resource_size = 0;
    if (!image.u32(optional + directories + 16, resource_rva) ||
        !image.u32(optional + directories + 20, resource_size) || resource_rva == 0 ||
        resource_size == 0) {
        return false;
    }
    if (section_count == 0 || section_count > 96) return false;
    std::vector<Section> sections(section_count);
    std::uint64_t table = optional + optional_size;
    for (std::uint16_t i = 0; i < section_count; ++i) {
        std::uint64_t s = table + static_cast<std::uint64_t>(i) * 40;
        Section& sec = sections[i];
        if (!image.u32(s + 8, sec.virtual_size) || !image.u32(s + 12, sec.virtual_address) ||
            !image.u32(s + 16, sec.raw_size) || !image.u32(s + 20, sec.raw_offset)) {
            return false;
        }
    }
    std::uint64_t base = 0, tree_size = 0;
    if (!map_rva(sections, resource_rva, 16, base, tree_size)) return false;

    // One level of the tree: the entry for `id` (or the first one when id is
    // 0), its offset without the subdirectory bit, and whether it is one.
    auto entry = [&](std::uint32_t directory, std::uint32_t id, std::uint32_t& target,
                     bool& subdirectory) {
        if (directory > tree_size || tree_size - directory < 16) return false;
        std::uint16_t named = 0, ids = 0;
        if (!image.u16(base + directory + 12, named) || !image.u16(base + directory + 14, ids))
            return false;
        std::uint64_t total = static_cast<std::uint64_t>(named) + ids;
        total = std::min<std::uint64_t>(total, (tree_size - directory - 16) / 8);
        for (std::uint64_t i = 0; i < total; ++i) {
            std::uint64_t e = base + directory + 16 + i * 8;
            std::uint32_t name = 0, data = 0;
            if (!image.u32(e, name) || !image.u32(e + 4, data)) return false;
            if (id != 0 && name != id) continue;  // a named entry has the top bit
            target = data & 0x7FFFFFFFu;
            subdirectory = (data & 0x80000000u) != 0;
            return true;
        }
        return false;
    };

    std::uint32_t names = 0, languages = 0, leaf = 0;
    bool sub = false;
    if (!entry(0, rt_version, names, sub) || !sub) return false;
    // VS_VERSION_INFO is resource 1; take the first one otherwise.
    if (!entry(names, 1, languages, sub) && !entry(names, 0, languages, sub)) return false;
    if (!sub) return false;
    if (!entry(languages, 0, leaf, sub) || sub) return false;
    if (leaf > tree_size || tree_size - leaf < 16) return false;
    std::uint32_t data_rva = 0, data_size = 0;
    if (!image.u32(base + leaf, data_rva) || !image.u32(base + leaf + 4, data_size)) return false;
    std::uint64_t data_offset = 0, data_available = 0;
    if (!map_rva(sections, data_rva, data_size, data_offset, data_available)) return false;
    return take_block(image, data_offset, data_size, true, out);
}

bool find_resource(Image& image, VersionBlock& out) {
    std::uint16_t mz = 0;
    std::uint32_t header = 0;
    if (!image.u16(0, mz) || mz != 0x5A4D || !image.u32(0x3C, header)) return false;
    const std::uint8_t* signature = image.at(header, 2);
    if (signature == nullptr) return false;
    if (signature[0] == 'N' && signature[1] == 'E') return find_in_ne(image, header, out);
    signature = image.at(header, 4);
    if (signature != nullptr && std::memcmp(signature, "PE\0\0", 4) == 0) {
        return find_in_pe(image, header, out);
    }
    return false;
}

bool find_file_resource(const std::string& dos_path, VersionBlock& out) {
    std::unique_ptr<File> file;
    if (machine().open_file(dos_path, OpenMode::read, false, file) != 0 || !file) return false;
    FileImage image(std::move(file));
    return find_resource(image, out);
}

// --- the key tree of a block ---

struct Node {
    std::size_t start = 0;
    std::size_t end = 0;  // past the node
    std::string key;      // 8-bit; other UTF-16 characters become ?
    std::size_t value_start = 0;
    std::size_t value_size = 0;  // bytes
    bool text = false;           // a PE text value (UTF-16)
    std::size_t children = 0;    // where the first child starts
};

std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

unsigned u16_at(const VersionBlock& b, std::size_t at) {
    return static_cast<unsigned>(b[at] | (b[at + 1] << 8));
}

// The node at `start`, which must end by `limit`.
bool read_node(const VersionBlock& b, std::size_t start, std::size_t limit, bool wide, Node& n) {
    std::size_t header = wide ? 6 : 4;
    if (start > limit || limit - start < header) return false;
    unsigned length = u16_at(b, start);
    unsigned value_length = u16_at(b, start + 2);
    unsigned type = wide ? u16_at(b, start + 4) : 0;
    if (length < header || length > limit - start) return false;
    n.start = start;
    n.end = start + length;
    n.key.clear();
    std::size_t pos = start + header;
    bool ended = false;
    if (wide) {
        while (pos + 2 <= n.end) {
            unsigned c = u16_at(b, pos);
            pos += 2;
            if (c == 0) {
                ended = true;
                break;
            }
            n.key += c < 0x80 ? static_cast<char>(c) : '?';
        }
    } else {
        while (pos < n.end) {
            unsigned char c = b[pos++];
            if (c == 0) {
                ended = true;
                break;
            }
            n.key += static_cast<char>(c);
        }
    }
    if (!ended) return false;
    n.value_start = std::min(align4(pos), n.end);
    n.text = wide && type == 1;
    std::size_t value_bytes = n.text ? static_cast<std::size_t>(value_length) * 2 : value_length;
    std::size_t room = n.end - n.value_start;
    if (value_bytes > room) {
        // Texts whose length was written in bytes rather than characters run
        // past their node by the factor two; take what the node holds.
        if (!n.text) return false;
        value_bytes = room;
    }
    n.value_size = value_bytes;
    n.children = std::min(align4(n.value_start + value_bytes), n.end);
    return true;
}

bool same_key(const std::string& a, std::string_view b) { return same_ascii_nocase(a, b); }

// Windows-1252 for the UTF-16 characters it has; ? for the others.
char to_8bit(unsigned c) {
    static const std::uint16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (unsigned i = 0; i < 32; ++i) {
        if (high[i] != 0 && high[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

bool find_version_resource(const std::uint8_t* image, std::size_t size, VersionBlock& block) {
    MemoryImage memory(image, size);
    VersionBlock found;
    if (!find_resource(memory, found)) return false;
    block = std::move(found);
    return true;
}

std::uint32_t get_file_version_info_size(const std::string& dos_path) {
    VersionBlock block;
    if (!find_file_resource(dos_path, block)) return 0;
    return static_cast<std::uint32_t>(block.size());
}

bool get_file_version_info(const std::string& dos_path, std::uint32_t size, VersionBlock& block) {
    VersionBlock found;
    if (size == 0 || !find_file_resource(dos_path, found)) return false;
    if (found.size() > size) found.resize(size);
    block = std::move(found);
    return true;
}

bool ver_query_value(const VersionBlock& block, const std::string& sub_block, std::string& value) {
    // Which form: the 8-bit key of an NE block follows a 4-byte header, the
    // UTF-16 key of a PE block a 6-byte one.
    bool wide;
    if (block.size() >= 6 + 32 && key_is(block.data() + 6, block.size() - 6, true, "VS_VERSION_INFO")) {
        wide = true;
    } else if (block.size() >= 4 + 16 &&
               key_is(block.data() + 4, block.size() - 4, false, "VS_VERSION_INFO")) {
        wide = false;
    } else {
        return false;
    }
    Node node;
    if (!read_node(block, 0, block.size(), wide, node)) return false;

    std::vector<std::string_view> keys;
    std::string_view rest(sub_block);
    while (!rest.empty()) {
        std::size_t slash = rest.find('\\');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty()) keys.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }

    for (std::string_view key : keys) {
        std::size_t pos = node.children;
        bool found = false;
        Node child;
        while (pos < node.end) {
            if (!read_node(block, pos, node.end, wide, child)) return false;
            if (same_key(child.key, key)) {
                found = true;
                break;
            }
            pos = align4(child.end);
        }
        if (!found) return false;
        node = child;
    }

    const std::uint8_t* v = block.data() + node.value_start;
    value.clear();
    if (node.text) {
        for (std::size_t i = 0; i + 1 < node.value_size; i += 2) {
            unsigned c = static_cast<unsigned>(v[i] | (v[i + 1] << 8));
            if (c == 0) break;
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < node.value_size) {
                unsigned low = static_cast<unsigned>(v[i + 2] | (v[i + 3] << 8));
                if (low >= 0xDC00 && low <= 0xDFFF) i += 2;  // one character, one ?
            }
            value += to_8bit(c);
        }
    } else if (!wide && keys.size() == 3 && same_key(std::string(keys[0]), "StringFileInfo")) {
        // NE texts are 8-bit and end at their NUL.
        for (std::size_t i = 0; i < node.value_size && v[i] != 0; ++i) {
            value += static_cast<char>(v[i]);
        }
    } else {
        value.assign(reinterpret_cast<const char*>(v), node.value_size);
    }
    return true;
}

}  // namespace zrk::platform
