// make bench-image: the time velmora-image takes for a 16 MB kernel-like
// input against xz compressing the same input to LZMA-alone with the same
// settings, in turns, best of three each. A benchmark, not a test: it never
// fails on a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testdata/kernel_like_data.h"
#include "host/atomic_file.h"
#include "host/child_process.h"
#include "host/scratch_directory.h"

namespace {

constexpr size_t kernel_size = 16'000'000;
constexpr int rounds = 3;

// The SDK encoder's level 9 as velmora-image runs it: binary tree match
// finder over 4 bytes, 64 fast bytes, 48 match finder cycles.
const std::string xz_settings = "--lzma1=lc=1,lp=2,pb=2,dict=2MiB,mode=normal,mf=bt4,nice=64,depth=48";

struct timed_run {
    double seconds;
    std::string output;
};

timed_run run_timed(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    process_result result = run_process(argv);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result.succeeded()) {
        throw std::runtime_error(argv.front() + " failed (" + result.status_text() + "):\n" + result.output);
    }
    return {elapsed.count(), std::move(result.output)};
}

// The payload's size as velmora-image reports it.
std::string payload_size(const std::string& output) {
    std::smatch figure;
    if (!std::regex_search(output, figure, std::regex("payload size +([0-9]+) bytes"))) return "?";
    return figure[1];
}

}  // namespace

int main() {
    try {
        const scratch_directory scratch("velmora-image-bench");
        const std::string kernel = scratch / "kernel.bin";
        const std::string image = scratch / "image.elf";
        const std::string compressed = kernel + ".lzma";
        write_file_atomically(kernel, kernel_like_data(kernel_size));

        const std::vector<std::string> build = {VELMORA_IMAGE_TOOL, kernel, "-o", image};
        const std::vector<std::string> plain = {VELMORA_XZ, "--format=lzma", xz_settings, "--keep", "--force",
                                                "--suffix=.lzma", kernel};
        double build_best = 1e300, plain_best = 1e300;
        std::string payload_bytes;
        std::printf("kernel-like input: %zu bytes; %d rounds, in turns\n", kernel_size, rounds);
        for (int round = 1; round <= rounds; ++round) {
            const timed_run built = run_timed(build);
            const double build_time = built.seconds;
            const double plain_time = run_timed(plain).seconds;
            payload_bytes = payload_size(built.output);
            std::printf("round %d: velmora-image %.3f s, xz %.3f s\n", round, build_time, plain_time);
            build_best = std::min(build_best, build_time);
            plain_best = std::min(plain_best, plain_time);
        }

        std::printf("\n%-46s %12s %10s\n", "best of each", "bytes", "seconds");
        std::printf("%-46s %12s %10.3f\n", "velmora-image (payload; whole build)", payload_bytes.c_str(),
                    build_best);
        std::printf("%-46s %12ju\n", "  its image file", std::filesystem::file_size(image));
        std::printf("%-46s %12ju %10.3f\n", "xz --format=lzma, same settings (stream only)",
                    std::filesystem::file_size(compressed), plain_best);
        std::printf("%-46s %12s %10.3f\n", "time ratio velmora-image / xz", "", build_best / plain_best);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-image-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
