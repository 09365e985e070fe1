#include "image/image_build.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "boot/payload_header.h"
#include "host/child_process.h"
#include "host/regular_file.h"
#include "host/scratch_directory.h"
#include "image/elf32_reader.h"
#include "image/memory_map.h"

namespace image_build {

namespace {

// The encoder's range of dictionary sizes: LZMA's smallest, and the largest
// that the SDK's encoder accepts.
constexpr uint32_t smallest_dictionary = 4096;        // bytes
constexpr uint32_t largest_dictionary = 1u << 30;     // bytes

// Formats twice, first to measure and then to write. The second call's extra byte is the
// terminating NUL, which lands on the string's own terminator. Arguments pass through C varargs,
// so strings go in as c_str() and integer widths must match the pattern.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// Pads to eight digits but does not cut, so an address past 32 bits shows in full: 0x100000000 has
// nine.
std::string hex(uint64_t value) { return format("0x%08" PRIX64, value); }

void write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test comes after it to catch a late write error. A failed
    // open or write also leaves the stream in a failed state, and one test covers all three.
    out.close();
    if (!out) throw build_error("cannot write " + path.string());
}

build_error cannot_read(const std::string& what, const std::filesystem::path& path, const std::string& reason) {
    return build_error("cannot read " + what + " " + path.string() + ": " + reason);
}

// Opens a regular file for reading; a FIFO or a device is refused by its
// type before anything waits on it.
regular_file open_for_reading(const std::filesystem::path& path, const std::string& what) {
    try {
        return regular_file(path);
    } catch (const file_unreadable& error) {
        throw cannot_read(what, path, error.what());
    }
}

// The file whole, as long as it was when opened: one that changed size
// while being read is refused.
std::vector<uint8_t> read_all(const regular_file& file, const std::string& what, const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = file.read(file.size());
    } catch (const file_unreadable& error) {
        throw cannot_read(what, path, error.what());
    }
    if (bytes.size() < file.size()) throw cannot_read(what, path, "it shrank while being read");
    if (bytes.size() > file.size()) throw cannot_read(what, path, "it grew while being read");
    return bytes;
}

std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, const std::string& what) {
    return read_all(open_for_reading(path, what), what, path);
}

// The fixed values of the memory map, which the linker script places by.
std::vector<std::string> memory_map_definitions() {
    using namespace memory_map;
    const std::pair<const char*, uint32_t> values[] = {
        {"link_base", link_base},         {"load_address", load_address}, {"globals_alignment", globals_alignment},
        {"reserve_size", reserve_size},   {"globals_size", globals_size}, {"boot_stack_size", boot_stack_size},
    };
    std::vector<std::string> definitions;
    // Gives, for example, --defsym=link_base=0x followed by eight hex digits, which defines
    // link_base as a symbol for the link.
    for (const auto& [name, value] : values) definitions.push_back(format("--defsym=%s=0x%08X", name, value));
    return definitions;
}

std::vector<std::string> linker_arguments(const tool_paths& tools, const std::filesystem::path& payload_file,
                                          const std::filesystem::path& linked_file,
                                          const std::filesystem::path& map_file) {
    // With these options the link fails on an input section that the script does not place and on
    // an undefined symbol. Unreferenced sections are dropped unless the script keeps them.
    std::vector<std::string> argv = {tools.linker.string(), "-T", tools.linker_script.string(), "--gc-sections",
                                     "--orphan-handling=error", "--no-undefined"};
    for (std::string& definition : memory_map_definitions()) argv.push_back(std::move(definition));
    if (!map_file.empty()) argv.push_back("-Map=" + map_file.string());
    // The option -b binary applies to the input files after it, so the loader object has to come
    // before it to be read as ELF and the payload after it to be taken as plain bytes.
    for (const std::string& arg : {std::string("-o"), linked_file.string(), tools.loader_object.string(),
                                   std::string("-b"), std::string("binary"), payload_file.string()}) {
        argv.push_back(arg);
    }
    return argv;
}

uint32_t required_symbol(const elf32_reader& linked, const char* name) {
    const auto value = linked.symbol_value(name);
    // Tests for presence, not for a nonzero value: a symbol at address 0 is accepted.
    if (!value) throw build_error(std::string("the linked loader has no symbol ") + name);
    return *value;
}

// The order must follow the members of link_symbols. They share one type, so a swapped pair would
// still compile.
link_symbols read_symbols(const elf32_reader& linked) {
    return {
        required_symbol(linked, "payload_start"),         required_symbol(linked, "image_end"),
        required_symbol(linked, "globals_area"),          required_symbol(linked, "stack_top"),
        required_symbol(linked, "probability_workspace"), required_symbol(linked, "boot_main"),
    };
}

// The flat bytes from the link base up to the image end, as the loadable
// segments of the linked file hold them.
std::vector<uint8_t> cut_raw_image(const elf32_reader& linked, uint32_t image_end) {
    // Without this test the subtraction below would wrap around to a huge size.
    if (image_end < memory_map::link_base) {
        throw build_error("the linked image ends at " + hex(image_end) + ", below the link base " +
                          hex(memory_map::link_base));
    }
    // Starts out zeroed, so gaps between segments become zero bytes in the image.
    std::vector<uint8_t> raw(image_end - memory_map::link_base);
    for (const elf32_segment& segment : linked.load_segments()) {
        // An empty segment contributes no bytes, so its address is not held to the range below.
        if (segment.memory_size == 0) continue;
        // Added in 64 bits because a segment near the top of the address space could wrap in 32
        // and pass the range test.
        const uint64_t end = uint64_t{segment.address} + segment.memory_size;
        // Differing sizes would mean memory the loader has to zero, which a flat image cannot
        // express. The range test also keeps the copy below inside raw.
        if (segment.address < memory_map::link_base || end > image_end ||
            segment.file_size != segment.memory_size) {
            throw build_error("the linked loader has a segment from " + hex(segment.address) + " up to " + hex(end) +
                              " that is not file bytes between the link base and the image end " + hex(image_end));
        }
        const auto bytes = linked.segment_bytes(segment);
        std::copy(bytes.begin(), bytes.end(), raw.begin() + (segment.address - memory_map::link_base));
    }
    return raw;
}

// Four bytes for each probability; the count depends on lc and lp but not on pb.
uint64_t workspace_size(literal_context context) {
    return uint64_t{4} * memory_map::probability_count(context.lc, context.lp);
}

// Works for any nonzero alignment, not just powers of two: with 4096, 4097 becomes 8192 and 4096
// stays as it is.
uint64_t round_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// The build defines these where it found the linker and builds the loader.
tool_paths configured_tool_paths() {
    return {VELMORA_CROSS_LINKER, VELMORA_LOADER_OBJECT, VELMORA_LINKER_SCRIPT};
}

tool_paths tool_paths_beside(const std::filesystem::path& program_directory) {
    const std::filesystem::path data = program_directory / ".." / "share" / "velmora";
    return {VELMORA_CROSS_LINKER, (data / "loader.o").lexically_normal(), (data / "loader.ld").lexically_normal()};
}

kernel_file::kernel_file(const std::filesystem::path& path)
    : path_(path), file_(open_for_reading(path, "kernel image")) {
    check_kernel_size(size());
}

std::vector<uint8_t> kernel_file::read() const { return read_all(file_, "kernel image", path_); }


void check_kernel_size(uint64_t size) {
    if (size == 0) {
        throw build_error("the kernel image is empty: the loader enters its first byte, so it needs at least 1 byte");
    }
    // A kernel of exactly kernel_area_size bytes still fits.
    if (size > memory_map::kernel_area_size) {
        throw build_error(format("the kernel image is %" PRIu64 " bytes, %" PRIu64
                                 " more than kernel_area holds: %u bytes from 0x%08X up to the link base 0x%08X",
                                 size, size - memory_map::kernel_area_size, memory_map::kernel_area_size,
                                 memory_map::kernel_load_address, memory_map::link_base));
    }
}

void check_settings(const lzma_settings& settings) {
    const struct {
        const char* name;
        uint32_t value;
        uint32_t limit;
    } parameters[] = {{"lc", settings.lc, payload_header::lc_limit},
                      {"lp", settings.lp, payload_header::lp_limit},
                      {"pb", settings.pb, payload_header::pb_limit}};
    for (const auto& parameter : parameters) {
        if (parameter.value >= parameter.limit) {
            throw build_error(format("%s %u is out of range: %s is 0 to %u, so that the properties byte "
                                     "(pb * 5 + lp) * 9 + lc stays below %u, which the loader refuses",
                                     parameter.name, parameter.value, parameter.name, parameter.limit - 1,
                                     payload_header::properties_limit));
        }
    }
    if (settings.dictionary_size < smallest_dictionary || settings.dictionary_size > largest_dictionary) {
        throw build_error(format("dictionary size %u bytes is out of range: it is %u up to %u bytes",
                                 settings.dictionary_size, smallest_dictionary, largest_dictionary));
    }
}

std::vector<uint8_t> make_payload(std::span<const uint8_t> kernel, const lzma_settings& settings,
                                  const compression_progress& progress) {
    check_kernel_size(kernel.size());
    check_settings(settings);
    return compress_payload(kernel, settings, progress);
}

linked_image link_image(std::span<const uint8_t> payload, const tool_paths& tools,
                        const std::filesystem::path& map_file) {
    try {
        const scratch_directory scratch("velmora-image");
        // The linker script takes the payload from a binary input file of this suffix.
        const std::filesystem::path payload_file = scratch / "payload.lzma";
        const std::filesystem::path linked_file = scratch / "linked.elf";
        write_whole_file(payload_file, payload);

        const process_result result = run_process(linker_arguments(tools, payload_file, linked_file, map_file));
        if (!result.succeeded()) {
            throw build_error("the link failed (" + tools.linker.string() + ", " + result.status_text() + "):\n" +
                              result.output);
        }
        const std::vector<uint8_t> linked_bytes = read_whole_file(linked_file, "linked loader");
        const elf32_reader linked(linked_bytes);
        const link_symbols symbols = read_symbols(linked);
        return {cut_raw_image(linked, symbols.image_end), symbols};
    } catch (const std::system_error& error) {
        throw build_error(std::string("cannot link the loader: ") + error.what());
    } catch (const elf_format_error& error) {
        throw build_error(std::string("cannot read the linked loader: ") + error.what());
    }
}

literal_context payload_literal_context(std::span<const uint8_t> payload) {
    if (payload.size() < payload_header::size) {
        throw build_error(format("the payload is %zu bytes, shorter than its %u-byte header", payload.size(),
                                 payload_header::size));
    }
    const uint32_t properties = payload[payload_header::properties_offset];
    if (properties >= payload_header::properties_limit) {
        throw build_error(format("the payload's properties byte is %u: the loader refuses %u or more", properties,
                                 payload_header::properties_limit));
    }
    const payload_header::lzma_properties split = payload_header::split_properties_byte(properties);
    return {split.lc, split.lp};
}

image_layout planned_layout(uint32_t payload_start, uint64_t payload_size, literal_context context) {
    using namespace memory_map;
    const uint64_t image_end = payload_start + payload_size;
    // The reserve lies between the aligned image end and the globals, so it counts towards the
    // relocation copy that check_layout measures.
    const uint64_t globals = round_up(image_end, globals_alignment) + reserve_size;
    const uint64_t stack_top = globals + globals_size + boot_stack_size;
    return {payload_start, image_end, globals, stack_top, stack_top + workspace_size(context)};
}

image_layout linked_layout(const link_symbols& symbols, literal_context context) {
    // The end is taken from the workspace symbol itself, not from stack_top, so it reflects where
    // the linker placed the workspace.
    return {symbols.payload_start, symbols.image_end, symbols.globals_area, symbols.stack_top,
            symbols.probability_workspace + workspace_size(context)};
}

void check_layout(const image_layout& layout) {
    using namespace memory_map;
    const uint64_t copy_extent = layout.globals_area - link_base;
    const uint64_t copy_end = load_address + copy_extent;
    // The copy's source begins at the load address and its destination at the link base. Ending at
    // or below the link base keeps the two from overlapping, and ending exactly there is allowed.
    if (copy_end > link_base) {
        throw build_error(format(
            "the image is too large: its relocation copy from the load address 0x%08X must end at or below the "
            "link base 0x%08X, but it covers %" PRIu64 " bytes (0x%" PRIX64 ": the link base up to the globals "
            "start %s, the image ending at %s) and would end at %s, %" PRIu64 " bytes too far; at most %u bytes "
            "can be copied",
            load_address, link_base, copy_extent, copy_extent, hex(layout.globals_area).c_str(),
            hex(layout.image_end).c_str(), hex(copy_end).c_str(), copy_end - link_base, link_base - load_address));
    }
    // workspace_end is one past the last byte, so it may equal ram_end.
    if (layout.workspace_end > ram_end) {
        throw build_error(format("the probability workspace from %s up to %s (%" PRIu64
                                 " bytes) would end above the end of RAM 0x%08X",
                                 hex(layout.stack_top).c_str(), hex(layout.workspace_end).c_str(),
                                 layout.workspace_end - layout.stack_top, ram_end));
    }
}

built_image build_image(std::span<const uint8_t> payload, const tool_paths& tools,
                        const std::filesystem::path& map_file) {
    const literal_context context = payload_literal_context(payload);
    // The payload starts where the loader's code and messages end, whatever its size.
    const uint32_t payload_start = link_image({}, tools).symbols.payload_start;
    check_layout(planned_layout(payload_start, payload.size(), context));

    linked_image linked = link_image(payload, tools, map_file);
    // The layout and the file are both made from linked before the return statement moves it away.
    const image_layout layout = linked_layout(linked.symbols, context);
    check_layout(layout);
    std::vector<uint8_t> file = wrap_image(linked.raw);
    return {std::move(linked), layout, std::move(file)};
}

}  // namespace image_build
