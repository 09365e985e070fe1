// The one library routine that the LZMA SDK's decoder calls on the board,
// where there is no C library. Built without the compiler's loop-to-call
// rewriting, so it does not turn into a call to itself. Should the compiler
// ever emit a call to another one, the image link fails on the undefined
// symbol rather than producing an image.
#include <stddef.h>

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (count-- != 0) *to++ = *from++;
    return destination;
}
