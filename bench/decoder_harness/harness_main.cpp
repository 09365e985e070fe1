// The decoder harness: a decoding step with nothing around it, so that the
// loader's own cost shows as the difference to a full boot on the same
// payload. It reads the header as the loader does, decodes into kernel_area
// and halts; no console, no relocation, no cache maintenance. The build
// makes it twice: on the loader's decode_payload and, as the reference, on
// the SDK's decoder (HARNESS_DECODER names the step). The image build looks
// the harness up by the loader's entry names.
#include "board/board.h"
#include "boot/payload.h"
#include "reference/sdk_decode_payload.h"

extern "C" [[noreturn]] void boot_main() {
    split_properties(read_payload_header());
    HARNESS_DECODER();
    halt();
}
