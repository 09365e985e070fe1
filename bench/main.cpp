// make bench: the loader's figures on a realistic kernel-like input, printed
// as one table. A benchmark, not a test: it never fails on a figure.
//
//   velmora-bench                       the whole table, on this build
//   velmora-bench --decoder-row DIR     one row of instruction counts for the
//                                       target build in DIR (compare-decoder-flags)
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/emulated_boots.h"
#include "bench/host_decode.h"
#include "testdata/kernel_like_data.h"
#include "host/child_process.h"
#include "image/lzma_payload.h"

namespace {

// The size of the board's real kernel image.
constexpr size_t kernel_size = 8'670'915;

double per_byte(uint64_t instructions) { return static_cast<double>(instructions) / kernel_size; }

void print_instruction_table(const bench::emulated_figures& figures) {
    const bench::part_counts& boot = figures.boot;
    const uint64_t boot_total = boot.total();
    const uint64_t decoder_total = figures.decoder_alone.total();
    std::printf("Emulated MIPS instructions, counted by basic-block sizes (the emulator's count: it does not\n"
                "model the 1004Kc pipeline, so these are instructions, not cycles)\n");
    std::printf("%-50s %14s %10s %8s\n", "", "instructions", "per byte", "share");
    for (size_t i = 0; i < bench::loader_part_count; ++i) {
        const auto part = static_cast<bench::loader_part>(i);
        std::printf("  %-48s %14llu %10.4f %7.3f%%\n", bench::part_name(part),
                    static_cast<unsigned long long>(boot[part]), per_byte(boot[part]),
                    100.0 * static_cast<double>(boot[part]) / static_cast<double>(boot_total));
    }
    std::printf("%-50s %14llu %10.4f\n", "whole boot, image entry to kernel entry",
                static_cast<unsigned long long>(boot_total), per_byte(boot_total));
    std::printf("%-50s %14llu %10.4f\n", "decoder alone (harness, same payload)",
                static_cast<unsigned long long>(decoder_total), per_byte(decoder_total));
    std::printf("%-50s %14.4f\n", "whole boot / decoder alone", static_cast<double>(boot_total) / decoder_total);
    std::printf("%-50s %13.3f%%\n", "all but the decoder alone, share of the boot",
                100.0 * static_cast<double>(boot_total - decoder_total) / boot_total);
}

void print_decoder_row(const bench::target_objects& objects, const bench::emulated_figures& figures) {
    std::printf("%-48s %12.4f %12.4f %10u\n", objects.decoder_flags.c_str(), per_byte(figures.boot.total()),
                per_byte(figures.decoder_alone.total()), figures.decoder_code_bytes);
}

void print_host_table(const host_decode_figures& host) {
    const double mb = kernel_size / 1e6;
    std::printf("%-50s %10s %10s\n", "Host decoding (best of 5)", "MB/s", "seconds");
    std::printf("  %-48s %10.1f %10.3f\n", "decode_payload (LZMA SDK, our adapter)", mb / host.loader_seconds,
                host.loader_seconds);
    std::printf("  %-48s %10.1f %10.3f\n", "liblzma (xz-utils)", mb / host.liblzma_seconds, host.liblzma_seconds);
    std::printf("%-50s %10.2f\n", "throughput ratio decode_payload / liblzma",
                host.liblzma_seconds / host.loader_seconds);
}

// The image build's own benchmark (make bench-image), run as it is and
// shown inside this table.
void print_image_build_table() {
    const process_result run = run_process({VELMORA_IMAGE_BENCH});
    if (!run.succeeded()) {
        throw std::runtime_error(VELMORA_IMAGE_BENCH " failed (" + run.status_text() + "):\n" + run.output);
    }
    std::printf("Image build against the plain compressor (make bench-image)\n");
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) line.insert(0, "  ");
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const bool decoder_row = argc == 3 && std::strcmp(argv[1], "--decoder-row") == 0;
        if (argc != 1 && !decoder_row) {
            std::fprintf(stderr, "usage: velmora-bench [--decoder-row TARGET_BUILD_DIR]\n");
            return 2;
        }
        const auto objects = bench::objects_of_target_build(decoder_row ? argv[2] : VELMORA_TARGET_BUILD_DIR);
        const auto kernel = kernel_like_data(kernel_size);
        const lzma_settings settings;
        const auto payload = compress_payload(kernel, settings);
        const bench::emulated_figures emulated = bench::measure_emulated_boots(kernel, payload, objects);
        if (decoder_row) {
            print_decoder_row(objects, emulated);
            return 0;
        }

        std::printf("kernel-like input: %zu bytes\n", kernel_size);
        std::printf("payload: %zu bytes (lc %u, lp %u, pb %u, dictionary %u bytes)\n\n", payload.size(), settings.lc,
                    settings.lp, settings.pb, settings.dictionary_size);
        print_instruction_table(emulated);
        std::printf("\n%-50s %s\n", "Decoder flags of this build", objects.decoder_flags.c_str());
        std::printf("%-50s %u bytes\n", "  decoder code (decode_payload, LzmaDec_*)", emulated.decoder_code_bytes);
        std::printf("  other flags, compared: bench/compare-decoder-flags\n\n");
        print_host_table(measure_host_decoding(kernel, payload));
        std::printf("\n");
        print_image_build_table();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
