// Path splitting and FAT-style name matching.
#include "image/names.hpp"

namespace zrk::image {

// Splits paths into names, tests and prints names, and finds them with or without regard to ASCII
// case. NameIndex keeps two maps that its add method fills together, one by exact spelling and one
// by upper-case spelling, and its lookups choose between them.
std::vector<std::string> split_image_path(const std::string& path) {
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!name.empty()) names.push_back(std::move(name));
            // A moved-from string has no specified value, so it is emptied before the next name is
            // gathered.
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) names.push_back(std::move(name));
    return names;
}

bool usable_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Makes the same tests as usable_name, so the two must change together: a name refused there needs
// its reason here.
std::string why_unusable(const std::string& name) {
    if (name.empty()) return "an empty name";
    if (name == "." || name == "..") return "a name that is a directory's own or its parent's";
    for (char c : name) {
        if (c == '\\' || c == '/') return "a name with a path separator in it";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "a name with a control character in it";
    }
    return "";
}

std::string printable_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 intact.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            // Three octal digits, from the top bits down: a tab (0x09) prints as \011 and DEL
            // (0x7F) as \177.
            const char octal[] = {'\\', static_cast<char>('0' + (u >> 6)),
                                  static_cast<char>('0' + ((u >> 3) & 7)),
                                  static_cast<char>('0' + (u & 7))};
            out.append(octal, sizeof octal);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool same_name_ignoring_case(const std::string& a, const std::string& b) {
    // Folding never changes a length, so unequal lengths cannot match, and the loop can index both
    // names alike.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

namespace {
std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = ascii_upper(c);
    return out;
}
}  // namespace

void NameIndex::add(const std::string& name, std::size_t index) {
    // A name added twice keeps its first index.
    exact_.try_emplace(name, index);
    // The group's first index stays fixed while the least may move: adding "b" as 0 and then "B"
    // as 1 leaves first at 0 and makes least 1, since 'B' sorts before 'b'.
    const auto [at, added] = folded_.try_emplace(folded(name), Group{index, index, name});
    if (!added && name < at->second.least_name) {
        at->second.least = index;
        at->second.least_name = name;
    }
}

std::optional<std::size_t> NameIndex::exact(const std::string& name) const {
    const auto at = exact_.find(name);
    if (at == exact_.end()) return std::nullopt;
    return at->second;
}

std::optional<std::size_t> NameIndex::first_ignoring_case(const std::string& name) const {
    const auto at = folded_.find(folded(name));
    if (at == folded_.end()) return std::nullopt;
    return at->second.first;
}

std::optional<std::size_t> NameIndex::least_ignoring_case(const std::string& name) const {
    const auto at = folded_.find(folded(name));
    if (at == folded_.end()) return std::nullopt;
    return at->second.least;
}

std::optional<std::size_t> NameIndex::find(const std::string& name) const {
    if (const auto at = exact(name)) return at;
    return first_ignoring_case(name);
}

std::optional<std::size_t> NameIndex::match(const std::string& name, bool& exact) const {
    exact = true;
    if (const auto at = this->exact(name)) return at;
    // Stays false when nothing matches either, so the caller must look at the result before this
    // flag.
    exact = false;
    return least_ignoring_case(name);
}

// Cuts only from the end, so inner spaces stay, and a field of nothing but padding gives an empty
// string.
std::string trim_field(const char* field, std::size_t size) {
    while (size > 0 && (field[size - 1] == ' ' || field[size - 1] == '\0')) --size;
    return std::string(field, size);
}

}  // namespace zrk::image
