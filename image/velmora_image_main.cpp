// velmora-image KERNEL -o IMAGE.elf: the loader's image file from a kernel
// image. A thin command line over the image build library.
//
// Every path is checked before any work, so a bad one is refused at once;
// the image and the map are written to hidden files beside them and renamed
// into place only when both are complete. SIGINT or SIGTERM before that
// removes every file the run made and ends it by the signal.
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "host/atomic_file.h"
#include "host/command_line.h"
#include "host/interruption.h"
#include "host/regular_file.h"
#include "host/scratch_directory.h"
#include "image/image_build.h"

namespace {

const command_line::program velmora_image = {
    "velmora-image",
    "usage: velmora-image KERNEL -o IMAGE.elf [--lc N] [--lp N] [--pb N] [--dictionary-size BYTES]\n"
    "                     [--map FILE] [--loader-object FILE] [--linker-script FILE] [-q]\n"
    "       velmora-image --help | --version\n"
    "  -o                     the image file to write\n"
    "  --lc, --lp, --pb       LZMA literal context bits 0-8, literal position bits 0-4 and\n"
    "                         position bits 0-4 (default 1, 2, 2)\n"
    "  --dictionary-size      LZMA dictionary size, 4096 to 1073741824 bytes (default 2097152)\n"
    "  --map                  also write the linker's map to FILE\n"
    "  --loader-object        the loader's relocatable object (default: share/velmora/loader.o\n"
    "                         beside this program's folder)\n"
    "  --linker-script        the loader's linker script (default: share/velmora/loader.ld)\n"
    "  -q                     print errors only: no progress, no summary\n"
    "Numbers are decimal digits. Exit codes: 0 image written, 1 refused or failed, 64 usage error.\n",
    {{"-o"}, {"--lc"}, {"--lp"}, {"--pb"}, {"--dictionary-size"}, {"--map"}, {"--loader-object"},
     {"--linker-script"}, {"-q", 0}},
};

// The folder that holds this program, whatever path it was started by.
std::filesystem::path program_directory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error("cannot find where velmora-image lies: " + error.message());
    return self.parent_path();
}

struct options {
    std::filesystem::path kernel;
    std::filesystem::path output;
    std::filesystem::path map_file;
    lzma_settings settings;
    std::optional<std::filesystem::path> loader_object;
    std::optional<std::filesystem::path> linker_script;
    bool quiet = false;
};

options parse(const command_line::arguments& args) {
    options parsed;
    if (args.operands().empty()) throw command_line::usage_error("no kernel image given");
    if (args.operands().size() > 1) {
        throw command_line::usage_error("one kernel image only, not also " + args.operands()[1]);
    }
    parsed.kernel = args.operands().front();
    if (!args.has("-o")) throw command_line::usage_error("no output file given (-o IMAGE.elf)");
    parsed.output = args.values("-o")[0];
    parsed.map_file = args.value_or("--map", "");
    if (args.has("--loader-object")) parsed.loader_object = args.values("--loader-object")[0];
    if (args.has("--linker-script")) parsed.linker_script = args.values("--linker-script")[0];
    parsed.quiet = args.has("-q");
    const std::pair<const char*, uint32_t*> numbers[] = {
        {"--lc", &parsed.settings.lc},
        {"--lp", &parsed.settings.lp},
        {"--pb", &parsed.settings.pb},
        {"--dictionary-size", &parsed.settings.dictionary_size},
    };
    for (const auto& [name, setting] : numbers) {
        if (args.has(name)) {
            *setting = static_cast<uint32_t>(command_line::parse_number(name, args.values(name)[0], UINT32_MAX,
                                                                        command_line::number_form::decimal));
        }
    }
    return parsed;
}

image_build::tool_paths tools_of(const options& run) {
    image_build::tool_paths tools = image_build::tool_paths_beside(program_directory());
    if (run.loader_object) tools.loader_object = *run.loader_object;
    if (run.linker_script) tools.linker_script = *run.linker_script;
    return tools;
}

// The percentage of the kernel read by the encoder, rewritten in place on
// the terminal; shown only when both stdout and stderr are one.
class progress_line {
public:
    progress_line(const std::filesystem::path& kernel, uint64_t size, bool quiet)
        : kernel_(kernel.string()), size_(size), shown_(!quiet && ::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO)) {}
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;
    ~progress_line() {
        if (percent_ >= 0) std::fputs("\r\033[K", stderr);  // the line cleared for what follows
    }

    void show(uint64_t bytes_read) {
        if (!shown_) return;
        const int percent = static_cast<int>(bytes_read * 100 / size_);
        if (percent == percent_) return;
        percent_ = percent;
        std::fprintf(stderr, "\rcompressing %s: %3d%%", kernel_.c_str(), percent);
        std::fflush(stderr);
    }

private:
    std::string kernel_;
    uint64_t size_;
    bool shown_;
    int percent_ = -1;
};

// The map the linker wrote into the scratch folder, read whole.
std::vector<uint8_t> read_linker_map(const std::filesystem::path& path) {
    try {
        const regular_file map(path);
        return map.read(map.size());
    } catch (const file_unreadable& error) {
        throw std::runtime_error("cannot read the linker's map " + path.string() + ": " + error.what());
    }
}

void print_summary(const options& run, size_t kernel_size, std::span<const uint8_t> payload,
                   const image_build::built_image& built, std::chrono::steady_clock::duration elapsed) {
    const image_build::image_layout& layout = built.layout;
    const uint32_t dictionary = stored_dictionary_size(payload);
    std::string rounded;
    if (dictionary != run.settings.dictionary_size) {
        rounded = ", rounded up from " + std::to_string(run.settings.dictionary_size);
    }
    std::printf("kernel size     %10zu bytes\n", kernel_size);
    std::printf("payload size    %10zu bytes (lc %u, lp %u, pb %u, dictionary %u bytes%s)\n", payload.size(),
                run.settings.lc, run.settings.lp, run.settings.pb, dictionary, rounded.c_str());
    std::printf("image size      %10zu bytes\n", built.linked.raw.size());
    std::printf("payload start   0x%08" PRIX64 "\n", layout.payload_start);
    std::printf("image end       0x%08" PRIX64 "\n", layout.image_end);
    std::printf("globals start   0x%08" PRIX64 "\n", layout.globals_area);
    std::printf("workspace end   0x%08" PRIX64 "\n", layout.workspace_end);
    if (!run.map_file.empty()) std::printf("wrote %s\n", run.map_file.c_str());
    std::printf("wrote %s (%zu bytes)\n", run.output.c_str(), built.file.size());
    std::printf("compression ratio %.2f (kernel / payload), %.2f s\n",
                static_cast<double>(kernel_size) / static_cast<double>(payload.size()),
                std::chrono::duration<double>(elapsed).count());
}

// Refuses a run that would write over its own kernel or write both files to one.
void check_distinct(const image_build::kernel_file& kernel, const replaceable_file& image,
                    const std::optional<replaceable_file>& map) {
    const auto refuse_kernel = [&](const replaceable_file& output) {
        if (output.existing == kernel.identity()) {
            throw file_refused("refusing to write " + output.requested.string() + ": it is the kernel image " +
                               "itself");
        }
    };
    refuse_kernel(image);
    if (!map) return;
    refuse_kernel(*map);
    if (same_file(image, *map)) {
        throw file_refused("refusing to write the map " + map->requested.string() + ": it is the image file " +
                           image.requested.string());
    }
}

// The payload, with the progress line shown while the encoder runs, which
// an interruption stops.
std::vector<uint8_t> compress(const options& run, std::span<const uint8_t> kernel) {
    progress_line progress(run.kernel, kernel.size(), run.quiet);
    return image_build::make_payload(kernel, run.settings, [&](uint64_t bytes_read) {
        progress.show(bytes_read);
        return interruption::signal_received() == 0;
    });
}

int build(const options& run) {
    const auto start = std::chrono::steady_clock::now();
    try {
        image_build::check_settings(run.settings);
        const image_build::kernel_file kernel(run.kernel);
        const replaceable_file image_target = check_replaceable(run.output);
        std::optional<replaceable_file> map_target;
        if (!run.map_file.empty()) map_target = check_replaceable(run.map_file);
        check_distinct(kernel, image_target, map_target);
        const image_build::tool_paths tools = tools_of(run);

        pending_file image_file(image_target);
        std::optional<pending_file> map_file;
        if (map_target) map_file.emplace(*map_target);

        const std::vector<uint8_t> kernel_bytes = kernel.read();
        interruption::check();
        const std::vector<uint8_t> payload = compress(run, kernel_bytes);
        interruption::check();
        const scratch_directory scratch("velmora-image");
        const std::filesystem::path linker_map = map_file ? scratch / "loader.map" : std::filesystem::path();
        const image_build::built_image built = image_build::build_image(payload, tools, linker_map);

        image_file.write(built.file);
        if (map_file) map_file->write(read_linker_map(linker_map));
        // The last point at which a signal leaves the old files as they were.
        interruption::check();
        image_file.commit();
        if (map_file) map_file->commit();
        if (!run.quiet) print_summary(run, kernel_bytes.size(), payload, built, std::chrono::steady_clock::now() - start);
    } catch (const std::exception& error) {
        // An interruption removed what was made on the way here and ends the run by its signal.
        if (interruption::signal_received() == 0) std::fprintf(stderr, "velmora-image: %s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return command_line::run(velmora_image, argc, argv, [](const command_line::arguments& args) {
        const options run = parse(args);
        const interruption::scope interruptible;
        const int code = build(run);
        interruption::end_if_interrupted();
        return code;
    });
}
