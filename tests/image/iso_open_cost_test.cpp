// Opening every file of a CD image costs each file's own bytes: the volume
// descriptors (which every pass of a reader over the image starts from) are
// read while the image is opened and never again while its files are opened
// and read, so extracting N files is no longer N passes over the headers.
#include <gtest/gtest.h>

#include "image/iso_descriptor.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// Bytes in memory that count the reads touching the first volume descriptor.
class CountingSource final : public image::ByteSource {
public:
    explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
    std::uint64_t size() const override { return inner_.size(); }
    image::Errno read_at(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset <= image::iso_first_descriptor && image::iso_first_descriptor < offset + n)
            ++descriptor_reads;
        bytes_read += n;
        return inner_.read_at(offset, buffer, n);
    }
    int descriptor_reads = 0;
    std::uint64_t bytes_read = 0;

private:
    image::MemorySource inner_;
};

TEST(IsoOpenCost, OpeningEveryFileReadsTheHeadersOnlyAtOpen) {
    ScratchDirectory dir;
    constexpr int files = 300;
    std::filesystem::create_directories(dir.path() / "cd/sub");
    for (int i = 0; i < files; ++i)
        write_text(dir / ("cd/" + std::string(i % 2 ? "sub/" : "") + "file" + std::to_string(i) + ".txt"),
                   patterned_text(100 + 37 * i, i));
    run_tool(dir.path(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
    const auto source = std::make_shared<CountingSource>(read_bytes(dir / "cd.iso"));
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(image::open_image(source, volume, why), 0) << why;
    const int at_open = source->descriptor_reads;
    const std::uint64_t read_at_open = source->bytes_read;

    std::uint64_t data = 0;
    for (int i = 0; i < files; ++i) {
        const std::string path = std::string(i % 2 ? "sub\\" : "") + "file" + std::to_string(i) + ".txt";
        std::string text;
        ASSERT_EQ(read_whole(*volume, path, text), 0) << path << ": " << volume->fault();
        ASSERT_EQ(text, patterned_text(100 + 37 * i, i)) << path;
        data += text.size();
    }
    EXPECT_EQ(source->descriptor_reads, at_open);
    // Each file's bytes once, nothing else.
    EXPECT_EQ(source->bytes_read - read_at_open, data);
}

}  // namespace
}  // namespace zrk::test
