// The image file's bytes, field by field, for raw images of every size
// modulo 4; the same files read again by Debian's cross readelf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/child_process.h"
#include "image/tests/image_test_support.h"

namespace {

using image_test::read_le;

// Repeated here instead of taken from memory_map.h, so a change there does not silently change the
// expected values.
constexpr uint32_t load_address = 0x80001000;

// One expected little-endian integer at a byte offset in the file. width is at most 4, because
// read_le returns 32 bits.
struct field {
    std::string name;
    uint64_t offset;
    size_t width;
    uint32_t value;
};

// Every header and table field of the file for a raw image of S bytes
// whose .symtab starts at A.
std::vector<field> expected_fields(uint32_t S, uint32_t A) {
    // The ELF header fills bytes 0 to 51 and the program header 52 to 83. From A on come the
    // symbol table (96 bytes), the symbol names (81), the section names (33) and two zero bytes,
    // which puts the section headers at A + 212.
    std::vector<field> fields = {
        {"magic", 0, 4, 0x464C457F},  // 0x7F 'E' 'L' 'F'
        {"EI_CLASS 32-bit", 4, 1, 1},
        {"EI_DATA little-endian", 5, 1, 1},
        {"EI_VERSION", 6, 1, 1},
        {"EI_OSABI System V", 7, 1, 0},
        {"EI_ABIVERSION", 8, 1, 0},
        {"identification rest", 9, 4, 0},
        {"identification rest", 13, 3, 0},
        {"e_type ET_EXEC", 16, 2, 2},
        {"e_machine EM_MIPS", 18, 2, 8},
        {"e_version", 20, 4, 1},
        {"e_entry", 24, 4, load_address},
        {"e_phoff", 28, 4, 52},
        {"e_shoff", 32, 4, A + 212},
        {"e_flags", 36, 4, 0},
        {"e_ehsize", 40, 2, 52},
        {"e_phentsize", 42, 2, 32},
        {"e_phnum", 44, 2, 1},
        {"e_shentsize", 46, 2, 40},
        {"e_shnum", 48, 2, 5},
        {"e_shstrndx", 50, 2, 4},
        {"p_type PT_LOAD", 52, 4, 1},
        {"p_offset", 56, 4, 0x1000},
        {"p_vaddr", 60, 4, load_address},
        {"p_paddr", 64, 4, load_address},
        {"p_filesz", 68, 4, S},
        {"p_memsz", 72, 4, S},
        {"p_flags R+X", 76, 4, 5},
        {"p_align", 80, 4, 0x1000},
    };

    // name, type, flags, address, offset, size, link, info, alignment, entry size
    const uint32_t sections[5][10] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, load_address, 0x1000, S, 0, 0, 1, 0},
        {1, 2, 0, 0, A, 96, 3, 2, 4, 16},
        {9, 3, 0, 0, A + 96, 81, 0, 0, 1, 0},
        {17, 3, 0, 0, A + 177, 33, 0, 0, 1, 0},
    };
    // In the order a 32-bit section header stores them, four bytes each, so the column index gives
    // the offset within the header.
    const char* section_fields[10] = {"sh_name", "sh_type",  "sh_flags", "sh_addr",      "sh_offset",
                                      "sh_size", "sh_link", "sh_info",  "sh_addralign", "sh_entsize"};
    for (uint32_t i = 0; i < 5; ++i) {
        // Section 2 (.symtab), column 4 (sh_offset) is checked at A + 212 + 80 + 16 = A + 308.
        for (uint32_t j = 0; j < 10; ++j) {
            fields.push_back({"section " + std::to_string(i) + " " + section_fields[j], A + 212 + 40 * i + 4 * j, 4,
                              sections[i][j]});
        }
    }

    // Members follow the order of a symbol table entry but not its widths: info and other take one
    // byte in the file and section two.
    struct symbol {
        uint32_t name, value, size, info, other, section;
    };
    // info is the binding times 16 plus the type: 0x03 is a local section symbol, 0x10 a global
    // one without a type. Local symbols must precede global ones, and sh_info of .symtab is the
    // index of the first global, hence the 2 there.
    const symbol symbols[6] = {
        {0, 0, 0, 0x00, 0, 0},
        {0, load_address, 0, 0x03, 0, 1},
        {1, load_address, 0, 0x10, 0, 1},       // startup
        {9, S, 0, 0x10, 0, 0xFFF1},             // _binary_loader_bin_size, absolute
        {33, load_address, 0, 0x10, 0, 1},      // _binary_loader_bin_start
        {58, load_address + S, 0, 0x10, 0, 1},  // _binary_loader_bin_end
    };
    for (uint32_t i = 0; i < 6; ++i) {
        const std::string prefix = "symbol " + std::to_string(i) + " ";
        // Entries are 16 bytes long, so the value of symbol 3 is at A + 48 + 4 = A + 52.
        const uint64_t entry = A + 16 * i;
        fields.push_back({prefix + "st_name", entry, 4, symbols[i].name});
        fields.push_back({prefix + "st_value", entry + 4, 4, symbols[i].value});
        fields.push_back({prefix + "st_size", entry + 8, 4, symbols[i].size});
        fields.push_back({prefix + "st_info", entry + 12, 1, symbols[i].info});
        fields.push_back({prefix + "st_other", entry + 13, 1, symbols[i].other});
        fields.push_back({prefix + "st_shndx", entry + 14, 2, symbols[i].section});
    }
    return fields;
}

// The explicit length is needed because the string starts with a zero byte, where the plain
// constructor would stop. Names begin at 1, 9, 33 and 58, the st_name values expected above; a
// changed name shifts the ones after it.
const std::string symbol_names("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0",
                               81);
// Names begin at 1, 9, 17 and 27, which are the sh_name values of .symtab, .strtab, .shstrtab and
// .text.
const std::string section_names("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33);

// fill brings .symtab to a multiple of 4. The raw image starts at 0x1000, itself a multiple, so
// fill is (4 - remainder) % 4: remainder 1 takes 3 bytes, remainder 0 none.
struct size_case {
    uint32_t remainder;  // raw image size modulo 4
    uint32_t fill;       // zero bytes between .text and .symtab
};

// A built image whose raw size has the given remainder modulo 4: the small
// payload with as many extra bytes as that takes.
const image_build::built_image& image_with_remainder(uint32_t remainder) {
    // Kept for the whole test program, so the tests sharing a remainder reuse one image. Inserting
    // into a map does not move its elements, so references returned earlier stay valid.
    static std::map<uint32_t, image_build::built_image> built;
    auto found = built.find(remainder);
    if (found == built.end()) {
        const auto tools = image_build::configured_tool_paths();
        std::vector<uint8_t> payload = image_test::small_payload();
        // A first build only measures the raw size; the second gives the image that is kept.
        const uint32_t raw_size = image_build::build_image(payload, tools).linked.raw.size();
        // The subtraction may wrap, which is harmless because 2^32 is a multiple of 4. For
        // remainder 1 and a raw size ending in 7, (1 - 7) % 4 is 2, and two more bytes end it in
        // 9, which leaves 1. This counts on each payload byte adding one byte to the raw image.
        payload.resize(payload.size() + (remainder - raw_size) % 4, 0xA5);
        found = built.emplace(remainder, image_build::build_image(payload, tools)).first;
    }
    return found->second;
}

// Adds no state; it only carries the size_case to the tests below.
class image_file_of_size : public testing::TestWithParam<size_case> {};

TEST_P(image_file_of_size, has_every_field_of_the_tables) {
    const auto& image = image_with_remainder(GetParam().remainder);
    const std::vector<uint8_t>& file = image.file;
    const auto S = static_cast<uint32_t>(image.linked.raw.size());
    // Stops here if the padding did not give the wanted remainder, since fill and therefore A
    // would be wrong for everything that follows.
    ASSERT_EQ(S % 4, GetParam().remainder);
    const uint32_t A = 0x1000 + S + GetParam().fill;

    // 412 is 96 + 81 + 33 + 2 bytes of tables and padding plus five section headers of 40 bytes.
    EXPECT_EQ(file.size(), A + 412u);
    for (const field& f : expected_fields(S, A)) {
        EXPECT_EQ(read_le(file, f.offset, f.width), f.value) << f.name << " at offset " << f.offset;
    }
}

TEST_P(image_file_of_size, holds_the_raw_image_the_string_tables_and_zeros_between) {
    const auto& image = image_with_remainder(GetParam().remainder);
    const std::vector<uint8_t>& file = image.file;
    const auto S = static_cast<uint32_t>(image.linked.raw.size());
    const uint32_t A = 0x1000 + S + GetParam().fill;
    // Must hold before going on: the iterators below reach up to A + 212 and would leave a shorter
    // file.
    ASSERT_EQ(file.size(), A + 412u);

    // Checks the half-open range [from, to). An empty range passes, which is what happens after
    // .text when fill is 0.
    const auto zeros = [&](uint64_t from, uint64_t to) {
        return std::all_of(file.begin() + from, file.begin() + to, [](uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(zeros(84, 0x1000)) << "between the program header and .text";
    EXPECT_TRUE(zeros(0x1000 + S, A)) << "fill after .text";
    EXPECT_TRUE(zeros(A + 210, A + 212)) << "before the section headers";
    EXPECT_TRUE(std::equal(image.linked.raw.begin(), image.linked.raw.end(), file.begin() + 0x1000));
    // Building the string from iterators keeps the embedded zero bytes, so the comparison covers
    // the terminators as well as the names.
    EXPECT_EQ(std::string(file.begin() + A + 96, file.begin() + A + 177), symbol_names);
    EXPECT_EQ(std::string(file.begin() + A + 177, file.begin() + A + 210), section_names);
}

// One case for each remainder modulo 4. The last argument turns the remainder into the test's
// name, such as remainder_3.
INSTANTIATE_TEST_SUITE_P(raw_sizes, image_file_of_size,
                         testing::Values(size_case{0, 0}, size_case{1, 3}, size_case{2, 2}, size_case{3, 1}),
                         [](const auto& info) { return "remainder_" + std::to_string(info.param.remainder); });

// Lower-case and padded with zeros, as readelf prints its columns: hex(0x1234, 6) gives 001234.
// digits is a minimum, so a larger value is printed in full.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// The lines of readelf's output that match pattern.
std::vector<std::string> lines_matching(const std::string& output, const std::regex& pattern) {
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // A match anywhere in the line counts, so patterns that must cover a line's start or end
        // carry their own ^ or $.
        if (std::regex_search(line, pattern)) found.push_back(line);
    }
    return found;
}

TEST_P(image_file_of_size, reads_back_the_same_through_the_cross_readelf) {
    const auto& image = image_with_remainder(GetParam().remainder);
    const auto S = static_cast<uint32_t>(image.linked.raw.size());
    const uint32_t A = 0x1000 + S + GetParam().fill;
    const image_test::scratch_directory scratch;
    image_test::write_file(scratch / "image.elf", image.file);

    // -W stops readelf from folding long rows, which the line-by-line patterns below depend on.
    const process_result readelf =
        run_process({VELMORA_CROSS_READELF, "-h", "-l", "-S", "-s", "-W", (scratch / "image.elf").string()});
    // Without a successful run there is no output worth matching, so the test ends here and shows
    // what readelf said.
    ASSERT_TRUE(readelf.succeeded()) << readelf.output;
    const std::string& out = readelf.output;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;

    EXPECT_NE(out.find("Type:                              EXEC (Executable file)"), std::string::npos) << out;
    EXPECT_NE(out.find("Entry point address:               0x80001000"), std::string::npos) << out;
    // The line break in the pattern keeps a count such as 10 from passing as 1.
    EXPECT_NE(out.find("Number of program headers:         1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Number of section headers:         5\n"), std::string::npos) << out;

    // Columns after the type are address, offset, size, entry size, flags, link, info and
    // alignment. The first four are hexadecimal: 000060, 000051 and 000021 are the 96, 81 and 33
    // bytes of the tables.
    const std::vector<std::string> sections = {
        ".text +PROGBITS +80001000 001000 " + hex(S, 6) + " 00 +AX +0 +0 +1$",
        ".symtab +SYMTAB +00000000 " + hex(A, 6) + " 000060 10 +3 +2 +4$",
        ".strtab +STRTAB +00000000 " + hex(A + 96, 6) + " 000051 00 +0 +0 +1$",
        ".shstrtab +STRTAB +00000000 " + hex(A + 177, 6) + " 000021 00 +0 +0 +1$",
    };
    for (const std::string& section : sections) {
        // The backslash added in front of the section string escapes the dot that starts the name.
        // Exactly one row may match, so a duplicate section fails as well as a missing one.
        EXPECT_EQ(lines_matching(out, std::regex("\\] \\" + section)).size(), 1u) << section << "\n" << out;
    }

    // The one segment and no other program header.
    const std::string segment =
        "^ +LOAD +0x001000 0x80001000 0x80001000 0x" + hex(S, 5) + " 0x" + hex(S, 5) + " R E 0x1000$";
    EXPECT_EQ(lines_matching(out, std::regex(segment)).size(), 1u) << segment << "\n" << out;
    // Matches a program header row of whatever type by its upper-case name and three hexadecimal
    // columns. Together with the check above, a count of 1 means the LOAD row is the only one.
    EXPECT_EQ(lines_matching(out, std::regex("^ +[A-Z_]+ +0x[0-9a-f]+ 0x[0-9a-f]+ 0x")).size(), 1u) << out;

    // Symbol 3 is absolute because its value is the byte count S and not an address; the size
    // column is 0 in every row. Entry 0 has no name, so its row ends in a space.
    const std::vector<std::string> symbols = {
        "0: 00000000 +0 NOTYPE +LOCAL +DEFAULT +UND $",
        "1: 80001000 +0 SECTION LOCAL +DEFAULT +1 .text$",
        "2: 80001000 +0 NOTYPE +GLOBAL DEFAULT +1 startup$",
        "3: " + hex(S, 8) + " +0 NOTYPE +GLOBAL DEFAULT +ABS _binary_loader_bin_size$",
        "4: 80001000 +0 NOTYPE +GLOBAL DEFAULT +1 _binary_loader_bin_start$",
        "5: " + hex(load_address + S, 8) + " +0 NOTYPE +GLOBAL DEFAULT +1 _binary_loader_bin_end$",
    };
    EXPECT_NE(out.find("Symbol table '.symtab' contains 6 entries"), std::string::npos) << out;
    for (const std::string& symbol : symbols) {
        EXPECT_EQ(lines_matching(out, std::regex("^ +" + symbol)).size(), 1u) << symbol << "\n" << out;
    }
}

// Fields of the file that follow the raw image's size.
struct size_fields {
    // payload_start and image_end come from the linker's symbols, the other four from bytes of the
    // finished file, so both sources are checked for the same growth.
    uint32_t payload_start, image_end, bin_end, bin_size, filesz, memsz;
};

size_fields fields_of(const image_build::built_image& image) {
    const std::vector<uint8_t>& file = image.file;
    // The section header offset, stored at byte 32, is A + 212. Going back from it finds the
    // symbol table without knowing the raw size or the fill.
    const uint32_t symtab = read_le(file, 32, 4) - 212;
    // Symbol 5 is _binary_loader_bin_end and symbol 3 _binary_loader_bin_size; the 4 skips st_name
    // to reach the value. Offsets 68 and 72 are p_filesz and p_memsz.
    return {image.linked.symbols.payload_start, image.linked.symbols.image_end, read_le(file, symtab + 5 * 16 + 4, 4),
            read_le(file, symtab + 3 * 16 + 4, 4),  read_le(file, 68, 4),         read_le(file, 72, 4)};
}

TEST(image_file, one_more_payload_byte_moves_the_end_by_one_and_the_payload_start_not_at_all) {
    const auto tools = image_build::configured_tool_paths();
    std::vector<uint8_t> payload = image_test::small_payload();
    const size_fields before = fields_of(image_build::build_image(payload, tools));
    // One more byte moves A by 4 if the raw size was a multiple of 4, and otherwise only uses up a
    // byte of fill. That is why fields_of looks the table up anew in each file.
    payload.push_back(0x5A);
    const size_fields after = fields_of(image_build::build_image(payload, tools));

    EXPECT_EQ(after.payload_start, before.payload_start);
    EXPECT_EQ(after.image_end, before.image_end + 1);
    EXPECT_EQ(after.bin_end, before.bin_end + 1);
    EXPECT_EQ(after.bin_size, before.bin_size + 1);
    EXPECT_EQ(after.filesz, before.filesz + 1);
    EXPECT_EQ(after.memsz, before.memsz + 1);
}

}  // namespace
