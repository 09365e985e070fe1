// The image build: a kernel image in, the loader's image file out.
//
//   1. make_payload: check the kernel and the LZMA settings, compress.
//   2. link_image: link the loader's objects and a payload at the link base
//      with the cross linker; cut the raw image and read the link's symbols.
//   3. wrap_image (image/elf_image.h): raw image -> image file bytes.
//   4. the checks of the memory map's limits, before and after the link.
//   5. the image file written atomically (host/atomic_file.h).
// build_image runs steps 2 to 4 over a payload in the order the command
// line tool uses them.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

#include "host/atomic_file.h"
#include "host/regular_file.h"
#include "image/elf_image.h"
#include "image/lzma_payload.h"

namespace image_build {

// Every refusal of the build: the message names the limit and the numbers.
struct build_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The programs and inputs of the link.
struct tool_paths {
    std::filesystem::path linker;         // the cross linker
    std::filesystem::path loader_object;  // the loader's code and messages, one relocatable object
    std::filesystem::path linker_script;  // the loader's link layout
};
// The ones found and built when the build was configured, in the build tree.
tool_paths configured_tool_paths();
// velmora-image's own: the linker found when the build was configured, the
// loader object and linker script in share/velmora beside the folder that
// holds the program, in the build tree as in any prefix it was installed to.
tool_paths tool_paths_beside(const std::filesystem::path& program_directory);

// Link-time addresses of the linked loader.
struct link_symbols {
    uint32_t payload_start;
    uint32_t image_end;
    uint32_t globals_area;
    uint32_t stack_top;
    uint32_t probability_workspace;
    uint32_t boot_main;
};

struct linked_image {
    std::vector<uint8_t> raw;  // the linked bytes from the link base up to the image end
    link_symbols symbols;
};

// Where the areas of the memory map lie for one image; 64 bits wide so that
// an image far too large still yields its true numbers for the message.
struct image_layout {
    uint64_t payload_start;
    uint64_t image_end;
    uint64_t globals_area;  // the end of the relocation copy
    uint64_t stack_top;     // also the probability workspace's start
    uint64_t workspace_end;
};

// The kernel image file, opened and checked but not read yet. Throws
// build_error when it cannot be opened, is not a regular file (a FIFO or a
// device is refused without waiting on it) or its size is outside
// check_kernel_size's limits.
class kernel_file {
public:
    explicit kernel_file(const std::filesystem::path& path);
    file_identity identity() const { return {file_.status().st_dev, file_.status().st_ino}; }
    uint64_t size() const { return file_.size(); }
    // Throws build_error when the file cannot be read whole.
    std::vector<uint8_t> read() const;

private:
    std::filesystem::path path_;
    regular_file file_;
};

// 1 byte (the kernel is entered at its first byte) up to kernel_area's size.
void check_kernel_size(uint64_t size);
// lc 0..8, lp 0..4, pb 0..4 (so the properties byte stays below 225) and a
// dictionary the encoder supports.
void check_settings(const lzma_settings& settings);

// Step 1: the kernel and settings checked, then compressed.
std::vector<uint8_t> make_payload(std::span<const uint8_t> kernel, const lzma_settings& settings,
                                  const compression_progress& progress = {});

// Step 2 over any payload bytes, checked or not. map_file, when not empty,
// receives the linker's map. Throws build_error with the linker's own
// message when the link fails.
linked_image link_image(std::span<const uint8_t> payload, const tool_paths& tools,
                        const std::filesystem::path& map_file = {});

// The lc and lp that the loader will take from the payload's properties
// byte. Throws build_error for a payload shorter than its header or a
// properties byte of 225 or more.
struct literal_context {
    uint32_t lc;
    uint32_t lp;
};
literal_context payload_literal_context(std::span<const uint8_t> payload);

// The layout that the link will produce for a payload of payload_size bytes
// after a loader whose payload starts at payload_start.
image_layout planned_layout(uint32_t payload_start, uint64_t payload_size, literal_context context);
// The layout that the link produced.
image_layout linked_layout(const link_symbols& symbols, literal_context context);
// Throws build_error when the relocation copy from the load address would
// not end at or below the link base, or the probability workspace would
// end above the end of RAM.
void check_layout(const image_layout& layout);

struct built_image {
    linked_image linked;
    image_layout layout;
    std::vector<uint8_t> file;  // the image file's bytes
};

// Steps 2 to 4: the layout is checked before the link, so that a payload
// too large is refused with its numbers rather than the linker script's
// assertion, and again on the linked symbols.
built_image build_image(std::span<const uint8_t> payload, const tool_paths& tools,
                        const std::filesystem::path& map_file = {});

}  // namespace image_build
