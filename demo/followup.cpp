// FOLLOWUP.EXE of the sample media: the program the sample installer names in
// boot.zrk; the bootstrap starts it after the cleanup. It only says that it ran.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    std::cout << "FOLLOWUP: the follow-up program ran";
    if (argc > 1) {
        std::cout << " with arguments:";
        for (int i = 1; i < argc; ++i) std::cout << " '" << argv[i] << "'";
    }
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    std::cout << " in " << (ec ? std::string("(unknown)") : here.string()) << std::endl;
    return 0;
}
