/*
 * Links each requested program with its payload, runs it on an emulated board under a
 * loader_profiler and returns its figures by loader part. The links are made one after another;
 * then each run gets its own thread, board and profiler, reads the finished programs and writes
 * only to its own slot. Figures are returned only if every run ended the way its program should
 * and left the input's kernel in memory.
 */
#include "bench/emulated_boots.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "image/image_build.h"
#include "image/memory_map.h"
#include "host/scratch_directory.h"

namespace bench {

namespace {

// The flags as the target build's cache holds them.
std::string cached_decoder_flags(const std::filesystem::path& target_build_dir) {
    std::ifstream cache(target_build_dir / "CMakeCache.txt");
    const std::string key = "VELMORA_BOOT_DECODER_FLAGS:STRING=";
    for (std::string line; std::getline(cache, line);) {
        // rfind from position 0 tests the start of the line alone. A line ending in STRING=-O2
        // gives "-O2"; a cache that cannot be opened yields no lines and ends in the fallback
        // text, not in an error.
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "(not in the target build's cache)";
}

struct linked_program {
    std::vector<uint8_t> file;
    code_map map;
};

// Swaps only the loader object in the configured tools, so that a harness goes through the same
// link as the real loader. The result is built, map included, before scratch is destroyed.
linked_program link_program(const std::vector<uint8_t>& payload, const std::filesystem::path& object) {
    image_build::tool_paths tools = image_build::configured_tool_paths();
    tools.loader_object = object;
    const scratch_directory scratch("velmora-bench");
    const image_build::linked_image linked = image_build::link_image(payload, tools, scratch / "link.map");
    return {wrap_image(linked.raw), read_code_map(scratch / "link.map")};
}

const char* program_name(emulated_program program) {
    switch (program) {
        case emulated_program::image: return "the image";
        case emulated_program::decoder_harness: return "the decoder harness";
        case emulated_program::sdk_decoder_harness: return "the SDK decoder harness";
    }
    return "?";
}

// Returns a reference into objects, which must outlive its use. An unknown value throws here,
// where program_name settles for "?".
const std::filesystem::path& object_of(emulated_program program, const target_objects& objects) {
    switch (program) {
        case emulated_program::image: return objects.loader;
        case emulated_program::decoder_harness: return objects.decoder_harness;
        case emulated_program::sdk_decoder_harness: return objects.sdk_decoder_harness;
    }
    throw std::logic_error("no such program");
}

// The image as the firmware loads it, relocating itself; a harness loaded
// where it was linked, since it does not move.
run_figures run(const linked_program& program, const emulated_run& what) {
    const bool image = what.program == emulated_program::image;
    const uint32_t running_base = image ? memory_map::load_address : memory_map::link_base;
    const std::string name = std::string(program_name(what.program)) + " on " + what.input->name;
    sim::board_options options;
    options.load_address = running_base;
    // Declared before board and so destroyed after it, since the board's options hold on to the
    // profiler.
    loader_profiler profiler(program.map, running_base);
    profiler.attach(options);
    sim::emulated_board board(options);
    profiler.read_code_from(board);
    board.load(program.file);
    const sim::run_result result = board.run();
    if (result.end != (image ? sim::run_end::kernel_entered : sim::run_end::loader_halted)) {
        throw std::runtime_error(name + " did not end as expected on the emulated board: " + result.transcript +
                                 result.fault);
    }
    const std::vector<uint8_t>& kernel = what.input->kernel;
    const auto decoded = board.memory(memory_map::kernel_load_address, kernel.size());
    // Compares the whole kernel, so that a decoder that stopped early or wrote wrong bytes yields
    // no figures.
    if (!std::equal(decoded.begin(), decoded.end(), kernel.begin())) {
        throw std::runtime_error(name + " did not decode the kernel on the emulated board");
    }
    return {profiler.counts(), program.map.code_bytes(loader_part::decoding)};
}

}  // namespace

// The build defines where its own target build puts the objects.
target_objects objects_of_target_build(const std::filesystem::path& target_build_dir) {
    // Rebases a path from this build's target directory onto the other one: with /a/t as this
    // build's, /a/t/x/o.o becomes x/o.o under target_build_dir.
    const auto in_build = [&](const std::filesystem::path& own_object) {
        return target_build_dir / own_object.lexically_relative(VELMORA_TARGET_BUILD_DIR);
    };
    return {in_build(VELMORA_LOADER_OBJECT), in_build(VELMORA_DECODER_HARNESS_OBJECT),
            in_build(VELMORA_SDK_DECODER_HARNESS_OBJECT), cached_decoder_flags(target_build_dir)};
}

std::vector<run_figures> measure_emulated_runs(const std::vector<emulated_run>& runs, const target_objects& objects) {
    // Filled completely before the first thread starts, as push_back may move elements that a
    // thread would be reading.
    std::vector<linked_program> programs;
    for (const emulated_run& what : runs) {
        programs.push_back(link_program(what.input->payload, object_of(what.program, objects)));
    }
    std::vector<run_figures> figures(runs.size());
    std::vector<std::exception_ptr> failures(runs.size());
    {
        // A jthread joins when destroyed, so leaving this block waits for all runs before failures
        // and figures are read.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < runs.size(); ++i) {
            threads.emplace_back([&, i] {
                try {
                    figures[i] = run(programs[i], runs[i]);
                } catch (...) {
                    // An exception leaving a thread would end the process, so it is kept and
                    // rethrown below; the first in the order of runs wins.
                    failures[i] = std::current_exception();
                }
            });
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return figures;
}

}  // namespace bench
