// Races and links below a drive's root, on real files with the real DOS
// machine: while a helper thread swaps a directory of the staging tree for a
// symbolic link to an outside directory and back, over and over, the
// cleanup, a copy and the DOS machine's own writes run; and a link sits at a
// target's name. Afterwards every file outside the staging directory is as
// it was: size, bytes, mtime and mode, and no name came or went there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bootstrap/cleanup.hpp"
#include "copy/copy_file.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "system/fs.hpp"

namespace zrk {
namespace {

namespace fs = std::filesystem;

// Every entry below `top` (links not followed): its mode, and for a file its
// size, mtime in nanoseconds and bytes.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string facts = std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode)) {
            facts += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                     "." + std::to_string(st.st_mtim.tv_nsec);
        }
        if (S_ISREG(st.st_mode)) {
            std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
            const int fd = ::open(e.path().c_str(), O_RDONLY);
            const ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), bytes.size()) : -1;
            if (fd >= 0) ::close(fd);
            facts += " " + std::to_string(got) + ":" + bytes;
        }
        entries[e.path().lexically_relative(top).string()] = facts;
    }
    return entries;
}

// A list line of the installer's file list for `source`.
std::string entry(const std::string& source) { return "\"1\" " + source + " % a b c d 1 x\r\n"; }

// The staging tree C:\STAGE with its directory SUB, the source C:\SRC\DATA.BIN,
// and an outside directory holding files of the names the staging writes and
// deletes, with a file list of its own, one of them read-only.
class LinkRace : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C');
        outside = fs::path(tree.root()) / "outside";
        fs::create_directories(outside / "D");
        for (const char* name : {"A.TXT", "B.TXT", "zrkinst.map", "WINDOWS.PRD"})
            tree.write_file((outside / name).string(), std::string("outside ") + name);
        tree.write_file((outside / "SUB" / "A.TXT").string(), "outside SUB A");
        tree.write_file((outside / "zrkinst.map").string(), entry("A.TXT") + entry("B.TXT"));
        ASSERT_EQ(::chmod((outside / "B.TXT").c_str(), 0444), 0);
        ASSERT_EQ(::chmod((outside / "A.TXT").c_str(), 0640), 0);
        tree.mkdir("C:\\STAGE\\SUB");
        std::string data(200 * 1024, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
        tree.write_file("C:\\SRC\\DATA.BIN", data);
        stage = tree.host("C:\\STAGE");
        tree.build();
        before = snapshot(outside);
    }

    // Swaps `dir` (a directory of the staging tree) for a link to the outside
    // directory and back, until `done` or `max_swaps` swaps. The real
    // directory is held open, so the test writes into it whichever name it
    // has at the moment.
    void start_swapping(const std::string& dir) {
        swapped = dir;
        held.reset(new int(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)));
        ASSERT_GE(*held, 0);
        swapper = std::thread([this] {
            const std::string away = swapped + ".away";
            for (unsigned i = 0; i < max_swaps && !done.load(); ++i) {
                if (::rename(swapped.c_str(), away.c_str()) != 0) break;
                if (::symlink(outside.c_str(), swapped.c_str()) != 0) break;
                swaps.fetch_add(1);
                if (::unlink(swapped.c_str()) != 0 || ::rename(away.c_str(), swapped.c_str()) != 0)
                    break;
            }
            done.store(true);
        });
    }
    void stop_swapping() {
        done.store(true);
        if (swapper.joinable()) swapper.join();
        if (held && *held >= 0) ::close(*held);
        // The loop always ends with the real directory back in its place.
        struct stat st {};
        ASSERT_EQ(::lstat(swapped.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    // Writes a file into the swapped directory itself, past any link.
    void put(const std::string& name, const std::string& bytes) {
        const int fd = ::openat(*held, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    // Runs `round` until it has both gone through and met the link, at most
    // `max_rounds` times; each round waits for the swapper to move on first.
    void race(const std::function<bool()>& round) {
        unsigned through = 0, met_link = 0;
        for (unsigned r = 0; r < max_rounds && (through == 0 || met_link == 0 || r < min_rounds);
             ++r) {
            const unsigned seen = swaps.load();
            while (swaps.load() == seen && !done.load()) std::this_thread::yield();
            (round() ? through : met_link) += 1;
        }
        stop_swapping();
        RecordProperty("rounds_through", static_cast<int>(through));
        RecordProperty("rounds_that_met_the_link", static_cast<int>(met_link));
        RecordProperty("swaps", static_cast<int>(swaps.load()));
        EXPECT_GT(through + met_link, 0u);
        EXPECT_GT(met_link, 0u) << "no round met the link: the race was not run";
        EXPECT_EQ(snapshot(outside), before) << "a file outside the staging directory changed";
    }

    static constexpr unsigned max_swaps = 50'000'000;
    static constexpr unsigned max_rounds = 3000;
    static constexpr unsigned min_rounds = 100;

    test::DriveTree tree;
    fs::path outside;
    std::string stage;
    std::map<std::string, std::string> before;
    std::string swapped;
    std::unique_ptr<int> held;
    std::thread swapper;
    std::atomic<bool> done{false};
    std::atomic<unsigned> swaps{0};
};

TEST_F(LinkRace, CleanupOfASwappedSubdirectoryNeverDeletesOutside) {
    start_swapping(stage + "/SUB");
    race([&] {
        put("A.TXT", "staged A");
        put("B.TXT", "staged B");
        tree.write_file("C:\\STAGE\\zrkinst.map", entry("SUB\\A.TXT") + entry("SUB\\B.TXT"));
        return boot::cleanup_staging("C:\\STAGE", true) == Status::ok;
    });
}

TEST_F(LinkRace, CleanupOfASwappedStagingDirectoryNeverDeletesOutside) {
    // The staging directory itself becomes the link: the list read through
    // it is the outside one, naming outside files.
    start_swapping(stage);
    race([&] {
        put("A.TXT", "staged A");
        put("zrkinst.map", entry("A.TXT"));
        return boot::cleanup_staging("C:\\STAGE", true) == Status::ok;
    });
}

TEST_F(LinkRace, CopyIntoASwappedDirectoryNeverWritesOutside) {
    start_swapping(stage + "/SUB");
    race([&] {
        CopyRequest request;
        request.source_path = "C:\\SRC\\DATA.BIN";
        request.target_path = "C:\\STAGE\\SUB\\A.TXT";
        const bool whole = copy_file(request) == Status::ok;
        // The next round creates it afresh (and the deletion races too).
        (void)delete_file("C:\\STAGE\\SUB\\A.TXT");
        return whole;
    });
}

TEST_F(LinkRace, WritesOfTheMachineIntoASwappedDirectoryNeverReachOutside) {
    platform::Machine& m = platform::machine();
    start_swapping(stage + "/SUB");
    race([&] {
        put("A.TXT", "staged A");
        const platform::Errno e[] = {
            m.set_read_only("C:\\STAGE\\SUB\\B.TXT", false),
            m.set_read_only("C:\\STAGE\\SUB\\A.TXT", true),
            m.set_file_times("C:\\STAGE\\SUB\\A.TXT", platform::FileTimes{}),
            m.rename_file("C:\\STAGE\\SUB\\A.TXT", "C:\\STAGE\\SUB\\R.TXT"),
            m.make_directory("C:\\STAGE\\SUB\\N"),
            m.remove_directory("C:\\STAGE\\SUB\\D"),
            m.remove_directory("C:\\STAGE\\SUB\\N"),
            m.set_read_only("C:\\STAGE\\SUB\\R.TXT", false),
            m.delete_file("C:\\STAGE\\SUB\\R.TXT"),
        };
        for (platform::Errno error : e)
            if (error == ELOOP) return false;
        return true;
    });
}

// A link at the name a copy, the cleanup or a deletion works on, to an
// outside file that is read-only.
class LinkAtTheName : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C');
        outside = fs::path(tree.root()) / "outside";
        tree.write_file((outside / "PRECIOUS.TXT").string(), "precious bytes");
        ASSERT_EQ(::chmod((outside / "PRECIOUS.TXT").c_str(), 0444), 0);
        tree.mkdir("C:\\STAGE");
        tree.write_file("C:\\SRC\\NEW.TXT", "new bytes");
        fs::create_symlink(outside / "PRECIOUS.TXT", tree.host("C:\\STAGE") + "/TARGET.TXT");
        tree.build();
        before = snapshot(outside);
    }
    void expect_outside_as_it_was() {
        EXPECT_EQ(snapshot(outside), before);
        struct stat st {};
        ASSERT_EQ(::stat((outside / "PRECIOUS.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
    }
    bool link_is_there() {
        return fs::is_symlink(fs::symlink_status(tree.host("C:\\STAGE") + "/TARGET.TXT"));
    }
    test::DriveTree tree;
    fs::path outside;
    std::map<std::string, std::string> before;
};

TEST_F(LinkAtTheName, CopyOntoItFailsAndLeavesTheLinkedFile) {
    for (const std::uint16_t append : {0, 1}) {
        CopyRequest request;
        request.source_path = "C:\\SRC\\NEW.TXT";
        request.target_path = "C:\\STAGE\\TARGET.TXT";
        request.append = append;
        EXPECT_NE(copy_file(request), Status::ok);
        expect_outside_as_it_was();
        EXPECT_TRUE(link_is_there());
    }
}

TEST_F(LinkAtTheName, AttributesAndTimesAreRefusedNotFollowed) {
    platform::Machine& m = platform::machine();
    EXPECT_EQ(m.set_read_only("C:\\STAGE\\TARGET.TXT", false), ELOOP);
    EXPECT_EQ(m.set_read_only("c:\\stage\\target.txt", true), ELOOP);
    platform::FileTimes times;
    times.modify_seconds = 86400;
    EXPECT_EQ(m.set_file_times("C:\\STAGE\\TARGET.TXT", times), ELOOP);
    std::unique_ptr<platform::File> f;
    EXPECT_EQ(m.open_file("C:\\STAGE\\TARGET.TXT", platform::OpenMode::write, false, f), ELOOP);
    EXPECT_EQ(m.open_file("C:\\STAGE\\TARGET.TXT", platform::OpenMode::append_update, false, f),
              ELOOP);
    expect_outside_as_it_was();
}

TEST_F(LinkAtTheName, CleanupAndDeletionRemoveTheLinkOnly) {
    tree.write_file("C:\\STAGE\\zrkinst.map", entry("TARGET.TXT"));
    EXPECT_EQ(boot::cleanup_staging("C:\\STAGE", true), Status::ok);
    EXPECT_FALSE(link_is_there());
    expect_outside_as_it_was();

    // delete_file clears a read-only attribute first: never through the link.
    fs::create_symlink(outside / "PRECIOUS.TXT", tree.host("C:\\STAGE") + "/TARGET.TXT");
    EXPECT_EQ(delete_file("C:\\STAGE\\TARGET.TXT"), Status::ok);
    EXPECT_FALSE(link_is_there());
    expect_outside_as_it_was();
}

}  // namespace
}  // namespace zrk
