// An image given to zarnok-media as a disk is one of its inputs: no output is
// written over it, whatever case the map spells its name in and with -f too,
// neither when the image is named nor when the directory that holds it is.
#include "e2e/image_tools.hpp"

namespace zrk::e2e {
namespace {

// A 1.44M image made by mtools whose map puts a file at `target`.
void make_image(const fs::path& dir, const fs::path& image, const std::string& target) {
    const fs::path files = dir / "files";
    fs::create_directories(files);
    demo::write_host_file(files / "ZRKINST.MAP",
                          demo::map_line("DATA.BIN", 1, target) + demo::map_line("README.TXT", 1));
    demo::write_host_file(files / "DATA.BIN", std::string(5000, 'd'));
    demo::write_host_file(files / "README.TXT", std::string("read me\r\n"));
    make_floppy_image(dir, image.string(), "ZRKINST 1", "files/*");
}

TEST(ImageInputs, NoExtractedFileReplacesAnImageOfTheSet) {
    struct Case {
        const char* name;
        const char* image;   // below the scratch directory
        const char* target;  // the map's name for DATA.BIN
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"the image named, its name in capitals", "disk1.img", "DISK1.IMG", {"extract", "-f", "disk1.img"}},
        {"the directory of images into itself", "set/disk1.img", "DISK1.IMG",
         {"extract", "-f", "set", "-d", "set"}},
    };
    for (const Case& c : cases) {
        World w;
        const fs::path image = w.root() / c.image;
        fs::create_directories(image.parent_path());
        make_image(w.root(), image, c.target);
        const Bytes before = demo::read_host_file(image);

        const RunResult r = media_tool(c.arguments, w.root());
        EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << describe(r);
        EXPECT_TRUE(contains(r.err, "DISK1.IMG: its target in")) << c.name << "\n" << describe(r);
        EXPECT_TRUE(contains(r.err, "is the disk")) << c.name << "\n" << describe(r);
        ASSERT_TRUE(fs::exists(image)) << c.name;
        EXPECT_EQ(demo::read_host_file(image), before) << c.name;
        EXPECT_EQ(read_text(image.parent_path() / "README.TXT"), "read me\r\n") << c.name;
    }
}

}  // namespace
}  // namespace zrk::e2e
