// velmora-board on the demo image that the build made, as make demo runs
// it, and on a refused image: console, report and exit code.
#include <gtest/gtest.h>

#include <fstream>

#include "boot/payload_header.h"
#include "sim/e2e/boot_image.h"
#include "sim/tests/board_command.h"

namespace {

TEST(demo_command, boots_the_demo_image_through_the_loader_into_the_demo_kernel) {
    const std::string dump = test_file(".bin");
    const std::string kernel = slurp(VELMORA_DEMO_KERNEL);
    const auto run = run_board(std::string("--run-kernel ") + VELMORA_DEMO_IMAGE + " --dump-kernel " + dump + " " +
                               std::to_string(kernel.size()));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, e2e::normal_console() + e2e::demo_kernel_line(sim::default_arguments));
    EXPECT_NE(run.err.find("kernel entered at 0x80001000 with a0=0x00000002 a1=0x8ff00000 a2=0x8ff00010 "
                           "a3=0x10000000\n"),
              std::string::npos)
        << run.err;
    // Only the upper half of the address is fixed: 0x8000 places the halt in the kernel, where
    // 0x8200 would place it in the loader.
    EXPECT_NE(run.err.find("kernel halted at 0x8000"), std::string::npos) << run.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole binaries.
    EXPECT_TRUE(slurp(dump) == kernel) << "the decoded kernel differs from demo-kernel.bin";
}

TEST(demo_command, reports_the_loaders_halt_with_its_own_exit_code) {
    auto payload = image_build::make_payload(e2e::demo_kernel(4096), lzma_settings{});
    payload[payload_header::properties_offset] = 225;
    const auto image = e2e::image_from_payload(std::move(payload));
    const std::string path = test_file(".elf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.file.data()), static_cast<std::streamsize>(image.file.size()));
    const auto run = run_board(path);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.out, std::string(e2e::banner) + "Incorrect LZMA stream properties!\n\r" +
                           std::string(e2e::system_halted));
    EXPECT_NE(run.err.find("loader halted at 0x8200"), std::string::npos) << run.err;
}

TEST(demo_command, reports_an_image_whose_segment_moved_in_the_file_as_what_it_does_not_as_a_kernel_entry) {
    // The segment now starts 0x100 bytes into the loader's code: the firmware
    // enters that code at 0x80001000, where it soon branches back to.
    std::string image = slurp(VELMORA_DEMO_IMAGE);
    constexpr size_t segment_offset_field = 52 + 4;  // p_offset of the one program header
    image[segment_offset_field + 1] = static_cast<char>(image[segment_offset_field + 1] + 1);
    const std::string path = test_file(".elf");
    std::ofstream(path, std::ios::binary) << image;
    const auto run = run_board(path + " --budget 1000000");
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_EQ(run.err.find("kernel entered"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("instruction budget of 1000000 ran out"), std::string::npos) << run.err;
}

}  // namespace
