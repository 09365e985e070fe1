// cmake --install puts velmora-image, its loader object and linker script,
// and velmora-board into a prefix; the prefix works wherever it is moved,
// with no path into the build tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/child_process.h"
#include "testdata/kernel_like_data.h"
#include "tests/support/scratch_files.h"

namespace {

TEST(installed_tools, build_and_boot_an_image_from_a_moved_prefix) {
    const test_files::scratch_directory scratch;
    const std::filesystem::path installed = scratch / "installed";
    const std::filesystem::path moved = scratch / "moved";
    const process_result install = run_process({VELMORA_CMAKE, "--install", VELMORA_BUILD_DIR, "--prefix", installed});
    ASSERT_TRUE(install.succeeded()) << install.output;
    std::filesystem::copy(installed, moved, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(installed);

    test_files::write_file(scratch / "kernel.bin", kernel_like_data(64 * 1024, 12));
    const std::string image = scratch / "velmora.elf";

    const process_result built =
        run_process({moved / "bin" / "velmora-image", scratch / "kernel.bin", "-o", image, "-q"});
    ASSERT_TRUE(built.succeeded()) << built.output;
    const process_result booted = run_process({moved / "bin" / "velmora-board", image});
    EXPECT_TRUE(booted.succeeded()) << booted.output;
    EXPECT_NE(booted.output.find("Decompressing kernel... done!"), std::string::npos) << booted.output;
    EXPECT_NE(booted.output.find("velmora-board: kernel entered at 0x80001000"), std::string::npos) << booted.output;

    // It takes the loader object from the moved prefix, and from nowhere else.
    std::filesystem::remove(moved / "share" / "velmora" / "loader.o");
    const process_result without_loader =
        run_process({moved / "bin" / "velmora-image", scratch / "kernel.bin", "-o", image});
    EXPECT_EQ(without_loader.exit_code, 1);
    EXPECT_NE(without_loader.output.find((moved / "share" / "velmora" / "loader.o").string()), std::string::npos)
        << without_loader.output;
}

}  // namespace
