// Real images for the end-to-end boots: built by the image build from kernel
// bytes, or linked from any payload bytes (patched, corrupted, cut short),
// and booted on the emulated board.
#pragma once

#include <stdint.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_build.h"
#include "sim/emulated_board.h"

namespace e2e {

inline constexpr uint32_t link_base = sim::link_base;
inline constexpr uint32_t kernel_area_size = link_base - sim::kernel_entry;  // bytes
inline constexpr uint32_t kseg1_offset = sim::uncached_ram_base - sim::ram_base;

struct test_image {
    std::vector<uint8_t> payload;
    image_build::linked_image linked;
    std::vector<uint8_t> file;

    const image_build::link_symbols& symbols() const { return linked.symbols; }
    uint32_t size() const { return static_cast<uint32_t>(linked.raw.size()); }
    // The loader's code and messages: the raw image up to the payload.
    uint32_t code_size() const { return symbols().payload_start - link_base; }
};

// Links any payload bytes, checked or not, and wraps the raw image.
test_image image_from_payload(std::vector<uint8_t> payload);
// Compresses the kernel with the image build's own settings and links it.
test_image image_from_kernel(std::span<const uint8_t> kernel);

// A kernel of a few hundred KiB that compresses like a real one: small
// enough for the boots that watch memory, which run ten times slower.
std::vector<uint8_t> small_kernel();

// The demo kernel's code as the build assembled it, followed by filler.
std::vector<uint8_t> demo_kernel(size_t filler_size);

// What the loader prints, line by line, with the "\r" after every "\n".
inline constexpr std::string_view banner =
    "\n\r\n\rVelmora kernel loader for MIPS based SoC\n\r"
    "Boots an LZMA kernel at 0x80001000 on MIPS32r2 1004Kc boards\n\r";
inline constexpr std::string_view boot_success =
    "Decompressing kernel... done!\n\rStarting kernel at 80001000...\n\r\n\r";
inline constexpr std::string_view system_halted = "\n\rSystem halted!\n\r";

std::string normal_console();

// The demo kernel's line for the words it was entered with.
std::string demo_kernel_line(const std::array<uint32_t, 4>& words);

struct boot_run {
    std::unique_ptr<sim::emulated_board> board;
    sim::run_result result;
};

boot_run boot(const test_image& image, sim::board_options options = {});

// A range and its uncached view: the emulator's hooks see virtual addresses.
std::vector<sim::memory_watch> both_views(sim::address_range range,
                                          sim::watch_phase phase = sim::watch_phase::whole_run);

// The bytes from 0x80001000 equal the kernel's, byte for byte; else names
// the first that differs.
testing::AssertionResult kernel_decoded(const sim::emulated_board& board, std::span<const uint8_t> kernel);

}  // namespace e2e
