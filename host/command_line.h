// The command line of the Velmora host programs, one convention for all:
//   - options may come before, after or among the operands; "--" ends them;
//   - "--name value" or "--name=value", and "-o value" for a short option;
//   - every option at most once, and no option takes an empty value;
//   - -h or --help prints the usage on stdout, --version the version line;
//     both exit 0;
//   - a usage error prints "PROGRAM: what is wrong" and the usage on stderr
//     and exits 64 (EX_USAGE), apart from every code of the program's own.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

inline constexpr int usage_exit_code = 64;  // EX_USAGE of <sysexits.h>

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct option {
    std::string_view name;  // "--lc" or "-o"
    int value_count = 1;    // 0 for a flag
};

class arguments {
public:
    // Throws usage_error for an unknown or repeated option, a missing or
    // empty value, or a value given to a flag.
    arguments(std::span<char* const> argv, std::span<const option> options);

    bool has(std::string_view name) const { return given_.contains(name); }
    // The values of an option given, none when it was not.
    std::span<const std::string> values(std::string_view name) const;
    // The one value of an option given, or fallback when it was not.
    std::string value_or(std::string_view name, const std::string& fallback) const;
    const std::vector<std::string>& operands() const { return operands_; }

private:
    std::map<std::string, std::vector<std::string>, std::less<>> given_;
    std::vector<std::string> operands_;
};

enum class number_form {
    decimal,         // decimal digits only; a leading zero does not make it octal
    decimal_or_hex,  // also 0x followed by hexadecimal digits, for addresses and words
};

// A number of the given form up to largest. No sign, space, suffix or other
// base: anything else is a usage error naming the option.
uint64_t parse_number(std::string_view option, std::string_view text, uint64_t largest, number_form form);

struct program {
    const char* name;   // "velmora-image"
    const char* usage;  // the whole usage text, ending in a line feed
    std::vector<option> options;
};

// Parses the command line and returns what body returns for it; answers
// --help and --version itself, and turns every usage_error thrown by the
// parsing or by body into the message, the usage and usage_exit_code.
int run(const program& program, int argc, char** argv, const std::function<int(const arguments&)>& body);

}  // namespace command_line
