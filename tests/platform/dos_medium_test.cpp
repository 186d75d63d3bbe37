// The DOS machine over a medium that is not a host directory: a small
// read-only medium held in memory stands for an image file (a FAT floppy or
// an ISO 9660 disc). Paths resolve with FAT's case matching over its listing,
// files open and read, the label comes in file-name form, DOS's own rules
// (the read-only attribute, the root) still come first, and every other write
// is refused with EROFS, without the machine knowing what kind of medium it has.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_machine.hpp"
#include "platform/dos/medium.hpp"

namespace zrk::platform::dos {
namespace {

// A read-only tree: directories are the names that others lie below; the
// files of `read_only` carry the read-only attribute.
class MemoryMedium final : public Medium {
public:
    // The keys of files are whole paths joined with '/' and without a leading one, such as
    // DATA/README.TXT; read_only uses the same keys. An empty label means that the medium has
    // none.
    MemoryMedium(std::map<std::string, std::string> files, std::set<std::string> read_only,
                 std::string label)
        : files_(std::move(files)), read_only_(std::move(read_only)), label_(std::move(label)) {}

    // Keys are compared exactly, so the machine must have turned a DOS name into its listed
    // spelling before it asks here.
    Errno stat(const MediumPath& path, Links, EntryInfo& out) override {
        const std::string key = join(path);
        out = EntryInfo{};
        // The root needs its own test: its key is empty, and is_directory("") would look for names
        // that begin with '/', of which there are none.
        if (path.empty() || is_directory(key)) {
            out.kind = EntryKind::directory;
            return 0;
        }
        auto found = files_.find(key);
        if (found == files_.end()) return ENOENT;
        out.kind = EntryKind::file;
        // This flag carries the read-only attribute: the machine reports it for SETUP.INF and
        // answers EACCES for it, before the medium can say EROFS.
        out.owner_writable = read_only_.count(key) == 0;
        out.size = found->second.size();
        out.times.modify_seconds = 315532800;  // 1980-01-01, the FAT epoch
        return 0;
    }
    bool has_entry(const MediumPath& path) override {
        EntryInfo ignored;
        return stat(path, Links::refuse, ignored) == 0;
    }
    // Gives the names directly below directory, each once. For the root, DATA/README.TXT,
    // SETUP.EXE and SETUP.INF become DATA, SETUP.EXE and SETUP.INF. A directory that does not
    // exist gives an empty list and no error.
    Errno list(const MediumPath& directory, std::vector<std::string>& names) override {
        // The closing slash keeps DATA from also matching a name such as DATA2/X; the root's empty
        // prefix matches every key.
        const std::string prefix = directory.empty() ? "" : join(directory) + "/";
        names.clear();
        for (const auto& [key, text] : files_) {
            if (key.rfind(prefix, 0) != 0) continue;
            const std::string rest = key.substr(prefix.size());
            // Without a slash find gives npos, and substr then takes the whole rest, which is a
            // file's own name.
            const std::string name = rest.substr(0, rest.find('/'));
            // Comparing with the last name alone is enough because the map is sorted: all keys
            // that begin with the same directory lie side by side.
            if (names.empty() || names.back() != name) names.push_back(name);
        }
        return 0;
    }
    Errno open_file(const MediumPath& path, OpenMode mode, bool text,
                    std::unique_ptr<File>& out) override {
        // The mode is tested before the name, so a write gives EROFS here whether or not the file
        // exists.
        if (mode != OpenMode::read) return EROFS;
        auto found = files_.find(join(path));
        if (found == files_.end()) return is_directory(join(path)) ? EACCES : ENOENT;
        (void)text;  // none of these files has a line end to turn
        // The file takes its own copy of the bytes and so does not depend on the medium after it
        // is opened.
        out = std::make_unique<MemoryFile>(found->second);
        return 0;
    }
    Errno read_label(std::string& out) override {
        if (label_.empty()) return ENOENT;
        out = label_;
        return 0;
    }
    Errno disk_space(host::DiskSpace& out) override {
        out = host::DiskSpace{512, 0, 2880};  // a full 1.44 MB floppy
        return 0;
    }
    // The writing calls all answer EROFS without looking at the path. A different error seen by a
    // test must therefore have been decided by the machine before it came here.
    Errno check_write_access(const MediumPath&) override { return EROFS; }
    Errno make_directory(const MediumPath&) override { return EROFS; }
    Errno remove_directory(const MediumPath&) override { return EROFS; }
    Errno remove_file(const MediumPath&) override { return EROFS; }
    Errno rename(const MediumPath&, const MediumPath&) override { return EROFS; }
    Errno set_read_only(const MediumPath&, bool) override { return EROFS; }
    Errno set_times(const MediumPath&, const FileTimes&) override { return EROFS; }
    Errno write_label(const std::string&) override { return EROFS; }
    // No host file stands behind any entry, so there is no path to give.
    Errno host_path(const MediumPath&, std::string&) override { return ENOENT; }
    Errno enter(const MediumPath&) override { return 0; }
    // The result is a reference, so the empty string has to be a member; a temporary would be gone
    // on return.
    const std::string& host_root() const override { return no_root_; }

private:
    class MemoryFile final : public File {
    public:
        explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
        Errno read(void* buffer, std::size_t n, std::size_t& got) override {
            // at_ never passes the size, because got is limited to what is left, so the unsigned
            // subtraction cannot wrap. For "hello" and a buffer of 16 the first read gets 5 and
            // the next gets 0.
            got = std::min(n, bytes_.size() - at_);
            // string::copy adds no closing zero; readers have to go by got.
            bytes_.copy(static_cast<char*>(buffer), got, at_);
            at_ += got;
            return 0;
        }
        Errno write(const void*, std::size_t, std::size_t& put) override {
            put = 0;
            return EBADF;
        }
        // Line reading is not offered, so whoever reads a file of this medium, the profile
        // functions included, has to go through read().
        Errno read_line(char*, std::size_t, bool& got) override {
            got = false;
            return ENOSYS;
        }
        Errno close() override { return 0; }
        Errno facts(OpenFileFacts& out) override {
            out = OpenFileFacts{};
            out.regular = true;
            out.size = bytes_.size();
            return 0;
        }

    private:
        std::string bytes_;
        std::size_t at_ = 0;
    };

    // Builds the key used by files_: DATA and README.TXT become DATA/README.TXT, and the empty
    // path becomes an empty key.
    static std::string join(const MediumPath& path) {
        std::string key;
        for (const auto& name : path) key += (key.empty() ? "" : "/") + name;
        return key;
    }
    // A directory exists only through the files below it: DATA is one because a key begins with
    // "DATA/". An empty directory cannot be represented.
    bool is_directory(const std::string& key) const {
        for (const auto& [name, text] : files_)
            if (name.rfind(key + "/", 0) == 0) return true;
        return false;
    }

    // list() relies on the sorted order of this map.
    std::map<std::string, std::string> files_;
    std::set<std::string> read_only_;
    std::string label_;
    std::string no_root_;
};

class ImageLikeDrive : public ::testing::Test {
protected:
    void SetUp() override {
        MachineConfig config;
        // Index 0 is drive A, the only drive set up here.
        DriveConfig& a = config.drives[0];
        a.present = true;
        a.type = drive_removable;
        a.media = {"disk1.img"};
        config.program = "A:\\SETUP.EXE";
        // The factory ignores the name it is given, so disk1.img need not exist on the host.
        machine = make_dos_machine(std::move(config), [](const std::string&) {
            return std::make_unique<MemoryMedium>(
                std::map<std::string, std::string>{{"SETUP.EXE", "MZ"},
                                                   {"SETUP.INF", "[disks]\n1=ZRKINST 1\n"},
                                                   {"DATA/README.TXT", "hello"}},
                std::set<std::string>{"SETUP.INF"}, "ZRKINST 2");
        });
        // A fatal failure in SetUp keeps the test body from running with a null machine.
        ASSERT_NE(machine, nullptr);
    }
    std::unique_ptr<DosMachine> machine;
};

TEST_F(ImageLikeDrive, NamesMatchAsOnFatAndFilesRead) {
    std::unique_ptr<File> file;
    ASSERT_EQ(machine->open_file("a:\\data\\readme.txt", OpenMode::read, false, file), 0);
    char buffer[16] = {};
    std::size_t got = 0;
    ASSERT_EQ(file->read(buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "hello");
    FileAttributes attributes;
    ASSERT_EQ(machine->get_attributes("A:\\Data", attributes), 0);
    EXPECT_TRUE(attributes.directory);
    ASSERT_EQ(machine->get_attributes("A:\\SETUP.INF", attributes), 0);
    EXPECT_TRUE(attributes.read_only);
    EXPECT_EQ(machine->get_attributes("A:\\MISSING.TXT", attributes), ENOENT);
    // The same section and key do exist in SETUP.INF, so getting the default shows that the file
    // is not searched unless it is named.
    EXPECT_EQ(machine->profile_string("disks", "1", "none", 64), "none")
        << "no [windows] profile on this machine";
    EXPECT_EQ(machine->private_profile_string("disks", "1", "none", 64, "A:\\setup.inf"),
              "ZRKINST 1");
}

TEST_F(ImageLikeDrive, TheLabelComesInFileNameForm) {
    std::string label;
    ASSERT_EQ(machine->read_volume_label(0, label), 0);
    // Split as a file name, the label has "ZRKINST " as its first eight characters and "2" after
    // them. The padding space goes and a dot comes between, while find_volume_label below returns
    // the label as the medium holds it.
    EXPECT_EQ(label, "ZRKINST.2");
    ASSERT_EQ(machine->find_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST 2");
}

TEST_F(ImageLikeDrive, DrivesAndDirectoriesWorkWithoutAHostDirectory) {
    // The drive and the directory are both set first, because the bare README.TXT below resolves
    // against them.
    ASSERT_EQ(machine->select_drive(0), 0);
    ASSERT_EQ(machine->change_directory("A:\\DATA"), 0);
    std::string current;
    ASSERT_EQ(machine->get_current_directory(0, current), 0);
    EXPECT_EQ(current, "A:\\DATA");
    std::unique_ptr<File> file;
    EXPECT_EQ(machine->open_file("README.TXT", OpenMode::read, false, file), 0);
    std::string host;
    EXPECT_EQ(machine->host_path("A:\\SETUP.EXE", host), ENOENT) << "nothing to start natively";
    DiskGeometry geometry;
    ASSERT_EQ(machine->disk_free(0, geometry), 0);
    // The medium's 0 and 2880 must come through as they are.
    EXPECT_EQ(geometry.available_clusters, 0u);
    EXPECT_EQ(geometry.total_clusters, 2880u);
}

TEST_F(ImageLikeDrive, EveryWriteIsRefusedAsAReadOnlyMedium) {
    std::unique_ptr<File> file;
    FileTimes times;
    struct Write {
        const char* what;
        Errno result;
    };
    // The calls run in order while the array is filled, and the results are checked afterwards.
    // Refused calls change nothing, so none affects a later one. Renaming SETUP.INF or clearing
    // its attribute gives EROFS, not EACCES: the read-only attribute does not forbid these two.
    const Write writes[] = {
        {"create a file", machine->open_file("A:\\NEW.TXT", OpenMode::write, false, file)},
        {"append", machine->open_file("A:\\LOG.TXT", OpenMode::append_update, true, file)},
        {"delete", machine->delete_file("A:\\DATA\\README.TXT")},
        {"make a directory", machine->make_directory("A:\\NEWDIR")},
        {"rename", machine->rename_file("A:\\SETUP.INF", "A:\\SETUP.OLD")},
        {"clear read-only", machine->set_read_only("A:\\SETUP.INF", false)},
        {"stamp", machine->set_file_times("A:\\SETUP.INF", times)},
        {"write access", machine->check_access("A:\\DATA\\README.TXT", true)},
        {"relabel", machine->rename_volume_label(0, "OTHER")},
    };
    for (const Write& w : writes) EXPECT_EQ(w.result, EROFS) << w.what;
    // DOS's own rules come first where they apply: a read-only file, a directory.
    EXPECT_EQ(machine->open_file("A:\\SETUP.INF", OpenMode::write, false, file), EACCES);
    // The same call on README.TXT above gives EROFS; the attribute of SETUP.INF makes the
    // difference.
    EXPECT_EQ(machine->delete_file("A:\\SETUP.INF"), EACCES);
    EXPECT_EQ(machine->remove_directory("A:\\"), EACCES);
    EXPECT_EQ(machine->check_access("A:\\SETUP.INF", true), EACCES);
    EXPECT_EQ(machine->check_access("A:\\SETUP.INF", false), 0);
    // The name is looked up before the write is refused, so a missing file is still ENOENT.
    EXPECT_EQ(machine->delete_file("A:\\NOTHERE.TXT"), ENOENT);
}

}  // namespace
}  // namespace zrk::platform::dos
