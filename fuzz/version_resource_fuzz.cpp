// Fuzzes the version-resource reader: the input as a program file (the NE
// and PE resource tables), then as a version block itself (the key walk),
// with the queries the CTL3DV2 update makes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/version.hpp"

namespace {

void query_all(const zrk::platform::VersionBlock& block) {
    std::string value;
    (void)zrk::platform::ver_query_value(block, "\\", value);
    std::string translation;
    if (zrk::platform::ver_query_value(block, "\\VarFileInfo\\Translation", translation) &&
        translation.size() >= 4) {
        auto byte = [&](std::size_t i) {
            return static_cast<unsigned>(static_cast<unsigned char>(translation[i]));
        };
        char query[64];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion",
                      byte(0) | (byte(1) << 8), byte(2) | (byte(3) << 8));
        (void)zrk::platform::ver_query_value(block, query, value);
    }
    (void)zrk::platform::ver_query_value(block, "\\StringFileInfo\\040904e4\\FileVersion", value);
    (void)zrk::platform::ver_query_value(block, "\\\\StringFileInfo\\\\040904E4\\\\", value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zrk::platform::VersionBlock block;
    if (zrk::platform::find_version_resource(data, size, block)) query_all(block);
    query_all(zrk::platform::VersionBlock(data, data + size));
    return 0;
}
