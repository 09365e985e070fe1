// The loader's link with the cross linker: where the payload and the areas
// above the image land, the memory map's limits, and link failures.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>

#include "boot/payload_header.h"
#include "host/child_process.h"
#include "image/tests/image_test_support.h"

namespace {

using image_build::build_error;
using image_build::tool_paths;

// Stated again here, so the expected addresses do not follow a change in memory_map.h.
constexpr uint32_t link_base = 0x82000000;
constexpr uint32_t load_address = 0x80001000;

// Set up before main runs and shared by the tests; those that need a broken tool change a copy.
const tool_paths tools = image_build::configured_tool_paths();

// A payload of the given length that the link takes as it is: a valid
// properties byte (lc 1, lp 2, pb 2) and zeros.
std::vector<uint8_t> payload_of_size(size_t size) {
    std::vector<uint8_t> payload(size, 0);
    payload[payload_header::properties_offset] = 0x6D;
    return payload;
}

// The payload comes after the loader's own bytes, so its start does not depend on its length and
// an empty payload is enough to find it.
uint32_t loader_payload_start() { return image_build::link_image({}, tools).symbols.payload_start; }

TEST(image_link, payload_follows_the_messages_byte_for_byte_up_to_the_image_end) {
    const std::vector<uint8_t>& payload = image_test::small_payload();
    const image_build::linked_image linked = image_build::link_image(payload, tools);
    const image_build::link_symbols& at = linked.symbols;

    EXPECT_EQ(linked.raw.size(), at.image_end - link_base);
    EXPECT_EQ(at.image_end - at.payload_start, payload.size());
    EXPECT_EQ(at.payload_start % 4, 0u);
    // Checked with ASSERT because the difference is used below as an offset into the raw image.
    ASSERT_GT(at.payload_start, link_base);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), linked.raw.begin() + (at.payload_start - link_base)));
    EXPECT_EQ(linked.raw.back(), payload.back());
    // boot_main has to lie in the loader's own part, between the link base and the payload.
    EXPECT_GE(at.boot_main, link_base);
    EXPECT_LT(at.boot_main, at.payload_start);
}

TEST(image_link, globals_stack_and_workspace_follow_the_image_end) {
    // Lengths 1000 and 1032 give image ends with the same remainder modulo 32, one cache line
    // apart; 1001 and 1031 test the rounding in between.
    for (size_t extra : {0, 1, 31, 32}) {
        const image_build::link_symbols at = image_build::link_image(payload_of_size(1000 + extra), tools).symbols;
        SCOPED_TRACE("payload of " + std::to_string(1000 + extra) + " bytes");
        // Rounds up to a multiple of 32: 0x82001001 becomes 0x82001020, while 0x82001020 stays as
        // it is.
        const uint32_t image_end_rounded = (at.image_end + 31) / 32 * 32;
        EXPECT_EQ(at.globals_area, image_end_rounded + 512 * 1024);
        EXPECT_EQ(at.stack_top, at.globals_area + 32 + 8 * 1024);
        // Both areas meet at this address: the stack grows down from it and the counters run
        // upward.
        EXPECT_EQ(at.probability_workspace, at.stack_top);
    }
}

TEST(image_link, planned_layout_is_the_linked_one) {
    const uint32_t payload_start = loader_payload_start();
    const struct {
        size_t size;
        image_build::literal_context context;
    } cases[] = {{payload_header::size, {0, 0}}, {1000, {1, 2}}, {1001, {1, 2}}, {4096 + 31, {8, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("payload of " + std::to_string(c.size) + " bytes");
        const auto linked = image_build::link_image(payload_of_size(c.size), tools);
        const auto planned = image_build::planned_layout(payload_start, c.size, c.context);
        const auto actual = image_build::linked_layout(linked.symbols, c.context);
        EXPECT_EQ(planned.payload_start, actual.payload_start);
        EXPECT_EQ(planned.image_end, actual.image_end);
        EXPECT_EQ(planned.globals_area, actual.globals_area);
        EXPECT_EQ(planned.stack_top, actual.stack_top);
        EXPECT_EQ(planned.workspace_end, actual.workspace_end);
        EXPECT_EQ(actual.workspace_end - actual.stack_top, 4u * (1846 + (768u << (c.context.lc + c.context.lp))));
    }
}

// The largest payload whose relocation copy from the load address still
// ends at the link base: globals start = link base + (link base - load
// address), which is the image end rounded to 32 bytes plus 512 KiB.
size_t largest_fitting_payload() {
    // 0x82000000 + 0x01FFF000 = 0x83FFF000. Less 512 KiB, the image may end at 0x83F7F000, a
    // multiple of 32, so no rounding is lost and the next byte pushes the globals up by a full 32.
    const uint32_t largest_globals = link_base + (link_base - load_address);
    return largest_globals - 512 * 1024 - loader_payload_start();
}

TEST(image_layout_limits, copy_extent_fits_up_to_the_link_base_and_not_a_byte_beyond) {
    const size_t largest = largest_fitting_payload();
    const image_build::built_image fits = image_build::build_image(payload_of_size(largest), tools);
    // The copy covers everything from the link base up to the globals; moved down to the load
    // address, it ends exactly where the linked loader begins.
    EXPECT_EQ(load_address + (fits.linked.symbols.globals_area - link_base), link_base);

    try {
        // The extra byte moves the globals to 0x83FFF020, so the copy grows from 33550336 to
        // 33550368 bytes and overruns by 32, not by 1.
        image_build::build_image(payload_of_size(largest + 1), tools);
        FAIL() << "a payload one byte larger was accepted";
    } catch (const build_error& error) {
        const std::string message = error.what();
        // Our own refusal with the numbers, not the linker script's assertion.
        EXPECT_EQ(message.find("the link failed"), std::string::npos) << message;
        for (const char* part : {"relocation copy", "load address 0x80001000", "link base 0x82000000",
                                 "33550368 bytes", "would end at 0x82000020", "32 bytes too far"}) {
            EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
        }
    }
}

TEST(image_layout_limits, workspace_may_end_at_the_end_of_ram_but_not_above) {
    // Built by hand because no real payload gets this far: with the largest image and literal
    // context the workspace ends at 0x84C02CF8. workspace_end is one past the last byte, so it may
    // equal the end of RAM.
    const image_build::image_layout at_end{0x82001000, 0x82100000, 0x82180000, 0x8FF00000, 0x90000000};
    EXPECT_NO_THROW(image_build::check_layout(at_end));

    image_build::image_layout above = at_end;
    // One counter too many: 0x90000004 - 0x8FF00000 is 1048580 bytes.
    above.workspace_end = 0x90000004;
    try {
        image_build::check_layout(above);
        FAIL() << "a workspace ending above RAM was accepted";
    } catch (const build_error& error) {
        const std::string message = error.what();
        for (const char* part : {"probability workspace", "0x8FF00000 up to 0x90000004", "1048580 bytes",
                                 "end of RAM 0x90000000"}) {
            EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
        }
    }
}

TEST(image_layout_limits, payload_header_gives_the_workspace_its_literal_context) {
    const struct {
        uint8_t properties;
        uint32_t lc, lp;
    } accepted[] = {{0, 0, 0}, {0x6D, 1, 2}, {224, 8, 4}};
    for (const auto& c : accepted) {
        std::vector<uint8_t> header(payload_header::size, 0);
        header[payload_header::properties_offset] = c.properties;
        const auto context = image_build::payload_literal_context(header);
        EXPECT_EQ(context.lc, c.lc) << int{c.properties};
        EXPECT_EQ(context.lp, c.lp) << int{c.properties};
    }
    std::vector<uint8_t> refused(payload_header::size, 0);
    refused[payload_header::properties_offset] = 225;
    EXPECT_THROW(image_build::payload_literal_context(refused), build_error);
    EXPECT_THROW(image_build::payload_literal_context(std::vector<uint8_t>(payload_header::size - 1, 0)),
                 build_error);
}

// Points the system's temporary directory at a scratch directory for one test.
class temporary_directory_override {
public:
    explicit temporary_directory_override(const std::filesystem::path& path) {
        // Copied into a string before setenv runs, since the pointer from getenv may not survive
        // the change. The environment belongs to the whole process, so two overrides must not
        // overlap except by nesting.
        if (const char* old = ::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~temporary_directory_override() {
        // An empty old_ stands for no earlier value, so the variable is removed again.
        if (old_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_.c_str(), 1);
        }
    }

private:
    std::string old_;
};

TEST(image_link, leaves_no_file_of_its_own_behind) {
    const image_test::scratch_directory scratch;
    // Declared after scratch so that it is destroyed first: TMPDIR points back to its old place
    // before the directory disappears.
    const temporary_directory_override in_scratch(scratch.path());
    image_build::link_image(image_test::small_payload(), tools);
    tool_paths broken = tools;
    // Makes the linker fail after it has been started, so the cleanup on the error path is covered
    // too. The listing at the end checks both links at once.
    broken.loader_object = scratch / "missing.o";
    EXPECT_THROW(image_build::link_image(image_test::small_payload(), broken), build_error);
    EXPECT_TRUE(scratch.entries().empty());
}

// A loader built with debug information links to the same bytes.
TEST(image_link, debug_sections_of_the_loader_stay_out_of_the_image) {
    const image_test::scratch_directory scratch;
    image_test::write_file(scratch / "debug_info", std::vector<uint8_t>(64, 0x5A));
    tool_paths with_debug = tools;
    with_debug.loader_object = scratch / "loader-debug.o";
    const process_result added = run_process(
        {VELMORA_CROSS_OBJCOPY, "--add-section", ".debug_info=" + (scratch / "debug_info").string(), "--add-section",
         ".debug_line=" + (scratch / "debug_info").string(), tools.loader_object.string(),
         with_debug.loader_object.string()});
    ASSERT_TRUE(added.succeeded()) << added.output;

    EXPECT_EQ(image_build::link_image(image_test::small_payload(), with_debug).raw,
              image_build::link_image(image_test::small_payload(), tools).raw);
}

TEST(image_link, writes_the_linkers_map_when_asked) {
    const image_test::scratch_directory scratch;
    // The map goes to a path the caller chooses and must still be there after link_image has
    // returned.
    image_build::link_image(image_test::small_payload(), tools, scratch / "loader.map");
    const std::vector<uint8_t> map = image_test::read_file(scratch / "loader.map");
    const std::string text(map.begin(), map.end());
    EXPECT_NE(text.find("payload_start"), std::string::npos);
    EXPECT_NE(text.find("boot_main"), std::string::npos);
}

TEST(image_link, failures_carry_the_reason) {
    const struct {
        const char* name;
        std::function<void(tool_paths&)> break_it;
        std::vector<std::string> message_parts;
    } cases[] = {
        {"missing loader object", [](tool_paths& t) { t.loader_object = "/nonexistent/loader.o"; },
         {"the link failed", "/nonexistent/loader.o"}},
        {"missing linker script", [](tool_paths& t) { t.linker_script = "/nonexistent/loader.ld"; },
         {"the link failed", "/nonexistent/loader.ld"}},
        {"missing linker", [](tool_paths& t) { t.linker = "/nonexistent/cross-ld"; },
         {"cannot run /nonexistent/cross-ld", "No such file or directory"}},
    };
    for (const auto& c : cases) {
        tool_paths broken = tools;
        c.break_it(broken);
        try {
            image_build::link_image(image_test::small_payload(), broken);
            ADD_FAILURE() << c.name << ": the link succeeded";
        } catch (const build_error& error) {
            for (const std::string& part : c.message_parts) {
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                    << c.name << ": " << part << " in: " << error.what();
            }
        }
    }
}

}  // namespace
