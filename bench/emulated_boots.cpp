#include "bench/emulated_boots.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "image/image_build.h"
#include "image/memory_map.h"
#include "host/scratch_directory.h"

namespace bench {

namespace {

// The flags as the target build's cache holds them.
std::string cached_decoder_flags(const std::filesystem::path& target_build_dir) {
    std::ifstream cache(target_build_dir / "CMakeCache.txt");
    const std::string key = "VELMORA_DECODER_FLAGS:STRING=";
    for (std::string line; std::getline(cache, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "(not in the target build's cache)";
}

struct linked_program {
    std::vector<uint8_t> file;
    code_map map;
};

linked_program link_program(const std::vector<uint8_t>& payload, const std::filesystem::path& object) {
    image_build::tool_paths tools = image_build::configured_tool_paths();
    tools.loader_object = object;
    const scratch_directory scratch("velmora-bench");
    const image_build::linked_image linked = image_build::link_image(payload, tools, scratch / "link.map");
    return {wrap_image(linked.raw), read_code_map(scratch / "link.map")};
}

part_counts run_to(const linked_program& program, uint32_t running_base, sim::run_end expected_end,
                   const std::vector<uint8_t>& kernel, const char* what) {
    sim::board_options options;
    options.load_address = running_base;
    instruction_profiler profiler(program.map, running_base);
    profiler.attach(options);
    sim::emulated_board board(options);
    board.load(program.file);
    const sim::run_result result = board.run();
    if (result.end != expected_end) {
        throw std::runtime_error(std::string(what) + " did not end as expected on the emulated board: " +
                                 result.transcript + result.fault);
    }
    const auto decoded = board.memory(memory_map::kernel_load_address, kernel.size());
    if (!std::equal(decoded.begin(), decoded.end(), kernel.begin())) {
        throw std::runtime_error(std::string(what) + " did not decode the kernel on the emulated board");
    }
    return profiler.counts();
}

}  // namespace

// The build defines where its own target build puts the objects.
target_objects objects_of_target_build(const std::filesystem::path& target_build_dir) {
    const auto in_build = [&](const std::filesystem::path& own_object) {
        return target_build_dir / own_object.lexically_relative(VELMORA_TARGET_BUILD_DIR);
    };
    return {in_build(VELMORA_LOADER_OBJECT), in_build(VELMORA_DECODER_HARNESS_OBJECT),
            cached_decoder_flags(target_build_dir)};
}

emulated_figures measure_emulated_boots(const std::vector<uint8_t>& kernel, const std::vector<uint8_t>& payload,
                                        const target_objects& objects) {
    // The image as the firmware loads it, relocating itself; the harness
    // loaded where it was linked, since it does not move.
    const linked_program image = link_program(payload, objects.loader);
    const linked_program harness = link_program(payload, objects.decoder_harness);
    return {run_to(image, memory_map::load_address, sim::run_end::kernel_entered, kernel, "the image"),
            run_to(harness, memory_map::link_base, sim::run_end::loader_halted, kernel, "the decoder harness"),
            harness.map.code_bytes(loader_part::decoding)};
}

}  // namespace bench
