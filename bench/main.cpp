// make bench: the loader's figures on real MIPS code and on kernel-like data,
// printed as one table: the decoder alone against the SDK's decoder, whole
// boots by loader part, host decoding and the image build. A benchmark, not
// a test: it never fails on a figure.
//
//   velmora-bench                       the whole table, on this build
//   velmora-bench --decoder-row DIR     one row for the target build in DIR,
//                                       on the first input (compare-decoder-flags)
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench_inputs.h"
#include "bench/emulated_boots.h"
#include "bench/host_decode.h"
#include "host/child_process.h"
#include "sim/pipeline_model.h"

namespace {

using bench::bench_input;
using bench::emulated_program;
using sim::modelled_cycles;

// One input's emulated runs.
struct input_figures {
    // The three fields are filled by position in print_bench, so their order must match the order
    // in which it queues the programs.
    bench::run_figures boot;
    bench::run_figures decoder;
    bench::run_figures sdk_decoder;
};

// For instructions and cycles, a result below 1 means that ours needs less: 1.5 against 2.0 gives
// 0.75.
double ratio(double ours, double reference) { return ours / reference; }

// Divides by the size of the decoded kernel, not of the payload, so that inputs of different sizes
// and compression compare directly: 3,000,000 instructions for a kernel of 1,000,000 bytes give 3.
double per_byte(double figure, const bench_input& input) { return figure / static_cast<double>(input.kernel.size()); }

void print_inputs(const std::vector<bench_input>& inputs) {
    // The very object the inputs were compressed with, so the printed settings follow any change
    // to it.
    const lzma_settings& settings = bench::payload_settings;
    std::printf("Inputs, compressed as the image build does (lc %u, lp %u, pb %u, dictionary %u bytes)\n", settings.lc,
                settings.lp, settings.pb, settings.dictionary_size);
    for (const bench_input& input : inputs) {
        std::printf("  %-18s %9zu bytes, payload %9zu bytes: %s\n", input.name.c_str(), input.kernel.size(),
                    input.payload.size(), input.description.c_str());
    }
}

void print_model() {
    std::printf(
        "Modelled cycles are a pipeline model's estimate for a 1004Kc-like core, run on the emulated\n"
        "board; they are a model, not the board. It assumes:\n");
    // The assumptions come as text from the model itself, so they need no upkeep here.
    for (const std::string& line : sim::describe_pipeline_model()) std::printf("  %s\n", line.c_str());
}

// Expects figures[i] to belong to inputs[i], and at least one input, because the code size row
// reads front(). The totals span all loader parts of a harness run, so its header steps and entry
// code are in them as well as the decoding.
void print_decoder_table(const std::vector<bench_input>& inputs, const std::vector<input_figures>& figures) {
    std::printf("%-34s %31s   %31s\n", "Decoder alone in a harness,", "emulated instructions", "modelled cycles");
    std::printf("%-34s %9s %9s %11s   %9s %9s %11s\n", "per decoded byte", "SDK", "ours", "ours / SDK", "SDK", "ours",
                "ours / SDK");
    for (size_t i = 0; i < inputs.size(); ++i) {
        const modelled_cycles sdk = figures[i].sdk_decoder.counts.total();
        const modelled_cycles ours = figures[i].decoder.counts.total();
        const auto instructions = [&](const modelled_cycles& run) {
            return per_byte(static_cast<double>(run.instructions), inputs[i]);
        };
        const auto cycles = [&](const modelled_cycles& run) { return per_byte(run.cycles(), inputs[i]); };
        std::printf("  %-32s %9.3f %9.3f %11.3f   %9.3f %9.3f %11.3f\n", inputs[i].name.c_str(), instructions(sdk),
                    instructions(ours), ratio(instructions(ours), instructions(sdk)), cycles(sdk), cycles(ours),
                    ratio(cycles(ours), cycles(sdk)));
    }
    // Printed once, from the first input: each input is linked with the same two harness objects,
    // and only the payload differs.
    std::printf("  %-32s %9u %9u %11s\n", "decoder code bytes", figures.front().sdk_decoder.decoder_code_bytes,
                figures.front().decoder.decoder_code_bytes, "");
}

// Where the harnesses' cycles go, per decoded byte.
void print_cycle_breakdown(const std::vector<bench_input>& inputs, const std::vector<input_figures>& figures) {
    std::printf("%-40s", "Decoder alone: modelled cycles per byte");
    for (const bench_input& input : inputs) std::printf(" %21s", input.name.c_str());
    std::printf("\n%-40s", "");
    for (size_t i = 0; i < inputs.size(); ++i) std::printf(" %10s %10s", "SDK", "ours");
    std::printf("\n");
    // figure picks one cost in cycles out of a run's total; row applies it to both harnesses of
    // each input. The SDK comes first, as in the heading above, so the two must be changed
    // together.
    const auto row = [&](const char* name, auto figure) {
        std::printf("  %-38s", name);
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::printf(" %10.3f %10.3f", per_byte(figure(figures[i].sdk_decoder.counts.total()), inputs[i]),
                        per_byte(figure(figures[i].decoder.counts.total()), inputs[i]));
        }
        std::printf("\n");
    };
    row("instructions, one cycle each",
        [](const modelled_cycles& run) { return static_cast<double>(run.instructions); });
    // Walks the enumeration by number, so a stall kind gets its row without a change here as long
    // as stall_kind_count covers it. The same holds for the miss kinds below.
    for (size_t k = 0; k < sim::stall_kind_count; ++k) {
        const auto kind = static_cast<sim::stall_kind>(k);
        const std::string name = std::string("waits: ") + sim::stall_name(kind);
        row(name.c_str(), [kind](const modelled_cycles& run) { return static_cast<double>(run.stall(kind)); });
    }
    // The model counts these as events; multiplying by its cost for one event brings the row to
    // cycles, the unit of the whole table.
    row("mispredicted branches", [](const modelled_cycles& run) {
        return static_cast<double>(run.mispredicted_branches * sim::mispredicted_branch_cycles);
    });
    row("predicted taken branches and jumps",
        [](const modelled_cycles& run) { return static_cast<double>(run.taken_branches * sim::taken_branch_cycles); });
    for (size_t k = 0; k < sim::miss_kind_count; ++k) {
        const auto kind = static_cast<sim::miss_kind>(k);
        row(sim::miss_name(kind),
            [kind](const modelled_cycles& run) { return run.miss(kind) * sim::miss_cycles(kind); });
    }
    // Taken from the model and not added up from the rows, so a cost newly added to the model
    // needs a row of its own above for the column to account for it.
    row("total", [](const modelled_cycles& run) { return run.cycles(); });
}

// Sets the parts of one boot against the whole of it, then against a separate harness run on the
// same payload. What remains after subtracting the harness is the loader's cost around the
// decoder.
void print_boot_table(const bench_input& input, const input_figures& figures) {
    const bench::part_counts& boot = figures.boot.counts;
    const modelled_cycles boot_total = boot.total();
    const modelled_cycles decoder_total = figures.decoder.counts.total();
    // In percent: a part of 5 in a whole of 200 gives 2.5.
    const auto share = [](double part, double whole) { return 100.0 * part / whole; };
    std::printf("Whole boot on %s, image entry to kernel entry\n", input.name.c_str());
    std::printf("%-48s %31s   %31s\n", "", "emulated instructions", "modelled cycles");
    std::printf("%-48s %13s %8s %8s   %13s %8s %8s\n", "", "count", "per byte", "share", "count", "per byte", "share");
    // Without a share, the first half is padded with eight blanks, the width of %7.3f and its
    // percent sign, so that the cycles columns stay in line. The second half ends the line and
    // needs no padding.
    const auto row = [&](const char* name, const modelled_cycles& run, bool with_share) {
        const auto instructions = static_cast<double>(run.instructions);
        std::printf("  %-46s %13.0f %8.3f", name, instructions, per_byte(instructions, input));
        if (with_share)
            std::printf(" %7.3f%%", share(instructions, static_cast<double>(boot_total.instructions)));
        else
            std::printf(" %8s", "");
        std::printf("   %13.0f %8.3f", run.cycles(), per_byte(run.cycles(), input));
        if (with_share) std::printf(" %7.3f%%", share(run.cycles(), boot_total.cycles()));
        std::printf("\n");
    };
    // Relies on the loader_part values running from 0 to loader_part_count - 1 without gaps;
    // part_counts is indexed the same way.
    for (size_t i = 0; i < bench::loader_part_count; ++i) {
        const auto part = static_cast<bench::loader_part>(i);
        row(bench::part_name(part), boot[part], true);
    }
    row("whole boot", boot_total, false);
    // Shown without a share because it comes from another run and is no part of this boot.
    row("decoder alone (harness, same payload)", decoder_total, false);
    // A boot of 1000 instructions whose harness run took 980 shows (1000 - 980) / 1000, or 2.000%.
    std::printf("  %-46s %30.3f%%   %30.3f%%\n", "all but the decoder alone, share of the boot",
                share(static_cast<double>(boot_total.instructions - decoder_total.instructions),
                      static_cast<double>(boot_total.instructions)),
                share(boot_total.cycles() - decoder_total.cycles(), boot_total.cycles()));
}

void print_host_table(const std::vector<bench_input>& inputs) {
    std::printf("%-34s %14s %12s %12s %12s %15s\n", "Host decoding (best of 5), MB/s", "decode_payload", "SDK decoder",
                "liblzma", "ours / SDK", "ours / liblzma");
    for (const bench_input& input : inputs) {
        // Measured here, while the table is being printed. The threads of the emulated runs have
        // been joined by then, so they do not compete with the timed decoders.
        const host_decode_figures host = measure_host_decoding(input);
        // Millions of bytes, not MiB: a kernel of 8,670,915 bytes decoded in 0.1 s shows as 86.7
        // MB/s.
        const double mb = static_cast<double>(input.kernel.size()) / 1e6;
        // The last two columns compare speeds, so the times are divided the other way round: 0.2 s
        // for the SDK and 0.1 s for ours give 2.00. Here a value above 1 means that ours is
        // faster, unlike in the decoder table.
        std::printf("  %-32s %14.1f %12.1f %12.1f %12.2f %15.2f\n", input.name.c_str(), mb / host.loader_seconds,
                    mb / host.sdk_seconds, mb / host.liblzma_seconds, host.sdk_seconds / host.loader_seconds,
                    host.liblzma_seconds / host.loader_seconds);
    }
}

// The image build's own benchmark (make bench-image), run as it is and
// shown inside this table.
void print_image_build_table() {
    // The output is collected and shown once the child has ended. If it fails, the exception
    // carries that output to main, after the tables before this one have been printed.
    const process_result run = run_process({VELMORA_IMAGE_BENCH});
    if (!run.succeeded()) {
        throw std::runtime_error(VELMORA_IMAGE_BENCH " failed (" + run.status_text() + "):\n" + run.output);
    }
    std::printf("Image build against the plain compressor (make bench-image)\n");
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Blank lines stay empty, so that the indentation adds no trailing spaces.
        if (!line.empty()) line.insert(0, "  ");
        std::printf("%s\n", line.c_str());
    }
}

// One row of compare-decoder-flags: the whole boot and the decoder alone on
// the first input, instructions and modelled cycles per byte, code bytes.
int print_decoder_row(const std::filesystem::path& target_build_dir) {
    // Runs only the image and our harness, as the row has no SDK column. The columns are boot and
    // decoder instructions per byte, boot and decoder cycles per byte, then the decoder's code
    // bytes; no heading is printed.
    const bench::target_objects objects = bench::objects_of_target_build(target_build_dir);
    const bench_input input = bench::real_code_input();
    // The runs hold pointers to input, which therefore has to live until the call returns. Results
    // come back in the order of the runs, so runs[0] is the image and runs[1] the harness.
    const auto runs = bench::measure_emulated_runs(
        {{&input, emulated_program::image}, {&input, emulated_program::decoder_harness}}, objects);
    const modelled_cycles boot = runs[0].counts.total();
    const modelled_cycles decoder = runs[1].counts.total();
    std::printf("%-48s %10.3f %10.3f %10.3f %10.3f %10u\n", objects.decoder_flags.c_str(),
                per_byte(static_cast<double>(boot.instructions), input),
                per_byte(static_cast<double>(decoder.instructions), input), per_byte(boot.cycles(), input),
                per_byte(decoder.cycles(), input), runs[1].decoder_code_bytes);
    return 0;
}

// Makes all emulated runs before printing anything, so a failure there leaves no partial table.
// Host decoding and the image build run between the printed sections, and a failure in them cuts
// the table short.
int print_bench() {
    const bench::target_objects objects = bench::objects_of_target_build(VELMORA_TARGET_BUILD_DIR);
    // Complete before any run points into it; adding an input later could move the elements and
    // leave those pointers dangling.
    const std::vector<bench_input> inputs = {bench::real_code_input(), bench::kernel_like_input()};
    std::vector<bench::emulated_run> runs;
    for (const bench_input& input : inputs) {
        for (const emulated_program program :
             {emulated_program::image, emulated_program::decoder_harness, emulated_program::sdk_decoder_harness}) {
            runs.push_back({&input, program});
        }
    }
    const std::vector<bench::run_figures> measured = bench::measure_emulated_runs(runs, objects);
    std::vector<input_figures> figures;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Three runs were queued for each input, so the second input (i = 1) owns measured[3],
        // measured[4] and measured[5]. A program added to the list above changes this factor.
        figures.push_back({measured[3 * i], measured[3 * i + 1], measured[3 * i + 2]});
    }

    print_inputs(inputs);
    std::printf("\n");
    print_model();
    std::printf("\n");
    print_decoder_table(inputs, figures);
    std::printf("\n");
    print_cycle_breakdown(inputs, figures);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::printf("\n");
        print_boot_table(inputs[i], figures[i]);
    }
    std::printf("\n%-50s %s\n", "Decoder flags of this build", objects.decoder_flags.c_str());
    std::printf("  other flags, compared: bench/compare-decoder-flags\n\n");
    print_host_table(inputs);
    std::printf("\n");
    print_image_build_table();
    return 0;
}

}  // namespace

// Returns 0 after a complete print, 1 when an exception ended the work and 2 for wrong arguments.
int main(int argc, char** argv) {
    try {
        // argc is tested before argv[1] is read. The option without its directory has argc 2,
        // fails this test and ends in the usage message.
        if (argc == 3 && std::strcmp(argv[1], "--decoder-row") == 0) return print_decoder_row(argv[2]);
        if (argc != 1) {
            std::fprintf(stderr, "usage: velmora-bench [--decoder-row TARGET_BUILD_DIR]\n");
            return 2;
        }
        return print_bench();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
}
