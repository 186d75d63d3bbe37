// Reading the machine file (INI text that maps drive letters to host
// directories) and building the built-in default machine; finding which one
// applies (ZRK_MACHINE, $XDG_CONFIG_HOME/zarnok/machine.ini, the default).
// Every fault in a machine file is one line naming the file and the line.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ascii.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/dos/image_medium.hpp"

namespace zrk::platform::dos {

namespace {

// '\r' counts as a blank so that lines ending in CR LF lose the CR when they are trimmed; '\n'
// need not be here, since std::getline has already removed it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Two indices close in from the ends. For text that is all blanks the first runs up to the second,
// and the substr of length zero gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

// A value: text up to a comment (";" or "#" after a blank, outside quotes);
// a value that is one "quoted text" loses its quotes.
bool parse_value(const std::string& raw, std::string& value, std::string& why) {
    // For the raw text ` "a;b" ; note` the first ';' is inside quotes and stays, the second
    // follows a blank outside them and cuts, and what is left, "a;b" in quotes, then loses its
    // quotes. A ';' with no blank before it, as in x;y, is part of the value.
    std::string s = trim(raw);
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (s[i] == ';' || s[i] == '#') && (i == 0 || is_blank(s[i - 1]))) {
            s = trim(s.substr(0, i));
            break;
        }
    }
    if (quoted) {
        why = "unterminated quote";
        return false;
    }
    // The second quote must also be the last character. A list such as "A B" "C D" begins and ends
    // with a quote too, but its second quote comes earlier, so it keeps all four for split_words
    // to read.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"' && s.find('"', 1) == s.size() - 1)
        s = s.substr(1, s.size() - 2);
    value = s;
    return true;
}

// Words separated by blanks; "double quotes" keep blanks inside one word.
bool split_words(const std::string& s, std::vector<std::string>& words, std::string& why) {
    // A quote opens a quoted word just at the start of a word; further in it is an ordinary
    // character. A closing quote ends the word at once, so "a"b gives the two words a and b, and
    // "" gives one empty word.
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        if (i >= s.size()) break;
        std::string word;
        if (s[i] == '"') {
            std::size_t close = s.find('"', i + 1);
            if (close == std::string::npos) {
                why = "unterminated quote";
                return false;
            }
            word = s.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < s.size() && !is_blank(s[i])) word += s[i++];
        }
        words.push_back(word);
    }
    return true;
}

// Accepts plain decimal digits, with no sign and no blanks. `out` is written on success alone, so
// a caller's value survives a refusal.
bool parse_number(const std::string& s, std::uint64_t& out) {
    // UINT64_MAX has 20 digits, so longer text is refused before the loop, even when the extra
    // digits are leading zeros.
    if (s.empty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. With v =
        // 1844674407370955161 a next digit of 5 gives exactly UINT64_MAX and passes; for a 6 the
        // limit drops to 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// A size as the product file writes one: a whole number of bytes, or one with
// K (1024) or M (1048576) after it, in either case.
bool parse_size(const std::string& s, std::uint64_t& out) {
    std::string digits = s;
    unsigned shift = 0;
    if (!digits.empty()) {
        const char unit = digits.back();
        // A last character that is no unit leaves the shift at 0 and stays in the text, so
        // parse_number judges it: 12X fails there. A lone K fails as well, because nothing is left
        // once the unit is taken off.
        shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : 0;
        if (shift != 0) digits.pop_back();
    }
    std::uint64_t v = 0;
    // The bound is checked before the shift, which would drop high bits without a sign of it.
    // 1440K becomes 1440 << 10 = 1474560.
    if (!parse_number(digits, v) || v > (UINT64_MAX >> shift)) return false;
    out = v << shift;
    return true;
}

// `range` is put straight after the opening bracket, so it must bring its own trailing comma and
// blank, as "1 to 4294967295, " does, or be empty.
std::string bad_size(const std::string& key, const std::string& value, const char* range) {
    return "bad number for " + key + ": '" + value + "' (" + range +
           "a whole number of bytes, or of K (1024) or M (1048576) bytes: 1457664, 1440K, 2M)";
}

std::string home_directory() { return host::home_directory(); }

// An XDG base directory: the variable when it holds an absolute path, else ~/fallback.
std::string xdg_directory(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v != nullptr && host::is_absolute_path(v)) return v;
    return home_directory() + "/" + fallback;
}

// Where a host path's last name starts: after its last separator (npos: none).
std::size_t last_separator(const std::string& host_path) {
    // The index runs one ahead of the character it tests, because an unsigned counter could not
    // step below zero to end the loop.
    for (std::size_t i = host_path.size(); i > 0; --i)
        if (host::is_path_separator(host_path[i - 1])) return i - 1;
    return std::string::npos;
}

// The directory that holds a host path's last name: "." for a bare name, and
// a root keeps its separator ("/", "C:\\").
std::string parent_directory(const std::string& host_path) {
    const std::size_t slash = last_separator(host_path);
    if (slash == std::string::npos) return ".";
    std::string parent = host_path.substr(0, slash);
    // Cutting at the separator would turn /x into an empty string and C:\x into C:, neither of
    // which names the root, so in these two cases the separator is kept.
    if (parent.empty() || parent.back() == ':') parent = host_path.substr(0, slash + 1);
    return parent;
}

// Whether a name looks like a disk image's, for the message when it is missing.
bool image_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // Lower case on both sides lets DISK.IMG match img. The answer affects the wording of a
    // message and nothing else; whether a file is an image is decided by reading it.
    std::string extension = lower(name.substr(dot + 1));
    for (const char* e : {"img", "ima", "vfd", "flp", "dsk", "iso"})
        if (extension == e) return true;
    return false;
}

// A medium named in the machine file: a host directory or a disk image file,
// made absolute and canonical. An image is opened once here, so one the
// machine cannot read is named now, with what is wrong with it.
bool host_medium(const std::string& given, const std::string& base, std::string& out,
                 bool& iso_image, std::string& why) {
    std::string p = given;
    // rfind with position 0 is a test for a prefix. ~/disks becomes the home directory plus
    // /disks, while ~name/disks is not expanded and is taken as a relative path.
    if (p == "~" || p.rfind("~/", 0) == 0) p = home_directory() + p.substr(1);
    // Must come before the base directory is added: an empty path would otherwise become the base
    // directory itself and be accepted.
    if (p.empty()) {
        why = "empty path";
        return false;
    }
    if (!host::is_absolute_path(p)) p = (base.empty() ? std::string(".") : base) + "/" + p;
    // The canonical form is what parse_machine_text stores and compares, so two spellings of one
    // disk are found equal when path = is looked up among the media.
    if (host::canonical_path(p, out) != 0) {
        why = (image_name(given) ? "no such disk image: " : "no such directory: ") + given;
        return false;
    }
    host::EntryInfo info;
    iso_image = false;
    // A directory needs no further check and leaves `iso_image` false. What follows deals with
    // things that are not directories.
    if (host::stat_path(out, info) == 0 && info.kind == host::EntryKind::directory) return true;
    image::ImageKind kind = image::ImageKind::fat;
    std::string image_why;
    if (info.kind != host::EntryKind::file) {
        why = "not a directory: " + given;
        return false;
    }
    // Both failing verdicts pass on the reader's own reason, but they are worded apart: a file of
    // the wrong sort points to a wrong path, a damaged image to a bad copy of the right one.
    switch (inspect_image_file(out, kind, image_why)) {
        case ImageVerdict::sound: break;
        case ImageVerdict::not_an_image:
            why = "not a directory: " + given + ", nor a disk image (" + image_why + ")";
            return false;
        case ImageVerdict::damaged:
            why = "a damaged disk image: " + given + ": " + image_why;
            return false;
    }
    // Read after the switch because `kind` is filled in for a sound image alone; the other
    // verdicts have returned by now.
    iso_image = kind == image::ImageKind::iso9660;
    return true;
}

// Either slash is accepted after the colon. C: is too short and C:FOO has no slash, so both are
// refused. A path that passes has a letter in front, which dos_drive relies on.
bool dos_absolute(const std::string& p) {
    return p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

// Looks at the first character alone, so it serves the bare letter of a [drive X] header as well
// as a full path. The text must not be empty and must begin with a letter; callers check that
// first.
int dos_drive(const std::string& p) { return drive_index(p[0]); }

// `none` is the state before the first header; a key met there is an error.
enum class Section { none, drive, environment, windows, program, memory };

// A grace in seconds that a timer can still count in milliseconds (49 days).
constexpr std::uint64_t longest_grace_seconds = 4294967;

}  // namespace

// Works in two passes. The loop checks what one line can tell by itself, including that host paths
// exist; the part after it checks what depends on several sections, so these may come in any
// order. The result is built in a local `cfg`, so `out` is unchanged on failure.
bool parse_machine_text(const std::string& text, const std::string& base_directory,
                        const std::string& name, MachineConfig& out, std::string& error) {
    MachineConfig cfg;
    cfg.program.clear();
    bool program_set = false;
    Section section = Section::none;
    int drive = -1;
    std::array<int, drive_count> drive_line{};  // header line of each drive section
    // Kept out of `cfg` until the end, because the meaning of path = depends on media =, which may
    // come later in the section: alone it is the drive's one disk, beside media it picks the disk
    // to start with.
    std::array<std::string, drive_count> drive_path;
    std::array<int, drive_count> path_line{};
    std::array<bool, drive_count> type_given{};
    // CD images make a CD-ROM drive unless the machine file says otherwise.
    std::array<bool, drive_count> path_iso{};
    std::array<bool, drive_count> media_all_iso;
    // Starts true because each medium is combined into it with &&. A drive without media keeps
    // this true, but the flag is read for changers alone, and a changer has at least one medium.
    media_all_iso.fill(true);
    std::vector<std::pair<std::string, int>> dos_paths;  // [windows]/[program] values to check
    std::vector<std::string> seen_keys;  // keys of the current section (duplicates are errors)
    std::vector<std::string> seen_sections;

    // Returns false so that a caller can report and leave in one statement. The message reads like
    // machine.ini:7: missing key before '='.
    auto fail = [&](int line, const std::string& what) {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    };

    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        std::string s = trim(raw);
        if (s.empty() || s[0] == ';' || s[0] == '#') continue;
        if (s[0] == '[') {
            // The first ']' ends the header, even one between quotes.
            std::size_t close = s.find(']');
            if (close == std::string::npos) return fail(line, "bad section header: " + s);
            std::string after = trim(s.substr(close + 1));
            if (!after.empty() && after[0] != ';' && after[0] != '#')
                return fail(line, "text after the section header: " + s);
            std::string inner = trim(s.substr(1, close - 1));
            std::vector<std::string> words;
            std::string why;
            if (!split_words(inner, words, why)) return fail(line, why);
            std::string key = words.empty() ? std::string() : lower(words[0]);
            std::string canonical;
            // Section and drive index change together: the index is set again just for a drive
            // header, so the keys of a drive section can use it on `cfg.drives` without a check.
            drive = -1;
            if (key == "drive") {
                // The second word must be a single letter, so [drive A:] is refused like [drive
                // 1].
                if (words.size() != 2 || words[1].size() != 1 || !is_ascii_letter(words[1][0]))
                    return fail(line, "drive letter out of range (A to Z): [" + inner + "]");
                drive = dos_drive(words[1]);
                section = Section::drive;
                // Built from the index and not from the text as written, so different spellings
                // that lead to the same drive count as the same section.
                canonical = "drive " + drive_name(drive);
                cfg.drives[drive].present = true;
                drive_line[drive] = line;
            } else if (words.size() == 1 && key == "environment") {
                section = Section::environment;
                canonical = key;
            } else if (words.size() == 1 && key == "windows") {
                section = Section::windows;
                canonical = key;
            } else if (words.size() == 1 && key == "program") {
                section = Section::program;
                canonical = key;
            } else if (words.size() == 1 && key == "memory") {
                section = Section::memory;
                canonical = key;
            } else {
                return fail(line, "unknown section [" + inner + "]");
            }
            // A section cannot be continued further down. That is what makes it right to clear
            // `seen_keys` at each header: no earlier key of the same section can be forgotten.
            for (const auto& seen : seen_sections)
                if (seen == canonical) return fail(line, "section [" + canonical + "] given twice");
            seen_sections.push_back(canonical);
            seen_keys.clear();
            continue;
        }
        // The first '=' divides the line, so a value may hold more of them: OPTS = a=b sets OPTS
        // to a=b.
        std::size_t eq = s.find('=');
        if (eq == std::string::npos) return fail(line, "bad line (neither [section] nor key = value): " + s);
        std::string key = trim(s.substr(0, eq));
        if (key.empty()) return fail(line, "missing key before '='");
        std::string value, why;
        if (!parse_value(s.substr(eq + 1), value, why)) return fail(line, why);
        if (section == Section::none) return fail(line, "key outside a section: " + key);
        // The lower-case copy is for matching; `key` keeps its spelling for messages and for the
        // names of environment variables. Two variables that differ in case alone are therefore
        // duplicates.
        std::string lkey = lower(key);
        for (const auto& k : seen_keys)
            if (k == lkey) return fail(line, "key given twice: " + key);
        seen_keys.push_back(lkey);

        switch (section) {
        case Section::none:
            break;
        case Section::drive: {
            DriveConfig& d = cfg.drives[drive];
            if (lkey == "type") {
                static const std::pair<const char*, unsigned> types[] = {
                    {"removable", drive_removable}, {"fixed", drive_fixed}, {"remote", drive_remote},
                    {"cdrom", drive_cdrom},         {"ramdisk", drive_ramdisk}};
                bool found = false;
                for (const auto& [n, t] : types)
                    if (lower(value) == n) {
                        d.type = t;
                        found = true;
                    }
                if (!found)
                    return fail(line, "unknown drive type '" + value +
                                          "' (removable, fixed, remote, cdrom or ramdisk)");
                // Remembered because the type is otherwise chosen after the loop from the media,
                // and that choice must not replace one given here.
                type_given[drive] = true;
            } else if (lkey == "path") {
                std::string dir;
                bool iso = false;
                if (!host_medium(value, base_directory, dir, iso, why)) return fail(line, why);
                drive_path[drive] = dir;
                path_line[drive] = line;
                path_iso[drive] = iso;
            } else if (lkey == "media") {
                std::vector<std::string> words;
                if (!split_words(value, words, why)) return fail(line, why);
                // A bare media = would otherwise make a changer with no disk in it, which the
                // later steps do not expect.
                if (words.empty()) return fail(line, "media = names no directory");
                for (const auto& w : words) {
                    std::string dir;
                    bool iso = false;
                    if (!host_medium(w, base_directory, dir, iso, why)) return fail(line, why);
                    d.media.push_back(dir);
                    // One medium that is not an ISO image turns this off for good, whatever
                    // follows it.
                    media_all_iso[drive] = media_all_iso[drive] && iso;
                }
                // Naming media makes the drive a changer, even when the list holds a single disk.
                d.changer = true;
            } else if (lkey == "free") {
                std::uint64_t v = 0;
                if (!parse_size(value, v)) return fail(line, bad_size("free", value, ""));
                d.free_bytes = v;
            } else if (lkey == "cluster") {
                std::uint64_t v = 0;
                // The upper bound keeps the cast below from dropping bits. Zero is refused here,
                // though free = 0 is accepted.
                if (!parse_size(value, v) || v == 0 || v > UINT32_MAX)
                    return fail(line, bad_size("cluster", value, "1 to 4294967295, "));
                d.cluster_bytes = static_cast<std::uint32_t>(v);
            } else {
                return fail(line, "unknown key in a drive section: " + key +
                                      " (type, path, media, free, cluster)");
            }
            break;
        }
        case Section::environment:
            cfg.environment.emplace_back(key, value);
            break;
        case Section::windows:
            if (lkey == "directory" || lkey == "system" || lkey == "profile") {
                // Checked before the value is stored, so each entry of `dos_paths` starts with a
                // drive letter and can be looked up after the loop. The conditional expression
                // below picks the field that is assigned to.
                if (!dos_absolute(value))
                    return fail(line, key + " must be a DOS path such as C:\\WINDOWS: '" + value + "'");
                (lkey == "directory" ? cfg.windows_directory
                 : lkey == "system"  ? cfg.system_directory
                                     : cfg.profile) = value;
                dos_paths.emplace_back(value, line);
            } else if (lkey == "runner") {
                cfg.runner = value;
            } else {
                return fail(line, "unknown key in [windows]: " + key +
                                      " (directory, system, profile, runner)");
            }
            break;
        case Section::program:
            if (lkey == "grace") {
                std::uint64_t v = 0;
                // Zero is a valid value with a meaning of its own, as the message says. The
                // largest, 4294967 seconds, is 4294967000 milliseconds and fits in 32 bits; one
                // second more would not.
                if (!parse_number(value, v) || v > longest_grace_seconds)
                    return fail(line, "bad number for grace: '" + value + "' (0 to " +
                                          std::to_string(longest_grace_seconds) +
                                          " seconds; 0 waits for ever)");
                cfg.end_grace_seconds = static_cast<std::uint32_t>(v);
                break;
            }
            if (lkey != "path")
                return fail(line, "unknown key in [program]: " + key + " (path, grace)");
            if (!dos_absolute(value))
                return fail(line, "path must be a DOS path such as A:\\BOOT.EXE: '" + value + "'");
            cfg.program = value;
            program_set = true;
            dos_paths.emplace_back(value, line);
            break;
        case Section::memory: {
            if (lkey != "free") return fail(line, "unknown key in [memory]: " + key + " (free)");
            std::uint64_t v = 0;
            if (!parse_size(value, v)) return fail(line, bad_size("free", value, ""));
            // A size too large for 32 bits is capped, not refused as it is for cluster: 5000M is
            // 5242880000 bytes and is stored as 4294967295.
            cfg.memory_free = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
            break;
        }
        }
    }

    bool any = false;
    // From here the whole text has been read. Each drive gets its final type and its list of
    // media, and faults point back to the line noted for that drive.
    for (int d = 0; d < drive_count; ++d) {
        DriveConfig& dc = cfg.drives[d];
        if (!dc.present) continue;
        any = true;
        std::string letter = drive_name(d);
        if (dc.changer) {
            if (!type_given[d]) dc.type = drive_removable;  // a changer holds disks
            // Must follow the line above, whose default it replaces: a changer with one floppy
            // image among its CD images stays removable.
            if (!type_given[d] && media_all_iso[d]) dc.type = drive_cdrom;
            // With media = a.img b.img and path = b.img the drive starts at index 1. If a disk is
            // listed twice, the first place counts.
            if (!drive_path[d].empty()) {
                bool found = false;
                for (std::size_t i = 0; i < dc.media.size(); ++i)
                    if (dc.media[i] == drive_path[d]) {
                        dc.first_medium = i;
                        found = true;
                        break;
                    }
                if (!found) return fail(path_line[d], "path of drive " + letter + " is not one of its media");
            }
        } else if (drive_path[d].empty()) {
            return fail(drive_line[d], "drive " + letter + " has neither path = nor media =");
        } else {
            // A plain drive becomes a list of one, so code that uses the configuration finds the
            // disk in `media` for both kinds of drive.
            dc.media.push_back(drive_path[d]);
            // A directory, or an image that is not ISO 9660, leaves the type at the default of
            // DriveConfig.
            if (!type_given[d] && path_iso[d]) dc.type = drive_cdrom;
        }
    }
    // Concerns the text as a whole, so the message carries no line number. An empty file ends up
    // here.
    if (!any) {
        error = name + ": the machine names no drive (add a [drive X] section)";
        return false;
    }
    // The default is not added to `dos_paths`, so a machine without a drive A is accepted as long
    // as its file does not name a program there.
    if (!program_set) cfg.program = "A:\\BOOT.EXE";
    // Has to wait until all headers are read, because [windows] may stand above the [drive C] it
    // refers to.
    for (const auto& [p, l] : dos_paths)
        if (!cfg.drives[dos_drive(p)].present)
            return fail(l, "'" + p + "' is on drive " + drive_name(dos_drive(p)) +
                               ", which the machine does not have");
    // The Windows directory implies the other two, as on Windows.
    if (!cfg.windows_directory.empty()) {
        std::string dir = cfg.windows_directory;
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        if (cfg.system_directory.empty()) cfg.system_directory = dir + "SYSTEM";
        if (cfg.profile.empty()) cfg.profile = dir + "WIN.INI";
    }
    out = std::move(cfg);
    return true;
}

// Makes a machine with two drives: A is the working directory, offered as a CD-ROM, and C is a
// fixed disk in the user's data directory. As in the parser, `out` is written at the end alone.
bool default_machine_config(MachineConfig& out, std::string& error) {
    MachineConfig cfg;
    std::string a;
    if (Errno e = host::canonical_path(".", a)) {
        error = std::string("zarnok: cannot read the working directory: ") + std::strerror(e);
        return false;
    }
    // Drive C is made when a run decides to stage, not when the machine is
    // built: a run that starts the installer from its media writes nothing.
    std::string c = xdg_directory("XDG_DATA_HOME", ".local/share") + "/zarnok/drive_c";
    // These two host directories are the places that TMP and the system directory below name as
    // C:\TEMP and C:\WINDOWS\SYSTEM. Change the two sides together, or programs are pointed at
    // directories that were not made.
    cfg.made_before_writing = {c + "/TEMP", c + "/WINDOWS/SYSTEM"};
    cfg.drives[0].present = true;
    cfg.drives[0].type = drive_cdrom;
    cfg.drives[0].media.push_back(a);
    cfg.drives[2].present = true;
    cfg.drives[2].type = drive_fixed;
    cfg.drives[2].media.push_back(c);
    cfg.environment.emplace_back("TMP", "C:\\TEMP");
    cfg.windows_directory = "C:\\WINDOWS";
    cfg.system_directory = "C:\\WINDOWS\\SYSTEM";
    cfg.profile = "C:\\WINDOWS\\WIN.INI";
    cfg.program = "A:\\BOOT.EXE";
    out = std::move(cfg);
    return true;
}

// Returns null with `error` filled in when the text is refused; `base_directory` is where relative
// host paths start, and `name_for_errors` is the prefix of messages.
std::unique_ptr<DosMachine> machine_from_text(const std::string& text, const std::string& base_directory,
                                           const std::string& name_for_errors, std::string& error) {
    MachineConfig cfg;
    if (!parse_machine_text(text, base_directory, name_for_errors, cfg, error)) return nullptr;
    return make_dos_machine(std::move(cfg));
}

namespace {
// A machine file names a few drives and directories; anything larger is no
// machine file.
constexpr std::uint64_t largest_machine_file = 1u << 20;
}  // namespace

namespace {
// Reads a machine file: only a regular file of a sensible size, so that a
// device (/dev/zero) or a huge file is refused with a reason, not read for ever.
// Empty `error` on success.
std::string read_machine_text(const std::string& host_path, std::string& error) {
    const std::size_t slash = last_separator(host_path);
    const std::string parent = parent_directory(host_path);
    // A bare name has no separator and is used whole, with "." as its parent.
    const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
    host::EntryInfo info;
    if (Errno e = host::stat_path(host_path, info)) {
        error = std::strerror(e);
        return {};
    }
    // Answered before anything is opened, so that a directory gets this plain reason and not
    // whatever error opening it as a file would give.
    if (info.kind == host::EntryKind::directory) {
        error = "it is a directory";
        return {};
    }
    host::Directory dir;
    host::FileHandle file;
    Errno e = host::open_directory(parent, dir);
    if (e == 0) e = host::open_file(dir, name, host::FileAccess::read, host::Links::follow, file);
    // The first error is kept and skips the steps after it. The second stat asks the open handle,
    // so the kind and size tested below belong to the file that will be read, even if the path has
    // come to name another since the first stat.
    if (e == 0) e = file.stat(info);
    if (e != 0) {
        error = std::strerror(e);
        return {};
    }
    if (info.kind != host::EntryKind::file) {
        error = "it is not a regular file";
        return {};
    }
    if (info.size > largest_machine_file) {
        error = "it is larger than " + std::to_string(largest_machine_file) + " bytes";
        return {};
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        std::size_t got = 0;
        if (Errno r = file.read(buffer, sizeof buffer, got)) {
            error = std::strerror(r);
            return {};
        }
        // A successful read of no bytes marks the end of the file.
        if (got == 0) break;
        text.append(buffer, got);
        // The size was taken before reading, and a file can grow meanwhile, so the limit is
        // applied to the bytes received too. At most one buffer beyond it is held before the read
        // is given up.
        if (text.size() > largest_machine_file) {
            error = "it is larger than " + std::to_string(largest_machine_file) + " bytes";
            return {};
        }
    }
    return text;
}
}  // namespace

std::unique_ptr<DosMachine> machine_from_file(const std::string& host_path, std::string& error) {
    std::string reason;
    const std::string text = read_machine_text(host_path, reason);
    // Success is judged by the reason and not by the text, since an empty file reads without
    // error; the parser then reports that it names no drive.
    if (!reason.empty()) {
        error = host_path + ": cannot read the machine file: " + reason;
        return nullptr;
    }
    // Relative paths in the file count from the file's own directory.
    return machine_from_text(text, parent_directory(host_path), host_path, error);
}

// The first source that applies decides, and its failure is final: a bad file named by ZRK_MACHINE
// gives an error and does not fall back to the user's file or the default. An empty ZRK_MACHINE
// counts as unset, and a set one comes even before the host's own drives.
std::unique_ptr<DosMachine> load_machine(std::string& error) {
    if (const char* named = std::getenv("ZRK_MACHINE"); named != nullptr && named[0] != '\0')
        return machine_from_file(named, error);
    // A host with drive letters of its own (Windows) is its own DOS machine.
    if (std::unique_ptr<DosMachine> native = native_machine()) return native;
    std::string config = xdg_directory("XDG_CONFIG_HOME", ".config") + "/zarnok/machine.ini";
    host::EntryInfo info;
    // It is enough that something exists at this path. If it cannot be read or parsed the user
    // hears of it, where the default machine would hide the mistake.
    if (host::stat_path(config, info) == 0) return machine_from_file(config, error);
    MachineConfig cfg;
    if (!default_machine_config(cfg, error)) return nullptr;
    return make_dos_machine(std::move(cfg));
}

}  // namespace zrk::platform::dos
