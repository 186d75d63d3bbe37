// Fuzzes the splash picture: the input is usrldus.bmp beside the program,
// loaded as the main window loads it, and read step by step too (header,
// palette, whole image, bitmap), which must agree. A picture either comes out whole, with as
// many pixels as its size says, or not at all.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bootstrap/shell.hpp"
#include "bootstrap/splash.hpp"
#include "fuzz_world.hpp"

namespace {

using namespace zrk;

fuzz::World& world() {
    static fuzz::World w;
    static const bool once = [] {
        boot::process_values().module_path = "A:\\BOOT.EXE";
        return true;
    }();
    (void)once;
    return w;
}

void check(const platform::Image* image) {
    if (image == nullptr) return;
    if (image->width <= 0 || image->height <= 0 || image->width > 32767 || image->height > 32767)
        std::abort();
    if (image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) std::abort();
    if (image->pixels.size() > boot::splash_pixel_limit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    fuzz::World& w = world();
    w.write("A/USRLDUS.BMP", std::string(reinterpret_cast<const char*>(data), size));

    const std::unique_ptr<platform::Image> loaded = boot::load_splash_bitmap(0);
    check(loaded.get());

    // The same steps one by one.
    const std::string path = "A:\\USRLDUS.BMP";
    std::unique_ptr<boot::SplashBlock> header;
    if (auto file = boot::SplashFile::open(path)) header = boot::read_splash_header(*file);
    std::unique_ptr<boot::SplashBlock> image = boot::read_splash_image(path);
    // No header, no image; a header whose pixels do not fit the limits, no image either.
    if (header == nullptr && image != nullptr) std::abort();
    if (header == nullptr || image == nullptr) {
        if (loaded) std::abort();
        return 0;
    }
    if (image->size() < header->size()) std::abort();
    std::unique_ptr<boot::SplashPalette> palette = boot::make_splash_palette(*header);
    if (palette == nullptr) {
        if (loaded) std::abort();
        return 0;
    }
    const std::unique_ptr<platform::Image> made = boot::make_splash_bitmap(0, *image, *palette);
    check(made.get());
    if ((made == nullptr) != (loaded == nullptr)) std::abort();
    if (made && made->pixels != loaded->pixels) std::abort();
    return 0;
}
