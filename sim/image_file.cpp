#include "sim/image_file.h"

#include "host/regular_file.h"
#include "sim/elf_segment.h"
#include "sim/emulated_board.h"

namespace sim {

namespace {

// No segment of a longer file could be loaded whole into RAM: refuse it
// before reading, and never read past it, so a file that grows (or reports
// no size, as some pseudo-files do) cannot take the host's memory.
constexpr size_t largest_image_file = ram_size;

image_load_error too_long(uint64_t size) {
    return image_load_error("the file is " + std::to_string(size) + " bytes long, more than the " +
                            std::to_string(ram_size) + " bytes of the board's RAM");
}

}  // namespace

std::vector<uint8_t> read_image_file(const std::string& path) {
    try {
        const regular_file file(path);
        if (file.size() > largest_image_file) throw too_long(file.size());
        std::vector<uint8_t> bytes = file.read(largest_image_file);
        if (bytes.size() > largest_image_file) throw too_long(bytes.size());
        return bytes;
    } catch (const file_unreadable& error) {
        throw image_load_error(error.what());
    }
}

}  // namespace sim
