// velmora-image KERNEL -o IMAGE.elf: the loader's image file from a kernel
// image. A thin command line over the image build library.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "image/image_build.h"

namespace {

// Printed after the message of a command_line_error. The defaults in parentheses are plain text,
// so they must be changed together with those of lzma_settings.
constexpr const char* usage =
    "usage: velmora-image KERNEL -o IMAGE.elf [--lc N] [--lp N] [--pb N] [--dictionary-size BYTES]\n"
    "                     [--map FILE] [--loader-object FILE] [--linker-script FILE]\n"
    "  --lc, --lp, --pb       LZMA literal context, literal position and position bits (1, 2, 2)\n"
    "  --dictionary-size      LZMA dictionary size in bytes (2097152)\n"
    "  --map                  also write the linker's map to FILE\n"
    "  --loader-object        the loader's relocatable object (default: the one this build made)\n"
    "  --linker-script        the loader's linker script (default: the one of this build)\n";

// Marks mistakes in the arguments, which main answers with the usage text and exit code 2.
// Standard exceptions from the build itself end in exit code 1 without the usage.
struct command_line_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct options {
    std::filesystem::path kernel;
    std::filesystem::path output;
    std::filesystem::path map_file;
    lzma_settings settings;
    // Starts from the paths of this build; --loader-object and --linker-script each replace one of
    // them and leave the rest.
    image_build::tool_paths tools = image_build::configured_tool_paths();
};

// Base 0 lets strtoull take decimal, hexadecimal and octal, so "0x10000" is 65536 and "010" is 8.
uint32_t parse_number(std::string_view option, const std::string& text) {
    // On success strtoull leaves errno alone, so an ERANGE from an earlier call would refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // These tests catch what strtoull lets through: empty text converts to 0 with end at the
    // terminator, "-1" wraps to a huge value, and "12k" stops at the k. The last test refuses
    // 4294967296, which the cast would turn into 0.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE || value > UINT32_MAX) {
        throw command_line_error(std::string(option) + " takes a number, not '" + text + "'");
    }
    return static_cast<uint32_t>(value);
}

options parse(int argc, char** argv) {
    options parsed;
    bool have_kernel = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Steps i onto the next argument, so the loop does not read the value again as an option
        // or a kernel. The value is taken even when it starts with a dash. The name in arg stays
        // valid, as it views the argument string and does not follow i.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw command_line_error(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "-o") {
            parsed.output = value();
        } else if (arg == "--lc") {
            parsed.settings.lc = parse_number(arg, value());
        } else if (arg == "--lp") {
            parsed.settings.lp = parse_number(arg, value());
        } else if (arg == "--pb") {
            parsed.settings.pb = parse_number(arg, value());
        } else if (arg == "--dictionary-size") {
            parsed.settings.dictionary_size = parse_number(arg, value());
        } else if (arg == "--map") {
            parsed.map_file = value();
        } else if (arg == "--loader-object") {
            parsed.tools.loader_object = value();
        } else if (arg == "--linker-script") {
            parsed.tools.linker_script = value();
        } else if (arg.starts_with("-") && arg != "-") {
            // A lone "-" does not get here; it is taken as the kernel's path.
            throw command_line_error("unknown option " + std::string(arg));
        } else if (have_kernel) {
            throw command_line_error("one kernel image only, not also " + std::string(arg));
        } else {
            parsed.kernel = arg;
            have_kernel = true;
        }
    }
    if (!have_kernel) throw command_line_error("no kernel image given");
    if (parsed.output.empty()) throw command_line_error("no output file given (-o IMAGE.elf)");
    return parsed;
}

void print_summary(const options& run, size_t kernel_size, size_t payload_size,
                   const image_build::built_image& built) {
    const image_build::image_layout& layout = built.layout;
    std::printf("kernel size     %10zu bytes\n", kernel_size);
    std::printf("payload size    %10zu bytes (lc %u, lp %u, pb %u, dictionary %u bytes)\n", payload_size,
                run.settings.lc, run.settings.lp, run.settings.pb, run.settings.dictionary_size);
    std::printf("image size      %10zu bytes\n", built.linked.raw.size());
    std::printf("payload start   0x%08" PRIX64 "\n", layout.payload_start);
    std::printf("image end       0x%08" PRIX64 "\n", layout.image_end);
    std::printf("globals start   0x%08" PRIX64 "\n", layout.globals_area);
    std::printf("workspace end   0x%08" PRIX64 "\n", layout.workspace_end);
    std::printf("wrote %s (%zu bytes)\n", run.output.c_str(), built.file.size());
}

}  // namespace

int main(int argc, char** argv) {
    options run;
    try {
        run = parse(argc, argv);
    } catch (const command_line_error& error) {
        std::fprintf(stderr, "velmora-image: %s\n%s", error.what(), usage);
        return 2;
    }
    // The settings are checked before the kernel is read, and the output is written only once the
    // whole image exists in memory. A failure in an earlier step therefore leaves an old image at
    // the output path as it was.
    try {
        image_build::check_settings(run.settings);
        const std::vector<uint8_t> kernel = image_build::read_kernel(run.kernel);
        const std::vector<uint8_t> payload = image_build::make_payload(kernel, run.settings);
        const image_build::built_image built = image_build::build_image(payload, run.tools, run.map_file);
        write_file_atomically(run.output, built.file);
        // Comes after the write, so that its last line does not claim a file that was not written.
        print_summary(run, kernel.size(), payload.size(), built);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-image: %s\n", error.what());
        return 1;
    }
    return 0;
}
