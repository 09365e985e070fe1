// write_file_atomically: the new file whole, or the old one untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "host/atomic_file.h"
#include "tests/support/scratch_files.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The old text has 33 bytes and the new one 9, so writing over the old file without truncating it
// would leave 24 stale bytes.
TEST(write_file_atomically, replaces_a_longer_old_file_with_exactly_the_new_bytes) {
    const test_files::scratch_directory scratch;
    test_files::write_file(scratch / "image.elf", bytes_of("an old and much longer image file"));
    write_file_atomically(scratch / "image.elf", bytes_of("new image"));
    EXPECT_EQ(test_files::read_file(scratch / "image.elf"), bytes_of("new image"));
    // The listing shows that no temporary file stayed beside the target.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"image.elf"});
}

TEST(write_file_atomically, gives_the_file_the_mode_of_a_new_file) {
    const test_files::scratch_directory scratch;
    // The umask belongs to the whole process, so it is fixed for the write and put back before an
    // assertion can leave the test. A new file then gets 0666 without 022, which is 0644.
    const mode_t old_mask = ::umask(022);
    write_file_atomically(scratch / "image.elf", bytes_of("image"));
    ::umask(old_mask);
    struct stat status;
    ASSERT_EQ(::stat((scratch / "image.elf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(write_file_atomically, replaced_file_keeps_its_permission_bits) {
    const test_files::scratch_directory scratch;
    test_files::write_file(scratch / "image.elf", bytes_of("old"));
    // 0640 differs from the 0644 a new file gets under the common umask 022, so kept bits can be
    // told from default ones.
    ASSERT_EQ(::chmod((scratch / "image.elf").c_str(), 0640), 0);
    write_file_atomically(scratch / "image.elf", bytes_of("image"));
    struct stat status;
    ASSERT_EQ(::stat((scratch / "image.elf").c_str(), &status), 0);
    // The wider mask also takes in the set-user-ID, set-group-ID and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(write_file_atomically, refuses_a_directory_and_leaves_no_temporary_file) {
    const test_files::scratch_directory scratch;
    std::filesystem::create_directory(scratch / "taken");
    EXPECT_THROW(write_file_atomically(scratch / "taken", bytes_of("image")), file_refused);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"taken"});
    // Nothing may be left inside the directory either.
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "taken"));
}

TEST(write_file_atomically, uncommitted_file_is_removed_and_the_old_one_kept) {
    const test_files::scratch_directory scratch;
    test_files::write_file(scratch / "image.elf", bytes_of("old"));
    {
        // The inner block ends without a commit, so the file object is destroyed before the checks
        // that follow.
        pending_file file(check_replaceable(scratch / "image.elf"));
        file.write(bytes_of("new image"));
        EXPECT_EQ(scratch.entries().size(), 2u);  // the old file and the hidden new one
    }
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"image.elf"});
    EXPECT_EQ(test_files::read_file(scratch / "image.elf"), bytes_of("old"));
}

}  // namespace
