/*
 * Turns a program's argument vector into options and operands, and runs the program's body with
 * them. run builds an arguments object, which checks each option against the program's list, then
 * answers help and version or calls the body. The body may call parse_number on the values. Errors
 * in the user's input travel as usage_error up to run, the one place that prints them and picks
 * the exit code.
 */
#include "host/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace command_line {

namespace {

// Every program answers these.
const option help_options[] = {{"-h", 0}, {"--help", 0}, {"--version", 0}};

// Searches the shared help options first, so a program's own entry of the same name is never
// reached. The pointer returned leads into the list searched, and is null for an unknown name.
const option* find_option(std::span<const option> options, std::string_view name) {
    for (std::span<const option> list : {std::span<const option>(help_options), options}) {
        const auto found = std::find_if(list.begin(), list.end(), [&](const option& o) { return o.name == name; });
        if (found != list.end()) return &*found;
    }
    return nullptr;
}

}  // namespace

// Expects argv without the program's name. One pass sorts the arguments; i also moves forward
// inside the loop when an option takes its values.
arguments::arguments(std::span<char* const> argv, std::span<const option> options) {
    bool options_ended = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" counts as an operand, and so does everything after "--".
        if (options_ended || arg == "-" || !arg.starts_with("-")) {
            operands_.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // --name=value: the value is attached; a short option never takes one so.
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        // Without an attached value, equals is npos and the name is the whole argument. "-o=x" is
        // therefore looked up as it stands and found unknown.
        const std::string_view name = arg.substr(0, equals);
        const option* known_option = find_option(options, name);
        if (known_option == nullptr) throw usage_error("unknown option " + std::string(name));
        if (given_.contains(name)) throw usage_error(std::string(name) + " given twice");

        std::vector<std::string> values;
        if (equals != std::string_view::npos) {
            if (known_option->value_count == 0) throw usage_error(std::string(name) + " takes no value");
            values.emplace_back(arg.substr(equals + 1));
        }
        // Takes the following arguments as they are, even with a leading dash: "-o --help" gives
        // -o the value "--help". With a count of 2, "--name=a b" yields "a" and "b".
        while (static_cast<int>(values.size()) < known_option->value_count) {
            if (++i >= argv.size()) break;
            values.emplace_back(argv[i]);
        }
        // Covers both too few values and an empty one, as in "--name=".
        const bool missing = static_cast<int>(values.size()) < known_option->value_count ||
                             std::any_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); });
        if (missing) {
            throw usage_error(std::string(name) + (known_option->value_count == 1
                                                       ? std::string(" needs a value")
                                                       : " needs " + std::to_string(known_option->value_count) + " values"));
        }
        given_.emplace(name, std::move(values));
    }
}

// The span points into this object and must not outlive it. It is empty for a flag too, so only
// has tells whether a flag was given.
std::span<const std::string> arguments::values(std::string_view name) const {
    const auto found = given_.find(name);
    if (found == given_.end()) return {};
    return found->second;
}

std::string arguments::value_or(std::string_view name, const std::string& fallback) const {
    const auto given = values(name);
    return given.empty() ? fallback : given.front();
}

// With largest 255, "0x1F" in decimal_or_hex form returns 31 and "256" is refused as too large. In
// decimal form "0x1F" stops at the x and is refused as malformed.
uint64_t parse_number(std::string_view option, std::string_view text, uint64_t largest, number_form form) {
    int base = 10;
    std::string_view digits = text;
    if (form == number_form::decimal_or_hex && (text.starts_with("0x") || text.starts_with("0X"))) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    // An out-of-range number made only of digits passes this test, to get the message about the
    // limit below.
    if (digits.empty() || stop != end || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        const char* kind = form == number_form::decimal ? "a decimal number" : "a decimal or 0x hexadecimal number";
        throw usage_error(std::string(option) + " takes " + kind + ", not '" + std::string(text) + "'");
    }
    if (error == std::errc::result_out_of_range || value > largest) {
        throw usage_error(std::string(option) + " takes a number up to " + std::to_string(largest) + ", not " +
                          std::string(text));
    }
    return value;
}

// Parsing finishes before help is looked for, so "--help --bogus" is still a usage error.
// Exceptions other than usage_error pass through to the caller.
int run(const program& program, int argc, char** argv, const std::function<int(const arguments&)>& body) {
    try {
        const arguments parsed(std::span<char* const>(argv + 1, static_cast<size_t>(argc - 1)), program.options);
        if (parsed.has("-h") || parsed.has("--help")) {
            std::fputs(program.usage, stdout);
            return 0;
        }
        if (parsed.has("--version")) {
            // The version is the project's, set once in the top CMakeLists.txt.
            std::printf("%s %s\n", program.name, VELMORA_VERSION);
            return 0;
        }
        return body(parsed);
    } catch (const usage_error& error) {
        std::fprintf(stderr, "%s: %s\n%s", program.name, error.what(), program.usage);
        return usage_exit_code;
    }
}

}  // namespace command_line
