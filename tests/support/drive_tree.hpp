// A DOS machine on a fresh temporary directory for tests: declare drives,
// build, and the machine is installed (ScopedMachine) until the tree goes;
// the tree, the working directory and the previous machine are restored then.
//
//     zrk::test::DriveTree tree;
//     tree.drive('A', "removable").drive('C', "fixed").env("TMP", "C:\\TEMP");
//     tree.mkdir("C:\\TEMP");
//     tree.set_label('A', "ZRKINST 1");
//     tree.write_file("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
//     tree.build();                       // installs the machine
//     ... system code under test ...
//     EXPECT_EQ(tree.read_file("C:\\TEMP\\WINDOWS.PRD"), "...");
//
// Host layout: drive X is <root>/X; changer media are <root>/X1, <root>/X2, ...
// Without any drive declared, build() makes the default machine's shape:
// A cdrom, C fixed with TEMP and WINDOWS\SYSTEM, TMP = C:\TEMP, [windows] C:\WINDOWS.
// Paths given to the file helpers are DOS paths (X:\...) or host paths (/...,
// or on Windows any path below root()).
// Before build() a DOS path maps plainly onto the drive's first medium with the
// spelling kept; after build() it goes through the machine (FAT name matching,
// the medium now in the drive).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace zrk::test {

class DriveTree {
public:
    DriveTree();   // creates the temporary directory
    ~DriveTree();  // uninstalls the machine, restores the working directory, removes the tree
    DriveTree(const DriveTree&) = delete;
    DriveTree& operator=(const DriveTree&) = delete;

    // --- declaring the machine (before build) ---
    // type: removable | fixed | remote | cdrom | ramdisk. The root is created.
    DriveTree& drive(char letter, const std::string& type = "fixed");
    // A changer drive with `media` disks <root>/X1 ... <root>/Xn (n >= 1).
    DriveTree& changer(char letter, int media, const std::string& type = "removable");
    DriveTree& free_space(char letter, std::uint64_t bytes);   // free =
    DriveTree& cluster(char letter, std::uint32_t bytes);      // cluster =
    DriveTree& env(const std::string& name, const std::string& value);  // [environment]
    // [windows]; system and profile default to DIR\SYSTEM and DIR\WIN.INI.
    // build() creates the directories on the host.
    DriveTree& windows(const std::string& directory, const std::string& system = {},
                       const std::string& profile = {});
    DriveTree& runner(const std::string& command);          // [windows] runner
    DriveTree& program(const std::string& dos_path);        // [program] path (default A:\BOOT.EXE)
    DriveTree& memory(std::uint32_t bytes);                 // [memory] free
    DriveTree& extra(const std::string& machine_text);      // raw lines appended to the text

    // Writes the machine text (also to <root>/machine.ini), builds the machine
    // and installs it. A machine that does not build fails the test (it throws).
    platform::dos::DosMachine& build();
    platform::dos::DosMachine& machine();      // after build()
    bool built() const { return machine_ != nullptr; }
    std::string machine_text() const;
    std::string machine_file() const { return root_ + "/machine.ini"; }

    // --- the host side ---
    const std::string& root() const { return root_; }      // the temporary directory
    std::string medium(char letter, int n = 1) const;      // host dir of a drive's n-th medium
    std::string host(const std::string& path);             // host path of a DOS (or host) path

    // --- files (parents are created as needed) ---
    void write_file(const std::string& path, std::string_view bytes);
    std::string read_file(const std::string& path);        // "" and a test failure when missing
    bool exists(const std::string& path);
    void mkdir(const std::string& path);                   // with parents
    void remove(const std::string& path);                  // file or tree; no error when missing

    // --- volume labels (.windows-label in a medium's root) ---
    void set_label(const std::string& medium_dir, const std::string& label);
    void set_label(char letter, const std::string& label, int medium = 1);
    void clear_label(char letter, int medium = 1);
    std::optional<std::string> label(char letter, int medium = 1) const;  // the file's first line

private:
    struct Drive {
        std::string type;
        int media = 0;  // 0: a plain drive
        std::optional<std::uint64_t> free;
        std::optional<std::uint32_t> cluster;
    };
    std::string plain_host(const std::string& dos_path) const;

    std::string root_;
    std::string saved_cwd_;
    std::map<char, Drive> drives_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::string windows_dir_, system_dir_, profile_, runner_, program_, extra_;
    std::optional<std::uint32_t> memory_;
    std::unique_ptr<platform::dos::DosMachine> machine_;
    std::unique_ptr<platform::ScopedMachine> installed_;
};

}  // namespace zrk::test
