// A read error in a compressed source is a failed copy (20), wherever in the
// stream it comes: at the first buffer, in the middle, at the read that would
// have found the end, in the first or a later piece. Never a shorter file
// reported as copied.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "faults/staged_run.hpp"
#include "support/faulty_machine.hpp"
#include "support/drive_tree.hpp"

namespace zrk::faults {
namespace {

struct Case {
    const char* name;
    bool in_pieces;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CompressedReadFault : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        plain = sample_binary(40000, 4);
        const std::string packed = compress(plain);
        ASSERT_GT(packed.size(), 49152u) << "the stream must need more than one buffer";
        // A fixed drive: no labels, so both pieces can lie side by side.
        tree.drive('A', "fixed").drive('C');
        if (GetParam().in_pieces) {
            const std::size_t cut = packed.size() / 2 + 3;
            tree.write_file(tree.medium('A') + "/" + piece_file("HELP.TXT", 1, true), packed.substr(0, cut));
            tree.write_file(tree.medium('A') + "/" + piece_file("HELP.TXT", 0, true), packed.substr(cut));
        } else {
            tree.write_file(tree.medium('A') + "/" + compressed_file("HELP.TXT"), packed);
        }
        tree.build();
        media_root() = "A:\\";
    }

    Status copy(test::FaultyMachine& faulty) {
        platform::ScopedMachine use(faulty);
        CopyRequest request;
        request.source_path = "A:\\HELP.TXT";
        request.target_path = "C:\\HELP.TXT";
        request.compressed = 1;
        request.disk_number = 1;
        request.label_text = "ZRKINST";
        return copy_file(request);
    }

    test::DriveTree tree;
    std::string plain;
};

TEST_P(CompressedReadFault, EveryFailedReadFailsTheCopy) {
    test::FaultyMachine clean(tree.machine());
    ASSERT_EQ(copy(clean), Status::ok);
    ASSERT_EQ(tree.read_file("C:\\HELP.TXT"), plain);
    const std::size_t reads = clean.calls(test::FaultOp::read);
    ASSERT_GE(reads, 3u);

    for (std::size_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
        tree.remove("C:\\HELP.TXT");
        test::FaultyMachine faulty(tree.machine());
        faulty.fail_once(test::FaultOp::read, EIO, n);
        EXPECT_EQ(status_name(copy(faulty)), std::string(status_name(Status::cannot_read)));
        EXPECT_EQ(faulty.failures(test::FaultOp::read), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CompressedReadFault,
                         ::testing::Values(Case{"whole", false}, Case{"in_pieces", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::faults
