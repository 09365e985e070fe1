// Reads what the image build needs from the linker's output: the loadable
// segments and the values of named symbols of a little-endian ELF32 file.
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

struct elf_format_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct elf32_segment {
    uint32_t address;      // p_vaddr
    uint32_t file_offset;  // p_offset
    uint32_t file_size;    // p_filesz
    uint32_t memory_size;  // p_memsz
};

class elf32_reader {
public:
    // Checks the identification and that every table lies inside the bytes,
    // which must outlive the reader. Throws elf_format_error.
    explicit elf32_reader(std::span<const uint8_t> file);

    // The PT_LOAD entries of the program header table, in file order.
    std::vector<elf32_segment> load_segments() const;
    // The value of the named symbol of the symbol table, if there is one.
    std::optional<uint32_t> symbol_value(std::string_view name) const;
    // The file's bytes of a segment.
    std::span<const uint8_t> segment_bytes(const elf32_segment& segment) const;

private:
    std::span<const uint8_t> file_;
    std::span<const uint8_t> symbols_;  // the .symtab entries
    std::span<const uint8_t> names_;    // their string table
};
