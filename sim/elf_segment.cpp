/*
 * Takes the one loadable segment out of a 32-bit little-endian MIPS executable and writes it into
 * a window of board memory. read_loadable_segment checks the ELF header, then the program header
 * table, then the segment's own numbers, each check making the next reads possible. Its result
 * owns a copy of the bytes, so the file may go away before place_segment uses it. A failed check
 * throws image_load_error before the window is written to.
 */
#include "sim/elf_segment.h"

#include <algorithm>
#include <string>

#include "sim/hex_word.h"

namespace sim {

namespace {

// The fixed header offsets read below all end before this size (the last is the half at 44), so
// one length check covers them.
constexpr size_t elf_header_size = 52;
constexpr size_t program_header_size = 32;
constexpr uint16_t executable_type = 2;  // ET_EXEC
constexpr uint16_t mips_machine = 8;     // EM_MIPS
constexpr uint32_t loadable_type = 1;    // PT_LOAD

// Puts values together low byte first, whatever the host's byte order or the offset's alignment.
// It checks no bounds: callers must know that the bytes exist.
class file_reader {
public:
    explicit file_reader(std::span<const uint8_t> file) : file_(file) {}
    uint16_t half(size_t offset) const { return static_cast<uint16_t>(file_[offset] | file_[offset + 1] << 8); }
    // The upper half is widened before the shift; as an int, a half of 0x8000 or more would run
    // into the sign bit.
    uint32_t word(size_t offset) const { return half(offset) | static_cast<uint32_t>(half(offset + 2)) << 16; }

private:
    std::span<const uint8_t> file_;
};

}  // namespace

loadable_segment read_loadable_segment(std::span<const uint8_t> file) {
    if (file.size() < elf_header_size) {
        throw image_load_error("the file is " + std::to_string(file.size()) +
                               " bytes long, too short for an ELF header");
    }
    if (file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        throw image_load_error("not an ELF file (no ELF magic number)");
    }
    if (file[4] != 1 || file[5] != 1) throw image_load_error("not a 32-bit little-endian ELF file");
    const file_reader read(file);
    if (read.half(16) != executable_type) throw image_load_error("not an ELF executable (e_type is not ET_EXEC)");
    if (read.half(18) != mips_machine) throw image_load_error("not a MIPS executable (e_machine is not EM_MIPS)");

    const uint32_t entry = read.word(24);
    const uint32_t table_offset = read.word(28);
    const uint16_t entry_size = read.half(42);
    const uint16_t entry_count = read.half(44);
    if (entry_size != program_header_size) {
        throw image_load_error("program header entries are " + std::to_string(entry_size) + " bytes, not 32");
    }
    // Subtracting after the first test cannot wrap. In a 1000-byte file with the table at 52, two
    // entries need 64 of the 948 bytes left.
    if (table_offset > file.size() || entry_count * program_header_size > file.size() - table_offset) {
        throw image_load_error("the program header table runs past the end of the file");
    }

    std::vector<size_t> loadable;
    for (size_t i = 0; i < entry_count; ++i) {
        const size_t header = table_offset + i * program_header_size;
        if (read.word(header) == loadable_type) loadable.push_back(header);
    }
    if (loadable.size() != 1) {
        throw image_load_error("the file has " + std::to_string(loadable.size()) +
                               " loadable segments; the board loads exactly one");
    }
    const size_t header = loadable.front();
    const uint32_t offset = read.word(header + 4);
    const uint32_t address = read.word(header + 8);
    const uint32_t file_size = read.word(header + 16);
    const uint32_t memory_size = read.word(header + 20);
    // Adding the two in 32 bits could wrap: offset 0xFFFFFFF0 plus size 0x20 gives 0x10, which
    // would look as if it fitted.
    if (offset > file.size() || file_size > file.size() - offset) {
        throw image_load_error("the loadable segment's " + std::to_string(file_size) + " bytes at file offset " +
                               std::to_string(offset) + " run past the end of the file");
    }
    // place_segment relies on this: it copies file_size bytes into a destination of memory_size
    // bytes.
    if (memory_size == 0 || file_size > memory_size) {
        throw image_load_error("the loadable segment's sizes are inconsistent (p_filesz " +
                               std::to_string(file_size) + ", p_memsz " + std::to_string(memory_size) + ")");
    }
    // One unsigned comparison covers both sides: an entry 4 bytes below the address gives
    // 0xFFFFFFFC, which a segment of 0x2000 bytes rejects.
    if (entry - address >= memory_size) {
        throw image_load_error("the entry point " + hex_word(entry) + " lies outside the loadable segment at " +
                               hex_word(address));
    }
    const auto bytes = file.subspan(offset, file_size);
    return loadable_segment{address, memory_size, entry, {bytes.begin(), bytes.end()}};
}

uint32_t place_segment(const loadable_segment& segment, std::optional<uint32_t> load_address, memory_window memory) {
    const uint32_t address = load_address.value_or(segment.address);
    if (address % 4 != 0) {
        throw image_load_error((load_address ? "the load address " : "the segment's address (p_vaddr) ") +
                               hex_word(address) + " is not a multiple of 4");
    }
    const uint64_t offset = uint64_t{address} - memory.base;
    // The first test is needed in its own right: an address 4 below the base wraps the offset, and
    // adding a size of 8 would bring the sum back to 4.
    if (address < memory.base || offset + segment.memory_size > memory.bytes.size()) {
        throw image_load_error("the segment of " + std::to_string(segment.memory_size) + " bytes at " +
                               hex_word(address) + " does not fit the board's RAM (" + hex_word(memory.base) +
                               " up to " + hex_word(static_cast<uint32_t>(memory.base + memory.bytes.size())) + ")");
    }
    const auto destination = memory.bytes.subspan(static_cast<size_t>(offset), segment.memory_size);
    const auto zeros = std::ranges::copy(segment.bytes, destination.begin()).out;
    // zeros points just past the last byte copied, so a segment with 0x300 file bytes and 0x400 in
    // memory gets 0x100 zeros.
    std::fill(zeros, destination.end(), uint8_t{0});
    // The entry keeps its distance from the segment's start: with address 0x80001000 and entry
    // 0x80001040, loading at 0x80100000 returns 0x80100040.
    return address + (segment.entry - segment.address);
}

}  // namespace sim
