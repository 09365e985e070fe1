// The formatter's cases as the host tests read and print them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/tests/formatter_cases.h"

namespace console_cases {

inline std::string as_string(const text& bytes) {
    std::string string(bytes.length(), '\0');
    write_text(string.data(), bytes);
    return string;
}

inline std::vector<call> as_vector(const call_list& calls) { return {calls.begin(), calls.end()}; }

inline const char* source_name(source from) {
    switch (from) {
        case source::format: return "format";
        case source::field_buffer: return "field buffer";
        case source::fatal_message: return "fatal message";
        case source::end_of_text: return "end of text";
        case source::elsewhere: break;
    }
    return "elsewhere";
}

inline void PrintTo(const call& printed, std::ostream* out) {
    *out << "{" << source_name(printed.from) << ", " << printed.count << "}";
}

inline void PrintTo(const case_group& group, std::ostream* out) { *out << group.behaviour; }

// The row's format and arguments, for the trace of a failing row.
inline std::string describe(const formatter_case& row) {
    std::string description = "format " + testing::PrintToString(as_string(row.format)) + ", arguments";
    for (const argument& given : row.arguments) {
        description += " ";
        description += given.is_string ? testing::PrintToString(as_string(given.string)) : std::to_string(given.word);
    }
    return description;
}

}  // namespace console_cases
