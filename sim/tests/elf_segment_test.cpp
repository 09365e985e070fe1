// The firmware's reading of an image file: the ELF header and program
// header table alone, and a clear refusal of anything it cannot load.
#include "sim/elf_segment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// An ELF file laid out as the image build lays it out: headers, zeros up to
// 0x1000, the segment's bytes; each field can be changed before writing.
struct elf_file {
    // The defaults make a file that loads: class 1 is 32-bit, data 1 little-endian, type 2 an
    // executable and machine 8 MIPS. Each test changes just what it is about.
    uint8_t elf_class = 1, data = 1;
    uint16_t type = 2, machine = 8, program_header_size = 32;
    uint32_t entry = 0x80001000;
    // Changes only the field in the header: bytes() still writes the table at 52. Set to 0x2000,
    // it points past the end of a file of 0x1010 bytes.
    uint32_t table_offset = 52;
    struct program_header {
        // Type 1 is a loadable segment. Offset and file size match the place and length of
        // contents, so the segment ends exactly at the end of the file, 0x1010.
        uint32_t type = 1, offset = 0x1000, address = 0x80001000, file_size = 16, memory_size = 16;
    };
    std::vector<program_header> headers = {program_header{}};
    // Round brackets matter here: in braces, 16 and 0xAB would be two elements instead of a count
    // and a value.
    std::vector<uint8_t> contents = std::vector<uint8_t>(16, 0xAB);

    // Writes the fields as they stand and checks nothing, so that a test can build a file whose
    // parts contradict each other.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> file(0x1000 + contents.size(), 0);
        std::copy(contents.begin(), contents.end(), file.begin() + 0x1000);
        // Puts the low byte first whatever the data field says: 0x80001000 becomes 00 10 00 80.
        // The big-endian case therefore differs in its mark alone.
        auto put = [&](size_t offset, uint32_t value, size_t width) {
            for (size_t i = 0; i < width; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        // The literal is split because a hex escape takes every hex digit after it, and the E
        // would be read as one. The length of 4 leaves out the terminating zero.
        std::memcpy(file.data(), "\x7F" "ELF", 4);
        file[4] = elf_class;
        file[5] = data;
        file[6] = 1;
        put(16, type, 2);
        put(18, machine, 2);
        put(20, 1, 4);
        put(24, entry, 4);
        put(28, table_offset, 4);
        put(40, 52, 2);
        put(42, program_header_size, 2);
        put(44, static_cast<uint32_t>(headers.size()), 2);
        for (size_t i = 0; i < headers.size(); ++i) {
            // Headers are always 32 bytes apart, the second at 84, even when program_header_size
            // claims another size.
            const size_t at = 52 + 32 * i;
            put(at, headers[i].type, 4);
            put(at + 4, headers[i].offset, 4);
            put(at + 8, headers[i].address, 4);
            put(at + 12, headers[i].address, 4);
            put(at + 16, headers[i].file_size, 4);
            put(at + 20, headers[i].memory_size, 4);
            put(at + 24, 5, 4);
            put(at + 28, 0x1000, 4);
        }
        return file;
    }
};

TEST(elf_segment, gives_the_one_loadable_segment_and_the_entry) {
    elf_file file;
    // Goes in front, so the loadable header moves to index 1. Both headers have the same offset
    // and address, and only the type tells them apart.
    file.headers.insert(file.headers.begin(), elf_file::program_header{.type = 0x70000003});  // ABI flags
    // More memory than file bytes: the segment must report 32 while its bytes stay the 16 from the
    // file.
    file.headers[1].memory_size = 32;
    file.entry = 0x80001008;
    const auto segment = sim::read_loadable_segment(file.bytes());
    EXPECT_EQ(segment.address, 0x80001000u);
    EXPECT_EQ(segment.entry, 0x80001008u);
    EXPECT_EQ(segment.memory_size, 32u);
    EXPECT_EQ(segment.bytes, file.contents);
}

// One way to spoil a loadable file: change sets fields before the file is written, damage alters
// the bytes written. Either may be null, which leaves an empty function that the test skips.
struct refusal_row {
    const char* name;
    std::function<void(elf_file&)> change;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
};

// GoogleTest finds this by the row's namespace and prints the name in place of the row's raw
// bytes.
void PrintTo(const refusal_row& row, std::ostream* out) { *out << row.name; }

class elf_refusal : public testing::TestWithParam<refusal_row> {};

TEST_P(elf_refusal, says_why_the_file_cannot_be_loaded) {
    elf_file file;
    if (GetParam().change) GetParam().change(file);
    auto bytes = file.bytes();
    if (GetParam().damage) GetParam().damage(bytes);
    try {
        sim::read_loadable_segment(bytes);
        // Reached only if nothing was thrown. An exception of another type passes the handler
        // below and fails the test too.
        FAIL() << "loaded";
    } catch (const sim::image_load_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
}

// The limits are met closely. A file size of 17 ends one byte past the file; it also exceeds the
// memory size of 16, yet the reason expected is the end of the file. The entry 0x80001010 is the
// first address behind the 16 bytes from 0x80001000.
INSTANTIATE_TEST_SUITE_P(
    elf_segment, elf_refusal,
    testing::Values(
        refusal_row{"shorter_than_a_header", nullptr, [](auto& b) { b.resize(40); }, "too short for an ELF header"},
        refusal_row{"no_magic_number", nullptr, [](auto& b) { b[1] = 'e'; }, "no ELF magic number"},
        refusal_row{"sixty_four_bit", [](auto& f) { f.elf_class = 2; }, nullptr, "32-bit little-endian"},
        refusal_row{"big_endian", [](auto& f) { f.data = 2; }, nullptr, "32-bit little-endian"},
        refusal_row{"relocatable_object", [](auto& f) { f.type = 1; }, nullptr, "not an ELF executable"},
        refusal_row{"another_machine", [](auto& f) { f.machine = 40; }, nullptr, "not a MIPS executable"},
        refusal_row{"odd_program_header_size", [](auto& f) { f.program_header_size = 56; }, nullptr,
                    "not 32"},
        refusal_row{"program_headers_past_the_end", [](auto& f) { f.table_offset = 0x2000; }, nullptr,
                    "program header table runs past the end"},
        refusal_row{"no_loadable_segment", [](auto& f) { f.headers[0].type = 4; }, nullptr,
                    "0 loadable segments"},
        refusal_row{"two_loadable_segments", [](auto& f) { f.headers.push_back(f.headers[0]); }, nullptr,
                    "2 loadable segments"},
        refusal_row{"segment_past_the_end_of_the_file", [](auto& f) { f.headers[0].file_size = 17; }, nullptr,
                    "run past the end of the file"},
        refusal_row{"file_size_above_memory_size", [](auto& f) { f.headers[0].memory_size = 8; }, nullptr,
                    "sizes are inconsistent"},
        refusal_row{"entry_outside_the_segment", [](auto& f) { f.entry = 0x80001010; }, nullptr,
                    "entry point 0x80001010 lies outside"}),
    [](const auto& info) { return std::string(info.param.name); });

// RAM of 64 bytes from 0x80000000, every byte 0xEE before the segment is placed.
struct placement {
    std::vector<uint8_t> ram = std::vector<uint8_t>(64, 0xEE);
    // The tests look at ram after placing, so the window has to reach these very bytes, and the
    // placement must outlive it.
    sim::memory_window window() { return {0x80000000, ram}; }
};

struct placement_row {
    const char* name;
    uint32_t address;  // p_vaddr
    std::optional<uint32_t> load_address;
    uint32_t file_size, memory_size;
    size_t first_byte;  // where the segment lands in the RAM above
};

void PrintTo(const placement_row& row, std::ostream* out) { *out << row.name; }

class segment_placement : public testing::TestWithParam<placement_row> {};

TEST_P(segment_placement, puts_the_file_bytes_then_zeros_and_moves_the_entry_with_the_segment) {
    const placement_row& row = GetParam();
    const std::vector<uint8_t> file_bytes(row.file_size, 0xAB);
    // The entry lies 4 bytes into the segment. In the row that loads 0x82000000 at 0x80000020 it
    // must come back as 0x80000024.
    const sim::loadable_segment segment{row.address, row.memory_size, row.address + 4, file_bytes};
    placement memory;
    const uint32_t entry = sim::place_segment(segment, row.load_address, memory.window());
    EXPECT_EQ(entry, 0x80000000 + row.first_byte + 4);
    for (size_t i = 0; i < memory.ram.size(); ++i) {
        // Wraps to a huge number for bytes before the segment, which the first condition below
        // catches. In the first row, bytes 16 to 23 are 0xAB, 24 to 39 zero, and the rest keep
        // 0xEE.
        const size_t in_segment = i - row.first_byte;
        const uint8_t expected = i < row.first_byte || in_segment >= row.memory_size ? 0xEE
                                 : in_segment < row.file_size                         ? 0xAB
                                                                                      : 0x00;
        ASSERT_EQ(memory.ram[i], expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    elf_segment, segment_placement,
    testing::Values(placement_row{"at_its_own_address", 0x80000010, std::nullopt, 8, 24, 16},
                    placement_row{"at_the_load_address_given", 0x82000000, 0x80000020, 8, 8, 32},
                    placement_row{"without_file_bytes_all_zeros", 0x80000008, std::nullopt, 0, 16, 8},
                    placement_row{"up_to_the_last_byte_of_ram", 0x80000030, std::nullopt, 16, 16, 48}),
    [](const auto& info) { return std::string(info.param.name); });

struct misplacement_row {
    const char* name;
    uint32_t address;  // p_vaddr
    std::optional<uint32_t> load_address;
    uint32_t memory_size;
    const char* reason;
};

void PrintTo(const misplacement_row& row, std::ostream* out) { *out << row.name; }

class segment_misplacement : public testing::TestWithParam<misplacement_row> {};

TEST_P(segment_misplacement, is_refused_with_its_reason_and_ram_untouched) {
    const misplacement_row& row = GetParam();
    // Four file bytes fit within each row's memory size, so the place is the only thing wrong with
    // the segment.
    const sim::loadable_segment segment{row.address, row.memory_size, row.address, std::vector<uint8_t>(4, 0xAB)};
    placement memory;
    try {
        sim::place_segment(segment, row.load_address, memory.window());
        FAIL() << "placed";
    } catch (const sim::image_load_error& error) {
        EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos) << error.what();
    }
    // The whole RAM is compared, so a refusal has to come before the first byte is written.
    EXPECT_EQ(memory.ram, std::vector<uint8_t>(64, 0xEE));
}

// A segment of 17 bytes at 0x80000030 ends at 0x80000041, one past the RAM. The one below RAM ends
// inside it, at 0x80000004, so its start must be checked as well. At 0xFFFFFFFC, adding 8 in 32
// bits gives 4, which a comparison of the end alone would accept.
INSTANTIATE_TEST_SUITE_P(
    elf_segment, segment_misplacement,
    testing::Values(
        misplacement_row{"address_not_word_aligned", 0x80000002, std::nullopt, 4,
                         "the segment's address (p_vaddr) 0x80000002 is not a multiple of 4"},
        misplacement_row{"load_address_not_word_aligned", 0x80000000, 0x80000001, 4,
                         "the load address 0x80000001 is not a multiple of 4"},
        misplacement_row{"one_byte_past_the_end_of_ram", 0x80000030, std::nullopt, 17,
                         "the segment of 17 bytes at 0x80000030 does not fit the board's RAM (0x80000000 up to "
                         "0x80000040)"},
        misplacement_row{"below_ram", 0x7FFFFFFC, std::nullopt, 8, "does not fit"},
        misplacement_row{"wrapping_past_the_top_of_the_address_space", 0xFFFFFFFC, std::nullopt, 8,
                         "does not fit"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
