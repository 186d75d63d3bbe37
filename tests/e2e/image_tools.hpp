// Disk images for the end-to-end tests, made by the independent tools
// (mtools, genisoimage) from a world's disks, and zarnok-media run over them
// with what it leaves behind.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {

// Where a 1.44M image made by mformat keeps its parts.
constexpr std::size_t root_directory = 19 * 512;
constexpr std::size_t first_data = 33 * 512;

// Runs a shell command in `directory`; a failing tool fails the test.
inline void run_tool(const fs::path& directory, const std::string& command) {
    const std::string line = "cd '" + directory.string() + "' && " + command + " >tool.log 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command << "\n" << read_text(directory / "tool.log");
}

// `image` (relative to `directory` or absolute) as a floppy made by mformat
// with `format`, labelled `label` (none when empty), holding `files` (shell
// words, wildcards allowed, copied by mcopy with their times).
inline void make_floppy_image(const fs::path& directory, const std::string& image,
                              const std::string& label, const std::string& files,
                              const std::string& format = "-f 1440") {
    const std::string volume = label.empty() ? "" : " -v '" + label + "'";
    run_tool(directory, "mformat -C -i '" + image + "' " + format + volume + " :: && mcopy -m -i '" +
                            image + "' " + files + " ::");
}

// A CD's one directory: what the world's disks hold, without their labels.
inline void copy_disks_to_cd(const World& w, const fs::path& cd) {
    fs::create_directories(cd);
    for (std::size_t n = 1; n <= w.media().disk_count(); ++n)
        for (const auto& entry : fs::directory_iterator(w.media().disk(n)))
            if (entry.path().filename() != ".windows-label")
                fs::copy_file(entry.path(), cd / entry.path().filename());
}

// zarnok-media run in `directory`, which is also its home.
inline RunResult media_tool(const std::vector<std::string>& arguments, const fs::path& directory) {
    RunOptions o;
    o.program = build_dir() / "apps" / "zarnok-media" / "zarnok-media";
    o.arguments = arguments;
    o.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", directory.string()}};
    o.directory = directory;
    return run(o);
}

// Every file below `root` with its bytes, by relative name.
inline std::map<std::string, Bytes> tree_of(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = demo::read_host_file(entry.path());
    return files;
}

}  // namespace zrk::e2e
