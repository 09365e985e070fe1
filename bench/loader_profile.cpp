/*
 * Charges an emulated run's instructions and cycles to the parts of the loader. read_code_map
 * turns the linker's map into one part for each 4-byte word, indexed from link_base. During the
 * run the pipeline model asks part_of_block, through the callback set in the constructor, which
 * account a block belongs to, and counts collects the accounts afterwards. Code may run at
 * running_base first and at link_base later, so both ranges lead to the same words.
 */
#include "bench/loader_profile.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/memory_map.h"

namespace bench {

namespace {

// Input sections of the loader's code, one function each, by a fragment of
// their (mangled) names; the first match wins and the rest is the main
// sequence, with its cache maintenance over the kernel inlined in boot_main.
struct part_rule {
    std::string_view fragment;
    loader_part part;
};
constexpr part_rule part_rules[] = {
    {".text.entry", loader_part::entry_code},
    {"console_", loader_part::console},
    {"lp_Print", loader_part::console},
    {"format_number", loader_part::console},
    {"uart_", loader_part::console},
    {"payload_next_byte", loader_part::header_steps},
    {"read_payload_header", loader_part::header_steps},
    {"properties_accepted", loader_part::header_steps},
    {"split_properties", loader_part::header_steps},
    {"kernel_size_fits", loader_part::header_steps},
    // decode_payload, sdk_decode_payload and any helper named for decoding.
    {"decode", loader_part::decoding},
    {"LzmaDec_", loader_part::decoding},
    {"memcpy", loader_part::decoding},
};

// For example, .text._Z14decode_payloadv holds none of the earlier fragments and matches "decode",
// while .text.boot_main matches nothing and falls through to main_sequence.
loader_part part_of_section(std::string_view section) {
    for (const part_rule& rule : part_rules) {
        if (section.find(rule.fragment) != std::string_view::npos) return rule.part;
    }
    return loader_part::main_sequence;
}

struct placed_section {
    uint32_t address;
    uint32_t size;  // bytes
    loader_part part;
};

// The map lists each input section as its name, then its address and size,
// on the same line or, for a long name, on the next one.
std::vector<placed_section> code_sections(std::istream& map) {
    std::vector<placed_section> sections;
    std::string line;
    // The condition does all the work: it skips the map's opening parts, where discarded sections
    // may be listed under .text names too.
    while (std::getline(map, line) && line.rfind("Linker script and memory map", 0) != 0) {
    }
    while (std::getline(map, line)) {
        // The leading space matters: input sections are indented by one, while the output section
        // .text starts in the first column and would count all code twice.
        if (line.rfind(" .text", 0) != 0) continue;
        std::istringstream fields(line);
        std::string name, address, size;
        fields >> name >> address >> size;
        // A long name stands alone on its line, which leaves address empty; the next line then
        // supplies both numbers.
        if (address.empty()) {
            std::string next;
            std::getline(map, next);
            std::istringstream(next) >> address >> size;
        }
        const auto value = [&](const std::string& text) {
            return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
        };
        // An empty section holds no code, and its address could fail the range check in
        // read_code_map.
        if (value(size) != 0) sections.push_back({value(address), value(size), part_of_section(name)});
    }
    return sections;
}

}  // namespace

const char* part_name(loader_part part) {
    switch (part) {
        case loader_part::entry_code: return "entry code: relocation copy, its cache lines";
        case loader_part::console: return "console output";
        case loader_part::header_steps: return "payload header steps";
        case loader_part::decoding: return "decoding: decode_payload and its decoder";
        case loader_part::main_sequence: return "cache lines over the kernel, main sequence";
    }
    return "?";
}

// Counts whole words, so sizes are rounded up to 4 bytes for each section, and gaps between
// sections count as main_sequence.
uint32_t code_map::code_bytes(loader_part part) const {
    return 4 * static_cast<uint32_t>(std::count(part_of_word.begin(), part_of_word.end(), part));
}

code_map read_code_map(const std::filesystem::path& map_file) {
    std::ifstream map(map_file);
    if (!map) throw std::runtime_error("cannot read the linker map " + map_file.string());
    code_map code;
    for (const placed_section& section : code_sections(map)) {
        // Without the lower bound, the unsigned subtraction below would wrap to a huge index.
        if (section.address < memory_map::link_base || section.address % 4 != 0) {
            throw std::runtime_error("linker map " + map_file.string() + ": code outside the link image");
        }
        const uint32_t first = (section.address - memory_map::link_base) / 4;
        // A section 0x10 bytes above link_base with 10 bytes has first = 4 and end = 4 + 13 / 4 =
        // 7, so it fills words 4 to 6.
        const uint32_t end = first + (section.size + 3) / 4;
        if (code.part_of_word.size() < end) code.part_of_word.resize(end, loader_part::main_sequence);
        std::fill(code.part_of_word.begin() + first, code.part_of_word.begin() + end, section.part);
    }
    if (code.part_of_word.empty()) throw std::runtime_error("linker map " + map_file.string() + " lists no code");
    return code;
}

sim::modelled_cycles part_counts::total() const {
    sim::modelled_cycles sum;
    for (const sim::modelled_cycles& part : parts) sum += part;
    return sum;
}

// Keeps a reference to map, which must outlive the profiler. The callback captures this, so a
// copied profiler would still report to the original.
loader_profiler::loader_profiler(const code_map& map, uint32_t running_base)
    : map_(map),
      running_base_(running_base),
      model_(loader_part_count, [this](uint32_t block) { return part_of_block(block); }) {}

part_counts loader_profiler::counts() {
    model_.finish();
    part_counts counts;
    for (size_t i = 0; i < loader_part_count; ++i) counts.parts[i] = model_.account(i);
    return counts;
}

std::optional<size_t> loader_profiler::part_of_block(uint32_t block) {
    const auto& words = map_.part_of_word;
    uint32_t offset;
    // One unsigned comparison checks both bounds: a block 4 bytes below link_base gives 0xFFFFFFFC
    // and fails.
    if (block - memory_map::link_base < words.size() * 4) {
        at_link_base_ = true;
        offset = block - memory_map::link_base;
    } else if (!at_link_base_ && block - running_base_ < words.size() * 4) {
        offset = block - running_base_;
    } else {
        // Once at_link_base_ is set, the range at running_base is no longer tried, so a kernel
        // block lying there is not charged to the loader.
        return std::nullopt;
    }
    return static_cast<size_t>(words[offset / 4]);
}

}  // namespace bench
