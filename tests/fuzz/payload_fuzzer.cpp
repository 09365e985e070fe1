// Fuzzes the header step and decode_payload over arbitrary payloads. The
// payload ends at an inaccessible page, and so do the output area (exactly
// kernel_size bytes) and the probability workspace, so any read past the
// image end or write past either area faults under AddressSanitizer.
#include <stddef.h>
#include <stdint.h>

#include "boot/payload.h"
#include "boot/payload_header.h"
#include "image/memory_map.h"
#include "image/memory_map_host.h"
#include "tests/support/guarded_buffer.h"

namespace {

// Larger declared sizes decode the same way, only slower; keep runs fast.
constexpr uint32_t largest_fuzzed_kernel = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image build always provides the whole header.
    if (size < payload_header::size) return 0;

    guarded_buffer payload({data, size});
    memory_map_host::begin_boot(payload.data(), payload.end());

    const uint8_t properties = read_payload_header();
    if (!properties_accepted(properties) || !kernel_size_fits()) return 0;
    if (memory_map::globals_area().kernel_size > largest_fuzzed_kernel) return 0;
    split_properties(properties);

    const decoder_state& state = memory_map::globals_area().decoder_state;
    guarded_buffer kernel(memory_map::globals_area().kernel_size);
    guarded_buffer workspace(memory_map::probability_count(state.lc, state.lp) * sizeof(uint32_t));
    memory_map_host::set_kernel_area(kernel.data());
    memory_map_host::set_probability_workspace(reinterpret_cast<uint32_t*>(workspace.data()));

    decode_payload();
    return 0;
}
