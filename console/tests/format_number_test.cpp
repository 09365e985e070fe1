// Number fields: digits, sign, fill and adjustment, written into the caller's
// buffer and nowhere beyond the field.
#include <gtest/gtest.h>

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/guarded_buffer.h"

namespace {

struct number_case {
    uint32_t value;
    uint32_t base;
    bool negative;
    int32_t width;
    bool left_adjust;
    char pad;
    bool upper_case;
    std::string field;
};

std::vector<number_case> number_cases() {
    return {
        {0, 10, false, 0, false, ' ', false, "0"},
        {0, 10, true, 0, false, ' ', false, "-0"},
        {42, 10, false, 0, false, ' ', false, "42"},
        {42, 10, true, 0, false, ' ', false, "-42"},
        {42, 10, false, 5, false, ' ', false, "   42"},
        {42, 10, false, 5, false, '0', false, "00042"},
        {42, 10, false, 5, true, ' ', false, "42   "},
        {42, 10, false, 5, true, '0', false, "42   "},
        {42, 10, true, 5, false, ' ', false, "  -42"},
        {42, 10, true, 5, false, '0', false, "-0042"},
        {42, 10, true, 5, true, ' ', false, "-42  "},
        {42, 10, true, 5, true, '0', false, "-42  "},
        {42, 10, true, 4, false, '0', false, "-042"},
        {42, 10, true, 3, false, '0', false, "-42"},
        {42, 10, true, 2, false, '0', false, "-42"},
        {12345, 10, false, 3, true, ' ', false, "12345"},
        {42, 10, true, 5, false, '*', false, "**-42"},
        {5, 10, false, -1, false, ' ', false, "5"},
        {5, 10, false, INT32_MIN, false, '0', false, "5"},
        {0xAB, 16, false, 0, false, ' ', false, "ab"},
        {0xAB, 16, false, 0, false, ' ', true, "AB"},
        {0xAB, 16, false, 8, true, '0', true, "AB      "},
        {255, 16, true, 4, false, '0', true, "-0FF"},
        {0x80001000, 16, false, 8, false, '0', false, "80001000"},
        {0x1000, 16, false, 8, false, '0', false, "00001000"},
        {1, 2, false, 8, false, '0', false, "00000001"},
        {5, 2, false, 0, false, ' ', false, "101"},
        {8, 8, false, 0, false, ' ', false, "10"},
        {0x7FFFFFFF, 10, false, 0, false, ' ', false, "2147483647"},
        {0x80000000, 10, true, 0, false, ' ', false, "-2147483648"},
        {0x80000000, 10, true, 12, false, '0', false, "-02147483648"},
        {0xFFFFFFFF, 10, false, 0, false, ' ', false, "4294967295"},
        {0xFFFFFFFF, 8, false, 0, false, ' ', false, "37777777777"},
        {0xFFFFFFFF, 16, false, 0, false, ' ', true, "FFFFFFFF"},
        {0xFFFFFFFF, 2, false, 0, false, ' ', false, std::string(32, '1')},
        {0xFFFFFFFF, 2, true, 0, false, ' ', false, "-" + std::string(32, '1')},
        {1, 10, false, 256, false, ' ', false, std::string(255, ' ') + "1"},
        {1, 10, true, 256, false, '0', false, "-" + std::string(254, '0') + "1"},
        {1, 10, true, 256, true, '0', false, "-1" + std::string(254, ' ')},
    };
}

// Fills the buffer beyond the field must keep.
constexpr char sentinel = '\xA5';

TEST(format_number, writes_the_field_and_nothing_beyond_it) {
    // Any non-zero value sets a flag.
    for (const int32_t set : {1, 2, 7, INT32_MIN}) {
        for (const number_case& c : number_cases()) {
            SCOPED_TRACE(testing::Message() << "value " << c.value << " base " << c.base << " field \"" << c.field
                                            << "\" flag value " << set);
            std::array<char, 300> buffer;
            buffer.fill(sentinel);
            const int32_t length = format_number(buffer.data(), c.value, c.base, c.negative ? set : 0, c.width,
                                                 c.left_adjust ? set : 0, c.pad, c.upper_case ? set : 0);
            ASSERT_EQ(length, static_cast<int32_t>(c.field.size()));
            EXPECT_EQ(std::string(buffer.data(), c.field.size()), c.field);
            EXPECT_EQ(std::string(buffer.begin() + length, buffer.end()), std::string(buffer.size() - length, sentinel));
        }
    }
}

TEST(format_number, touches_no_byte_past_the_field) {
    for (const number_case& c : number_cases()) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " base " << c.base << " field \"" << c.field << "\"");
        // The field ends right before an inaccessible page: an access at L faults.
        guarded_buffer buffer(c.field.size());
        char* const field = reinterpret_cast<char*>(buffer.data());
        EXPECT_EQ(format_number(field, c.value, c.base, c.negative, c.width, c.left_adjust, c.pad, c.upper_case),
                  static_cast<int32_t>(c.field.size()));
        EXPECT_EQ(std::string(field, c.field.size()), c.field);
    }
}

}  // namespace
