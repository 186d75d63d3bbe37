// Writes the hand-made three-disk sample set of the Windows end-to-end test
// (the demo's own media come from zarnok-media author): every way a file can
// lie on the disks, the stand-in installer stored compressed, a splash
// picture, the files as they must arrive staged, and a machine file. The
// output depends only on the inputs.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/media_writer.hpp"

namespace fs = std::filesystem;
using namespace zrk::demo;

namespace {

constexpr const char* usage =
    "usage: sample-media OUTPUT_DIR TAVIK_PROGRAM FOLLOWUP_PROGRAM\n"
    "Writes OUTPUT_DIR/media/disk1..disk3 (the sample media), OUTPUT_DIR/machine.ini\n"
    "(the demo's DOS machine), OUTPUT_DIR/originals (each file as it must arrive\n"
    "staged) and an empty scratch drive C in OUTPUT_DIR/scratch/drive_c.\n";

const char* const machine_file =
    "; The DOS machine of the demo (see zarnok-boot(1)): drive A is a changer\n"
    "; holding the three sample disks, drive C a scratch directory that\n"
    "; demo/run-demo makes afresh for every run.\n"
    "[drive A]\n"
    "type = removable\n"
    "media = media/disk1 media/disk2 media/disk3\n"
    "\n"
    "[drive C]\n"
    "type = fixed\n"
    "path = scratch/drive_c\n"
    "\n"
    "[environment]\n"
    "TMP = C:\\TEMP\n"
    "\n"
    "[windows]\n"
    "directory = C:\\WINDOWS\n"
    "system = C:\\WINDOWS\\SYSTEM\n"
    "profile = C:\\WINDOWS\\WIN.INI\n"
    "\n"
    "[program]\n"
    "path = A:\\BOOT.EXE\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        const fs::path out = argv[1];
        const Bytes tavik = read_host_file(argv[2]);
        const Bytes followup = read_host_file(argv[3]);

        fs::remove_all(out / "media");
        fs::remove_all(out / "originals");
        fs::remove_all(out / "scratch");
        MediaSet media(out / "media", 3);

        const Bytes readme = to_bytes(
            "Zarnok Installer sample media\r\n"
            "=============================\r\n"
            "Three disks, labelled ZRKINST 1 to ZRKINST 3. The bootstrap stages the\r\n"
            "installer TAVIK.EXE and its files from them and runs it.\r\n");
        const Bytes help = sample_text(24000, 1);
        const Bytes samples = sample_text(90000, 2);
        const Bytes license = to_bytes(
            "This sample product is free to copy. It installs nothing but a\r\n"
            "program that says it ran.\r\n");
        const Bytes product = sample_binary(150000, 3);

        // Disk 1 carries what the bootstrap reads before the map.
        media.put(1, "windows.stp", "; staged launch: copy the installer to a local directory first\r\n"
                                    "bootstrap = TRUE;\r\n");
        media.put(1, "windows.prd", product_file("16M"));
        media.put(1, "usrldus.bmp", splash_picture());

        // The map, in file order; each line costs the bootstrap half a second.
        std::string map = "; Zarnok Installer file map: marker, source, target, four words, disk\r\n";
        map += map_line("ZRKINST.MAP", 1);  // the map itself: never staged twice
        map += map_line("TAVIK.EXE", 1);    // compressed, whole
        map += map_line("README.TXT", 1);   // plain, whole
        map += map_line("FOLLOWUP.EXE", 1); // plain, on disks 1 and 2
        map += map_line("HELP.TXT", 2);     // compressed, whole
        map += map_line("SAMPLES.DAT", 2);  // compressed, on disks 2 and 3
        map += map_line("LICENSE.TXT", 3);  // plain, whole
        map += map_line("PRODUCT.DAT", 1);  // plain, on disks 1, 2 and 3
        media.put(1, "ZRKINST.MAP", map);

        media.store(1, "TAVIK.EXE", tavik, true);
        media.store(1, "README.TXT", readme, false);
        media.store(1, "FOLLOWUP.EXE", followup, false, 2);
        media.store(2, "HELP.TXT", help, true);
        media.store(2, "SAMPLES.DAT", samples, true, 2);
        media.store(3, "LICENSE.TXT", license, false);
        media.store(1, "PRODUCT.DAT", product, false, 3);

        // What the staging directory must hold, byte for byte, while the
        // installer runs.
        const fs::path originals = out / "originals";
        write_host_file(originals / "TAVIK.EXE", tavik);
        write_host_file(originals / "README.TXT", readme);
        write_host_file(originals / "FOLLOWUP.EXE", followup);
        write_host_file(originals / "HELP.TXT", help);
        write_host_file(originals / "SAMPLES.DAT", samples);
        write_host_file(originals / "LICENSE.TXT", license);
        write_host_file(originals / "PRODUCT.DAT", product);
        write_host_file(originals / "WINDOWS.PRD", read_host_file(media.disk(1) / "windows.prd"));
        write_host_file(originals / "BOOT.MAP", map);

        write_host_file(out / "machine.ini", std::string(machine_file));
        fs::create_directories(out / "scratch" / "drive_c" / "TEMP");
        fs::create_directories(out / "scratch" / "drive_c" / "WINDOWS" / "SYSTEM");

        for (std::size_t n = 1; n <= media.disk_count(); ++n) {
            std::cout << "disk " << n << ":";
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(media.disk(n)))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            for (const auto& name : names) std::cout << " " << name;
            std::cout << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "sample-media: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
