/*
 * Turns kernel or payload bytes into bootable images, runs them on an emulated board and compares
 * the decoded memory with the kernel. Kernel bytes are compressed first, while payload bytes are
 * linked as given, so broken ones reach the loader. A boot hands back its board along with the
 * result, because the kernel comparison reads that board's memory afterwards.
 */
#include "sim/e2e/boot_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "testdata/kernel_like_data.h"

namespace e2e {

test_image image_from_payload(std::vector<uint8_t> payload) {
    test_image image;
    // Linking has to come before the payload is moved into the result, since the move leaves
    // nothing to link.
    image.linked = image_build::link_image(payload, image_build::configured_tool_paths());
    image.file = wrap_image(image.linked.raw);
    image.payload = std::move(payload);
    return image;
}

test_image image_from_kernel(std::span<const uint8_t> kernel) {
    test_image image;
    image.payload = image_build::make_payload(kernel, lzma_settings{});
    image_build::built_image built = image_build::build_image(image.payload, image_build::configured_tool_paths());
    image.linked = std::move(built.linked);
    image.file = std::move(built.file);
    return image;
}

std::vector<uint8_t> small_kernel() { return kernel_like_data(256 * 1024, 11); }

std::vector<uint8_t> demo_kernel(size_t filler_size) {
    std::ifstream in(VELMORA_DEMO_KERNEL_CODE, std::ios::binary);
    std::vector<uint8_t> kernel{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened also reads as empty, so both cases end here.
    if (kernel.empty()) throw std::runtime_error("cannot read " VELMORA_DEMO_KERNEL_CODE);
    const std::vector<uint8_t> filler = kernel_like_data(filler_size, 5);
    kernel.insert(kernel.end(), filler.begin(), filler.end());
    return kernel;
}

std::string normal_console() { return std::string(banner) + std::string(boot_success); }

std::string demo_kernel_line(const std::array<uint32_t, 4>& words) {
    char line[80];
    // The text takes 70 characters plus its terminator, so it fits the 80-byte buffer.
    std::snprintf(line, sizeof line, "Demo kernel running: a0=%08x a1=%08x a2=%08x a3=%08x\n\r", words[0], words[1],
                  words[2], words[3]);
    return line;
}

boot_run boot(const test_image& image, sim::board_options options) {
    boot_run run;
    run.board = std::make_unique<sim::emulated_board>(std::move(options));
    run.board->load(image.file);
    run.result = run.board->run();
    return run;
}

std::vector<sim::memory_watch> both_views(sim::address_range range, sim::watch_phase phase) {
    // The given range comes first and its uncached twin second; watched_boot labels its watch
    // results by this order.
    return {{range, phase}, {{range.begin + kseg1_offset, range.end + kseg1_offset}, phase}};
}

testing::AssertionResult kernel_decoded(const sim::emulated_board& board, std::span<const uint8_t> kernel) {
    const auto decoded = board.memory(sim::kernel_entry, kernel.size());
    const auto [differs, expected] = std::mismatch(decoded.begin(), decoded.end(), kernel.begin());
    if (differs == decoded.end()) return testing::AssertionSuccess();
    const auto offset = static_cast<size_t>(differs - decoded.begin());
    // The int conversions print the bytes as numbers; a uint8_t would go out as a character.
    return testing::AssertionFailure() << "the decoded kernel differs first at offset " << offset << " of "
                                       << kernel.size() << ": " << int{*differs} << " instead of "
                                       << int{*expected};
}

}  // namespace e2e
