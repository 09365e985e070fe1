/*
 * Reads a little-endian ELF32 image in place, without copying it. The constructor validates the
 * header and both tables and remembers where the symbols and their names lie; the other methods
 * rely on those checks. Offsets and sizes taken from the file go through one range check, which
 * throws elf_format_error. The results are views, so the file's bytes must outlive the reader and
 * the spans it returns.
 */
#include "image/elf32_reader.h"

#include "image/elf32.h"

#include <cstring>
#include <string>

namespace {

using namespace elf32;

constexpr uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
// Does no bounds check of its own; the caller must have established that the bytes exist.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t read32(std::span<const uint8_t> bytes, size_t offset) {
    // Widened before shifting, because a top byte of 0x80 or more would not fit a signed int. The
    // bytes 00 10 00 80 give 0x80001000.
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The part [offset, offset + size) of the file, or an error naming what lies outside it.
std::span<const uint8_t> range(std::span<const uint8_t> file, uint64_t offset, uint64_t size, const char* what) {
    // Comparing with the remaining length avoids a sum that could wrap. In a file of 100 bytes,
    // offset 90 with size 20 fails because 20 exceeds the 10 left.
    if (offset > file.size() || size > file.size() - offset) {
        throw elf_format_error(std::string("ELF file too short for its ") + what);
    }
    return file.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

}  // namespace

elf32_reader::elf32_reader(std::span<const uint8_t> file) : file_(file) {
    // The size test comes first, so the magic and all later header reads stay within the 52 bytes.
    if (file.size() < header_size || std::memcmp(file.data(), elf_magic, sizeof elf_magic) != 0) {
        throw elf_format_error("not an ELF file");
    }
    if (file[4] != class_32 || file[5] != little_endian) {
        throw elf_format_error("not a little-endian ELF32 file");
    }
    if (read16(file, 42) != program_header_size || read16(file, 46) != section_header_size) {
        throw elf_format_error("unexpected ELF32 table entry sizes");
    }
    // Called for its check alone: load_segments reads these entries later without testing the
    // table again.
    range(file, read32(file, 28), uint64_t{read16(file, 44)} * program_header_size, "program headers");
    const auto sections = range(file, read32(file, 32), uint64_t{read16(file, 48)} * section_header_size,
                                "section headers");
    for (size_t offset = 0; offset < sections.size(); offset += section_header_size) {
        if (read32(sections, offset + 4) != sht_symtab) continue;
        // There is no break, so with several symbol tables the last one is used.
        symbols_ = range(file, read32(sections, offset + 16), read32(sections, offset + 20), "symbol table");
        // The section's link field, an index into the section headers. Held in 64 bits so that the
        // multiplication below cannot wrap before the range check.
        const uint64_t names_index = read32(sections, offset + 24);
        const auto names_header = range(sections, names_index * section_header_size, section_header_size,
                                        "symbol names' section header");
        names_ = range(file, read32(names_header, 16), read32(names_header, 20), "symbol names");
    }
}

std::vector<elf32_segment> elf32_reader::load_segments() const {
    std::vector<elf32_segment> segments;
    const uint32_t table = read32(file_, 28);
    for (uint32_t i = 0; i < read16(file_, 44); ++i) {
        const size_t entry = table + i * program_header_size;
        if (read32(file_, entry) != pt_load) continue;
        // Taken from the entry's virtual address, file offset, file size and memory size, in that
        // order; the entry itself stores the offset before the address.
        const elf32_segment segment{read32(file_, entry + 8), read32(file_, entry + 4), read32(file_, entry + 16),
                                    read32(file_, entry + 20)};
        range(file_, segment.file_offset, segment.file_size, "segment contents");
        segments.push_back(segment);
    }
    return segments;
}

std::span<const uint8_t> elf32_reader::segment_bytes(const elf32_segment& segment) const {
    // Checked again, since the caller may pass a segment that did not come from load_segments.
    return range(file_, segment.file_offset, segment.file_size, "segment contents");
}

std::optional<uint32_t> elf32_reader::symbol_value(std::string_view name) const {
    // An incomplete entry at the end is ignored: 40 bytes hold two symbols. Without a symbol table
    // the loop does not run.
    for (size_t offset = 0; offset + symbol_size <= symbols_.size(); offset += symbol_size) {
        const uint32_t name_offset = read32(symbols_, offset);
        if (name_offset >= names_.size()) continue;
        const auto* start = reinterpret_cast<const char*>(names_.data() + name_offset);
        // The length is capped at the end of the name table, in case the last name has no
        // terminator.
        const std::string_view symbol_name(start, strnlen(start, names_.size() - name_offset));
        // The first symbol with this name wins; its value is the second word of the entry.
        if (symbol_name == name) return read32(symbols_, offset + 4);
    }
    return std::nullopt;
}
