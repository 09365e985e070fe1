// Boots that the loader must refuse, next to a normal one: the console
// byte for byte, the halt, and memory watched for what the loader must never
// touch on the way.
#include <gtest/gtest.h>

#include <functional>

#include "sim/e2e/boot_image.h"
#include "tests/support/payload_bytes.h"

namespace {

using sim::run_end;

// One change to a good payload and the boot it must lead to; the two flags steer which memory is
// watched and which reads are expected.
struct refusal_row {
    const char* name;
    // Null leaves the payload as built, for the normal boot.
    std::function<void(std::vector<uint8_t>&)> change_payload;
    run_end end;
    std::string console;
    // True where the header alone is refused; once decoding has started, output may already have
    // been written when the error shows.
    bool kernel_area_untouched;
    bool reads_the_whole_stream;  // the decoder took in the payload's last byte
};

void PrintTo(const refusal_row& row, std::ostream* out) { *out << row.name; }

const std::string data_error = std::string(e2e::banner) + "Decompressing kernel... failed, data error!\n\r" +
                               std::string(e2e::system_halted);
const std::string too_large = std::string(e2e::banner) + "Kernel image too large!\n\r" +
                              std::string(e2e::system_halted);

// The kernel is generated once for the suite, but each test compresses it anew, so a change to one
// payload cannot reach another row.
class watched_boot : public testing::TestWithParam<refusal_row> {
protected:
    static void SetUpTestSuite() { kernel_ = new std::vector<uint8_t>(e2e::small_kernel()); }
    static void TearDownTestSuite() { delete kernel_; }
    static inline std::vector<uint8_t>* kernel_ = nullptr;
};

TEST_P(watched_boot, ends_as_expected_and_never_touches_what_the_loader_must_not) {
    auto payload = image_build::make_payload(*kernel_, lzma_settings{});
    // Changed before linking, so the symbols fit the new length: a shortened payload is followed
    // directly by its own image_end.
    if (GetParam().change_payload) GetParam().change_payload(payload);
    const auto image = e2e::image_from_payload(std::move(payload));
    const auto& symbols = image.symbols();

    sim::board_options options;
    // The after_snapshot watches start counting at boot_main, so accesses before it are left out.
    options.snapshot_at = symbols.boot_main;
    const auto below_kernel = e2e::both_views({sim::ram_base, sim::kernel_entry});
    const auto link_image = e2e::both_views({e2e::link_base, symbols.image_end}, sim::watch_phase::after_snapshot);
    const auto kernel_area = e2e::both_views({sim::kernel_entry, e2e::link_base});
    // The order in which ranges are added here is the order of the write records and of the labels
    // in what below.
    options.write_watches = below_kernel;
    options.write_watches.insert(options.write_watches.end(), link_image.begin(), link_image.end());
    if (GetParam().kernel_area_untouched) {
        options.write_watches.insert(options.write_watches.end(), kernel_area.begin(), kernel_area.end());
    }
    // The two views become read records 0 and 1, and the last-byte watch pushed next becomes
    // record 2; the checks below use these indexes.
    options.read_watches = e2e::both_views({symbols.image_end, symbols.globals_area});
    // The same watch one byte lower sees the decoder's last read, so it does watch the decoder.
    options.read_watches.push_back({{symbols.image_end - 1, symbols.image_end}, sim::watch_phase::after_snapshot});
    const auto run = e2e::boot(image, options);

    EXPECT_EQ(run.result.end, GetParam().end);
    EXPECT_EQ(run.result.transcript, GetParam().console);
    if (GetParam().end == run_end::loader_halted) {
        // The halt is the loader's own, in its code at the link base.
        EXPECT_GE(run.result.pc, e2e::link_base);
        // From payload_start on lies the payload, so a halt there would not be in the loader's
        // code.
        EXPECT_LT(run.result.pc, symbols.payload_start);
    } else {
        EXPECT_TRUE(e2e::kernel_decoded(*run.board, *kernel_));
    }
    // Without a snapshot the after_snapshot watches would count nothing, and their zero counts
    // below would prove nothing.
    ASSERT_TRUE(run.result.snapshot) << "boot_main never ran";
    const char* what[] = {"below 0x80001000", "below 0xA0001000", "to the link image", "to its KSEG1 view",
                          "to kernel_area", "to its KSEG1 view"};
    // Where kernel_area is not watched there are only four records, and the last two labels go
    // unused.
    for (size_t i = 0; i < run.result.writes.size(); ++i) {
        const auto& record = run.result.writes[i];
        // The count is written before std::hex and so prints in decimal; the message reads the
        // first access only if one was kept.
        EXPECT_EQ(record.count, 0u) << record.count << " writes " << what[i] << ", the first at 0x" << std::hex
                                    << (record.first.empty() ? 0 : record.first[0].address) << " from the block at 0x"
                                    << (record.first.empty() ? 0 : record.first[0].block);
    }
    for (size_t i = 0; i < 2; ++i) {
        const auto& record = run.result.reads[i];
        EXPECT_EQ(record.count, 0u) << "reads at or past the image end, the first at 0x" << std::hex
                                    << (record.first.empty() ? 0 : record.first[0].address);
    }
    // This checks both ways: a header refused early must leave the last byte unread, and a cut
    // stream must be read to its new end.
    EXPECT_EQ(run.result.reads[2].count > 0, GetParam().reads_the_whole_stream);
}

// The properties byte is (pb * 5 + lp) * 9 + lc, at most 224, so 225 is the first invalid value.
// The kernel area holds 0x82000000 - 0x80001000 = 33550336 bytes, so a header size of 33550337 is
// the smallest that is too large.
INSTANTIATE_TEST_SUITE_P(
    e2e, watched_boot,
    testing::Values(
        refusal_row{"normal_boot", nullptr, run_end::kernel_entered, e2e::normal_console(), false, true},
        refusal_row{"properties_byte_225", [](auto& p) { p[payload_header::properties_offset] = 225; },
                    run_end::loader_halted,
                    std::string(e2e::banner) + "Incorrect LZMA stream properties!\n\r" +
                        std::string(e2e::system_halted),
                    true, false},
        // Coded bytes 1 to 4 all ones: the range decoder's first bits say a
        // repeated match before any output, which no stream can hold.
        refusal_row{"inconsistent_stream",
                    [](auto& p) { std::fill_n(p.begin() + payload_header::size + 1, 4, uint8_t{0xFF}); },
                    run_end::loader_halted, data_error, false, false},
        refusal_row{"stream_one_byte_short", [](auto& p) { p.pop_back(); }, run_end::loader_halted, data_error,
                    false, true},
        refusal_row{"stream_cut_to_half", [](auto& p) { p.resize(p.size() / 2); }, run_end::loader_halted,
                    data_error, false, true},
        refusal_row{"size_one_above_kernel_area",
                    [](auto& p) { set_header_size(p, uint64_t{e2e::kernel_area_size} + 1); }, run_end::loader_halted,
                    too_large, true, false},
        refusal_row{"size_all_ones", [](auto& p) { set_header_size(p, UINT64_MAX); }, run_end::loader_halted,
                    too_large, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
