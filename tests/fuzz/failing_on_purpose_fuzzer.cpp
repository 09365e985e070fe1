// A fuzzer that fails on purpose on one input: the test of run-fuzzer's
// keeping of failing inputs runs it, so that the path is taken every time.
#include <stddef.h>
#include <stdint.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr char failing[] = "fail on purpose";
    if (size == sizeof failing - 1 && std::memcmp(data, failing, size) == 0) __builtin_trap();
    return 0;
}
