// velmora-image as a firmware builder runs it: the file it writes, what it
// prints, and its refusals, which leave no file behind and replace none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "host/child_process.h"
#include "image/tests/image_test_support.h"

namespace {

using image_test::scratch_directory;

process_result velmora_image(std::vector<std::string> args) {
    args.insert(args.begin(), VELMORA_IMAGE_TOOL);
    return run_process(args);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string hex(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

TEST(velmora_image, writes_the_image_the_library_builds_and_prints_its_figures) {
    const scratch_directory scratch;
    const std::vector<uint8_t> kernel = kernel_like_data(300'000, 5);
    image_test::write_file(scratch / "kernel.bin", kernel);

    const process_result run =
        velmora_image({(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string()});
    ASSERT_TRUE(run.succeeded()) << run.output;

    const std::vector<uint8_t> payload = image_build::make_payload(kernel, {});
    const image_build::built_image expected =
        image_build::build_image(payload, image_build::configured_tool_paths());
    EXPECT_EQ(image_test::read_file(scratch / "velmora.elf"), expected.file);
    EXPECT_EQ(sorted(scratch.entries()), (std::vector<std::string>{"kernel.bin", "velmora.elf"}));

    const std::vector<std::string> figures = {
        "kernel size +300000 bytes",
        "payload size +" + std::to_string(payload.size()) + " bytes",
        "image size +" + std::to_string(expected.linked.raw.size()) + " bytes",
        "image end +" + hex(expected.layout.image_end),
        "globals start +" + hex(expected.layout.globals_area),
        "workspace end +" + hex(expected.layout.workspace_end),
    };
    for (const std::string& figure : figures) {
        EXPECT_TRUE(std::regex_search(run.output, std::regex("(^|\\n)" + figure + "\\b"))) << figure << " in:\n"
                                                                                           << run.output;
    }
}

TEST(velmora_image, options_set_the_lzma_settings_and_write_the_map) {
    const scratch_directory scratch;
    const std::vector<uint8_t> kernel = kernel_like_data(100'000, 6);
    image_test::write_file(scratch / "kernel.bin", kernel);

    const process_result run = velmora_image({(scratch / "kernel.bin").string(), "-o",
                                              (scratch / "velmora.elf").string(), "--lc", "3", "--lp", "0", "--pb",
                                              "0", "--dictionary-size", "0x10000", "--map",
                                              (scratch / "velmora.map").string()});
    ASSERT_TRUE(run.succeeded()) << run.output;

    const std::vector<uint8_t> file = image_test::read_file(scratch / "velmora.elf");
    const auto payload_start = image_build::link_image({}, image_build::configured_tool_paths()).symbols.payload_start;
    const size_t header = 0x1000 + (payload_start - 0x82000000);
    EXPECT_EQ(file[header], 3);  // (0 * 5 + 0) * 9 + 3
    EXPECT_EQ(image_test::read_le(file, header + 1, 4), 0x10000u);
    EXPECT_EQ(image_test::read_le(file, header + 5, 4), kernel.size());
    EXPECT_FALSE(image_test::read_file(scratch / "velmora.map").empty());
}

// Random bytes, which no encoder can make smaller.
std::vector<uint8_t> incompressible(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(3);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

struct failure_case {
    const char* name;
    // Prepares the scratch directory and returns the arguments after the kernel.
    std::function<std::vector<std::string>(const scratch_directory&)> prepare;
    std::string message_part;
    bool existing_output = false;  // an old image stands at the output path
    int exit_code = 1;
};

class velmora_image_refuses : public testing::TestWithParam<failure_case> {};

const std::string old_image = "the image of an earlier build";

TEST_P(velmora_image_refuses, with_its_message_and_no_file_left_or_replaced) {
    const failure_case& c = GetParam();
    const scratch_directory scratch;
    std::vector<std::string> args = c.prepare(scratch);
    if (c.existing_output) {
        image_test::write_file(scratch / "velmora.elf",
                               std::vector<uint8_t>(old_image.begin(), old_image.end()));
    }
    const std::vector<std::string> before = sorted(scratch.entries());

    const process_result run = velmora_image(args);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.message_part), std::string::npos) << c.message_part << " in:\n" << run.output;
    EXPECT_EQ(sorted(scratch.entries()), before);
    if (c.existing_output) {
        const std::vector<uint8_t> kept = image_test::read_file(scratch / "velmora.elf");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), old_image);
    }
}

// The kernel at scratch/kernel.bin with these bytes, the output at scratch/velmora.elf.
// The kernel is made only when its case runs.
std::function<std::vector<std::string>(const scratch_directory&)> with_kernel(
    std::function<std::vector<uint8_t>()> make_kernel, std::vector<std::string> options = {}) {
    return [make_kernel, options](const scratch_directory& scratch) {
        image_test::write_file(scratch / "kernel.bin", make_kernel());
        std::vector<std::string> args = {(scratch / "kernel.bin").string(), "-o", (scratch / "velmora.elf").string()};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
}

std::vector<uint8_t> small_kernel() { return kernel_like_data(10'000, 2); }
std::vector<uint8_t> empty_kernel() { return {}; }
// The largest kernel, incompressible.
std::vector<uint8_t> largest_incompressible_kernel() { return incompressible(33'550'336); }

INSTANTIATE_TEST_SUITE_P(
    failures, velmora_image_refuses,
    testing::Values(
        failure_case{"missing_kernel",
                     [](const scratch_directory& scratch) {
                         return std::vector<std::string>{(scratch / "missing.bin").string(), "-o",
                                                         (scratch / "velmora.elf").string()};
                     },
                     "missing.bin: No such file or directory"},
        failure_case{"empty_kernel", with_kernel(empty_kernel), "the kernel image is empty"},
        failure_case{"kernel_one_byte_over_kernel_area",
                     [](const scratch_directory& scratch) {
                         image_test::write_file(scratch / "kernel.bin", {});
                         std::filesystem::resize_file(scratch / "kernel.bin", 33'550'337);
                         return std::vector<std::string>{(scratch / "kernel.bin").string(), "-o",
                                                         (scratch / "velmora.elf").string()};
                     },
                     "the kernel image is 33550337 bytes, 1 more than kernel_area holds"},
        // Its image's relocation copy no longer fits below the link base. A
        // small dictionary keeps the encoder quick.
        failure_case{"copy_extent_beyond_the_link_base",
                     with_kernel(largest_incompressible_kernel,
                                 {"--dictionary-size", "4096", "--lc", "0", "--lp", "0", "--pb", "0"}),
                     "the image is too large: its relocation copy from the load address 0x80001000 must end at or "
                     "below the link base 0x82000000",
                     true},
        failure_case{"lc_out_of_range", with_kernel(small_kernel, {"--lc", "9"}), "lc 9 is out of range", true},
        failure_case{"unwritable_output_directory",
                     [](const scratch_directory& scratch) {
                         image_test::write_file(scratch / "kernel.bin", small_kernel());
                         return std::vector<std::string>{(scratch / "kernel.bin").string(), "-o",
                                                         (scratch / "missing" / "velmora.elf").string()};
                     },
                     "cannot create a temporary file in"},
        failure_case{"output_path_is_a_directory",
                     [](const scratch_directory& scratch) {
                         image_test::write_file(scratch / "kernel.bin", small_kernel());
                         std::filesystem::create_directory(scratch / "taken");
                         return std::vector<std::string>{(scratch / "kernel.bin").string(), "-o",
                                                         (scratch / "taken").string()};
                     },
                     "cannot rename"},
        failure_case{"loader_object_given_is_missing",
                     with_kernel(small_kernel, {"--loader-object", "/nonexistent/loader.o"}),
                     "/nonexistent/loader.o", true},
        failure_case{"linker_script_given_is_missing",
                     with_kernel(small_kernel, {"--linker-script", "/nonexistent/loader.ld"}),
                     "/nonexistent/loader.ld", true},
        failure_case{"option_without_value", with_kernel(small_kernel, {"-o"}), "-o needs a value", false, 2},
        failure_case{"not_a_number", with_kernel(small_kernel, {"--pb", "two"}), "--pb takes a number, not 'two'",
                     false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
