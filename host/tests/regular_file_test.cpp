// regular_file: anything but a regular file refused by its reason, and a
// read that takes the file to its end but never more than limit + 1 bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "host/regular_file.h"
#include "tests/support/scratch_files.h"

namespace {

// One path that regular_file must refuse, with the full text of the error expected.
struct refusal_case {
    const char* name;
    std::function<void(const std::filesystem::path& path)> make;  // makes the path to open, or nothing
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// refusal_case. It prints the name in place of the object's raw bytes.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class regular_file_refuses : public testing::TestWithParam<refusal_case> {};

// Opening a FIFO to read normally blocks until a writer comes. None does here, so a blocking open
// would hang the test.
TEST_P(regular_file_refuses, with_the_reason_alone_and_without_waiting) {
    const test_files::scratch_directory scratch;
    const std::filesystem::path path = scratch / "kernel.bin";
    // An empty make leaves the path missing.
    if (GetParam().make) GetParam().make(path);
    try {
        const regular_file file(path);
        ADD_FAILURE() << "opened";
    } catch (const file_unreadable& error) {
        // Comparing the whole text also proves that the path is not part of it.
        EXPECT_STREQ(error.what(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    paths, regular_file_refuses,
    testing::Values(
        refusal_case{"missing", nullptr, "No such file or directory"},
        refusal_case{"directory", [](const auto& path) { std::filesystem::create_directory(path); },
                     "it is a directory, not a regular file"},
        refusal_case{"fifo", [](const auto& path) { ::mkfifo(path.c_str(), 0600); }, "it is a FIFO, not a regular file"},
        refusal_case{"link_to_a_fifo",
                     [](const auto& path) {
                         ::mkfifo((path.string() + ".fifo").c_str(), 0600);
                         // stat follows the link, so the reason names the FIFO and not the
                         // symbolic link.
                         std::filesystem::create_symlink(path.string() + ".fifo", path);
                     },
                     "it is a FIFO, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// One file size, growth and limit, with the length that read must return.
struct read_case {
    const char* name;
    size_t size;      // bytes when opened
    size_t appended;  // bytes added after the open
    size_t limit;
    size_t expected;  // bytes read
};

void PrintTo(const read_case& c, std::ostream* out) { *out << c.name; }

class regular_file_read : public testing::TestWithParam<read_case> {};

TEST_P(regular_file_read, takes_the_file_to_its_end_but_no_more_than_one_byte_past_the_limit) {
    const read_case& c = GetParam();
    const test_files::scratch_directory scratch;
    std::vector<uint8_t> contents(c.size + c.appended);
    // The i / 256 term makes each 256-byte block differ from the one before: byte 0 is 0 and byte
    // 256 is 1. A block read twice or from the wrong offset would show.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + i / 256);
    test_files::write_file(scratch / "kernel.bin", std::span(contents).first(c.size));

    const regular_file file(scratch / "kernel.bin");
    // The temporary stream is destroyed at the end of this statement, which flushes the appended
    // bytes before the read.
    std::ofstream(scratch / "kernel.bin", std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(contents.data() + c.size), static_cast<std::streamsize>(c.appended));

    // The size was taken at the open, so it stays the same although the file has grown.
    EXPECT_EQ(file.size(), c.size);
    const std::vector<uint8_t> bytes = file.read(c.limit);
    ASSERT_EQ(bytes.size(), c.expected);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin()));
}

// In longer_than_the_limit the buffer has 10 + 1 bytes and one full read ends the loop. In
// grown_past_the_limit it starts at 11 bytes and grows through 22, 44 and 88 to 101, where limit +
// 1 caps it.
INSTANTIATE_TEST_SUITE_P(
    sizes, regular_file_read,
    testing::Values(read_case{"empty", 0, 0, 0, 0},
                    read_case{"within_the_limit", 1000, 0, 4096, 1000},
                    read_case{"exactly_the_limit", 1000, 0, 1000, 1000},
                    read_case{"longer_than_the_limit", 1000, 0, 10, 11},
                    read_case{"grown_after_the_open", 10, 5000, 1 << 20, 5010},
                    read_case{"grown_past_the_limit", 10, 5000, 100, 101}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
