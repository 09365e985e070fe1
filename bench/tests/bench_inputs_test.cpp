// The bench's real-code input: the libraries in their order behind the zero
// bytes, links followed, and a clear refusal when one is missing.
#include "bench/bench_inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/scratch_directory.h"

namespace {

const std::vector<std::string> library_names = {"libc.so.6", "libstdc++.so.6", "libm.so.6", "ld.so.1",
                                                "libgcc_s.so.1"};

void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// A library directory with every library but the one named missing; the
// second one is a link, as Debian installs libstdc++.
void make_libraries(const scratch_directory& directory, const std::string& missing = "") {
    for (const std::string& name : library_names) {
        if (name == missing) continue;
        if (name == "libstdc++.so.6") {
            write_file(directory / "libstdc++.so.6.0.30", "[" + name + "]");
            std::filesystem::create_symlink("libstdc++.so.6.0.30", directory / name);
        } else {
            write_file(directory / name, "[" + name + "]");
        }
    }
}

TEST(real_code_input, holds_zero_bytes_then_each_library_in_order) {
    const scratch_directory directory("velmora-bench-inputs");
    make_libraries(directory);
    const bench::bench_input input = bench::real_code_input(directory.path());
    std::string expected(0x400, '\0');
    for (const std::string& name : library_names) expected += "[" + name + "]";
    EXPECT_EQ(std::string(input.kernel.begin(), input.kernel.end()), expected);
    EXPECT_THAT(input.description, testing::HasSubstr("libstdc++.so.6.0.30"));
}

class missing_library : public testing::TestWithParam<std::string> {};

TEST_P(missing_library, is_named_in_the_refusal) {
    const scratch_directory directory("velmora-bench-inputs");
    make_libraries(directory, GetParam());
    try {
        bench::real_code_input(directory.path());
        FAIL() << "no refusal";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr((directory / GetParam()).string()));
    }
}

INSTANTIATE_TEST_SUITE_P(each, missing_library, testing::ValuesIn(library_names),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
