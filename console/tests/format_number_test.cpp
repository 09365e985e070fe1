// Number fields: digits, sign, fill and adjustment, written into the caller's
// buffer and nowhere beyond the field.
#include <gtest/gtest.h>

#include <stdint.h>

#include <array>
#include <string>

#include "console/console.h"
#include "console/tests/formatter_case_printing.h"
#include "console/tests/number_cases.h"
#include "tests/support/guarded_buffer.h"

using namespace console_cases;

namespace {

std::string describe(const number_case& c) {
    return "value " + std::to_string(c.value) + " base " + std::to_string(c.base) + " field \"" +
           as_string(c.field) + "\"";
}

// Fills the buffer beyond the field must keep.
constexpr char sentinel = '\xA5';

TEST(format_number, writes_the_field_and_nothing_beyond_it) {
    for (const int32_t set : set_flag_values) {
        for (const number_case& c : number_cases) {
            SCOPED_TRACE(describe(c) + " flag value " + std::to_string(set));
            std::array<char, 300> buffer;
            buffer.fill(sentinel);
            const std::string field = as_string(c.field);
            const int32_t length = format_number(buffer.data(), c.value, c.base, c.negative ? set : 0, c.width,
                                                 c.left_adjust ? set : 0, c.pad, c.upper_case ? set : 0);
            ASSERT_EQ(length, static_cast<int32_t>(field.size()));
            EXPECT_EQ(std::string(buffer.data(), field.size()), field);
            EXPECT_EQ(std::string(buffer.begin() + length, buffer.end()), std::string(buffer.size() - length, sentinel));
        }
    }
}

TEST(format_number, touches_no_byte_past_the_field) {
    for (const number_case& c : number_cases) {
        SCOPED_TRACE(describe(c));
        // The field ends right before an inaccessible page: an access at L faults.
        const std::string expected = as_string(c.field);
        guarded_buffer buffer(expected.size());
        char* const field = reinterpret_cast<char*>(buffer.data());
        EXPECT_EQ(format_number(field, c.value, c.base, c.negative, c.width, c.left_adjust, c.pad, c.upper_case),
                  static_cast<int32_t>(expected.size()));
        EXPECT_EQ(std::string(field, expected.size()), expected);
    }
}

}  // namespace
