// The product file's size field.
#include "media/product_size.hpp"

#include "media/map_line.hpp"
#include "system/text.hpp"

namespace zrk {

void read_size_field(platform::File& file, std::uint32_t& requirement) {
    // Only the third line counts. A shorter file leaves its last line in the
    // buffer, and that one is scanned instead.
    char line[line_buffer_size] = {};
    for (int i = 0; i < 3; ++i) {
        bool got = false;
        if (file.read_line(line, sizeof line, got) != 0 || !got) break;
    }

    // Three words, then quoted texts: the eighth field between double quotes
    // starts with the size field.
    FieldScan scan(line);
    for (int i = 0; i < 3; ++i) {
        if (scan.next(" ") == nullptr) return;
    }
    char* field = nullptr;
    for (int i = 0; i < 8; ++i) {
        field = scan.next("\"");
        if (field == nullptr) return;
    }
    FieldScan size_scan(field);
    if (const char* size = size_scan.next(" ")) (void)parse_size(size, requirement);
}

}  // namespace zrk
