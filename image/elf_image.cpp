/*
 * Wraps a raw binary image in a 32-bit little-endian MIPS ELF executable. The file holds the ELF
 * header, one program header, the image, the symbol table, two string tables and the section
 * headers, in that order. Name offsets and table sizes are compile-time constants; wrap_image
 * derives the file offsets from them and the image size, then appends everything through
 * little_endian_writer. The offsets go into headers written before the data they point to, so the
 * calculation and the writing order must change together.
 */
#include "image/elf_image.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/elf32.h"
#include "image/memory_map.h"

namespace {

using namespace std::string_view_literals;

using namespace elf32;

// Section indexes, in the order of the section header table.
constexpr uint16_t text_index = 1;
// These indexes must match the order of the sections array in wrap_image, since headers and
// symbols refer to sections by them.
constexpr uint16_t symtab_index = 2;
constexpr uint16_t strtab_index = 3;
constexpr uint16_t shstrtab_index = 4;
// Counts the null section at index 0 as well.
constexpr uint16_t section_count = 5;

// A string table: a NUL byte, then each name followed by a NUL byte; no
// name shares bytes with another.
template <size_t count>
struct string_table {
    std::array<std::string_view, count> names;

    // For section_names this is 1 + 8 + 8 + 10 + 6 = 33 bytes.
    constexpr uint32_t size() const {
        uint32_t size = 1;
        for (std::string_view name : names) size += static_cast<uint32_t>(name.size()) + 1;
        return size;
    }
    // Evaluated as a constant, a name missing from the table fails the build.
    constexpr uint32_t offset_of(std::string_view wanted) const {
        // Offset 0 is the leading NUL, which serves as the empty name. In section_names, ".symtab"
        // is at 1, ".strtab" at 9, ".shstrtab" at 17 and ".text" at 27.
        uint32_t offset = 1;
        for (std::string_view name : names) {
            if (name == wanted) return offset;
            offset += static_cast<uint32_t>(name.size()) + 1;
        }
        throw std::logic_error("no such name in the string table");
    }
};

constexpr string_table<4> symbol_names{
    {"startup"sv, "_binary_loader_bin_size"sv, "_binary_loader_bin_start"sv, "_binary_loader_bin_end"sv}};
constexpr uint32_t startup_name = symbol_names.offset_of("startup");
constexpr uint32_t size_name = symbol_names.offset_of("_binary_loader_bin_size");
constexpr uint32_t start_name = symbol_names.offset_of("_binary_loader_bin_start");
constexpr uint32_t end_name = symbol_names.offset_of("_binary_loader_bin_end");
// .text, section 1, comes last.
constexpr string_table<4> section_names{{".symtab"sv, ".strtab"sv, ".shstrtab"sv, ".text"sv}};
constexpr uint32_t symtab_name = section_names.offset_of(".symtab");
constexpr uint32_t strtab_name = section_names.offset_of(".strtab");
constexpr uint32_t shstrtab_name = section_names.offset_of(".shstrtab");
constexpr uint32_t text_name = section_names.offset_of(".text");

constexpr uint32_t symbol_count = 6;
// ELF wants local symbols before global ones, and the symbol table's info field holds the index of
// the first global. The null and section symbols are the two locals.
constexpr uint32_t first_global_symbol = 2;
constexpr uint32_t symtab_size = symbol_count * symbol_size;
// The section header table starts after the string tables and two zero bytes.
constexpr uint32_t section_headers_gap = 2;
// The sum is 96 + 81 + 33 + 2 + 200 = 412 bytes. A changed name or an added symbol or section
// alters it and stops the build until tables_size agrees.
static_assert(symtab_size + symbol_names.size() + section_names.size() + section_headers_gap +
                  section_count * section_header_size ==
              elf_image::tables_size);

// Appends to a vector it does not own, which must outlive it. Shifting the values makes the byte
// order independent of the host: u16(0xFFF1) writes F1, then FF.
class little_endian_writer {
public:
    explicit little_endian_writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t value) { out_.push_back(value); }
    void u16(uint16_t value) {
        for (int i = 0; i < 2; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void bytes(std::span<const uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }
    template <size_t count>
    void table(const string_table<count>& strings) {
        u8(0);
        for (std::string_view name : strings.names) {
            out_.insert(out_.end(), name.begin(), name.end());
            u8(0);
        }
    }
    // The offset must not lie before the current end, because resize would then cut off bytes
    // already written.
    void zeros_to(size_t offset) { out_.resize(offset, 0); }

private:
    std::vector<uint8_t>& out_;
};

// The fields stand in the order of the ELF section header, ten words making 40 bytes, and are
// written in that order.
struct section_header {
    uint32_t name, type, flags, address, offset, size, link, info, alignment, entry_size;
};

// Binding and type are kept apart here and share one byte in the file.
struct symbol {
    uint32_t name, value, size;
    uint8_t binding, type;
    uint16_t section;
};

}  // namespace

std::vector<uint8_t> wrap_image(std::span<const uint8_t> raw_image) {
    // Keeps start + size within 32 bits, so the end symbol cannot wrap around. The test comes
    // before the cast to uint32_t, which would hide an oversized image.
    const uint64_t limit = 0xFFFFFFFFull - memory_map::load_address;
    if (raw_image.size() > limit) {
        throw std::length_error("a raw image of " + std::to_string(raw_image.size()) +
                                " bytes does not fit the address space above the load address");
    }
    const auto size = static_cast<uint32_t>(raw_image.size());
    const uint32_t symtab = elf_image::symtab_offset(size);
    const uint32_t strtab = symtab + symtab_size;
    const uint32_t shstrtab = strtab + symbol_names.size();
    const uint32_t section_headers = shstrtab + section_names.size() + section_headers_gap;
    const uint32_t start = memory_map::load_address;

    std::vector<uint8_t> file;
    file.reserve(symtab + elf_image::tables_size);
    little_endian_writer out(file);

    // ELF header: class 32-bit, little-endian, version 1, System V ABI.
    out.bytes(std::array<uint8_t, 9>{0x7F, 'E', 'L', 'F', class_32, little_endian, 1, 0, 0});
    // Pads the 9 identification bytes to the 16 that ELF reserves for them.
    out.zeros_to(16);
    out.u16(et_exec);
    out.u16(em_mips);
    out.u32(1);
    out.u32(start);  // entry: startup's first instruction
    // The program header follows directly, so its file offset equals the ELF header's size, 52.
    out.u32(header_size);
    out.u32(section_headers);
    out.u32(0);  // flags: no architecture, ABI or PIC bits
    out.u16(header_size);
    out.u16(program_header_size);
    out.u16(1);
    out.u16(section_header_size);
    out.u16(section_count);
    out.u16(shstrtab_index);

    // The one segment: the raw image at the load address, nothing to zero.
    out.u32(pt_load);
    out.u32(elf_image::text_offset);
    // Virtual and physical address are the same.
    out.u32(start);
    out.u32(start);
    out.u32(size);
    out.u32(size);
    out.u32(pf_r | pf_x);
    // The alignment. ELF wants address and file offset to agree modulo this value, so the load
    // address must be a multiple of text_offset.
    out.u32(elf_image::text_offset);

    out.zeros_to(elf_image::text_offset);
    out.bytes(raw_image);
    out.zeros_to(symtab);

    // Entry 0 is the null symbol that ELF requires. The size symbol is absolute because its value
    // is a length and not an address: for a 4096-byte image it is 4096. The end symbol points one
    // past the last byte.
    const std::array<symbol, symbol_count> symbols = {{
        {0, 0, 0, stb_local, stt_notype, 0},
        {0, start, 0, stb_local, stt_section, text_index},
        {startup_name, start, 0, stb_global, stt_notype, text_index},
        {size_name, size, 0, stb_global, stt_notype, shn_abs},
        {start_name, start, 0, stb_global, stt_notype, text_index},
        {end_name, start + size, 0, stb_global, stt_notype, text_index},
    }};
    for (const symbol& s : symbols) {
        out.u32(s.name);
        out.u32(s.value);
        out.u32(s.size);
        // The binding takes the high four bits: a global symbol without a type gives 0x10, the
        // local section symbol 0x03.
        out.u8(static_cast<uint8_t>(s.binding << 4 | s.type));
        out.u8(0);
        out.u16(s.section);
    }
    out.table(symbol_names);
    out.table(section_names);
    out.zeros_to(section_headers);

    // The symbol table's link field names .strtab, where its names are found, and its entry size
    // lets readers count the symbols.
    const std::array<section_header, section_count> sections = {{
        {},
        {text_name, sht_progbits, shf_alloc | shf_execinstr, start, elf_image::text_offset, size, 0, 0, 1, 0},
        {symtab_name, sht_symtab, 0, 0, symtab, symtab_size, strtab_index, first_global_symbol, 4, symbol_size},
        {strtab_name, sht_strtab, 0, 0, strtab, symbol_names.size(), 0, 0, 1, 0},
        {shstrtab_name, sht_strtab, 0, 0, shstrtab, section_names.size(), 0, 0, 1, 0},
    }};
    for (const section_header& s : sections) {
        for (uint32_t field : {s.name, s.type, s.flags, s.address, s.offset, s.size, s.link, s.info, s.alignment,
                               s.entry_size}) {
            out.u32(field);
        }
    }
    return file;
}
