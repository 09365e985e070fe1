// The two library routines that the compiler and the LZMA SDK's decoder may
// call on the board, where there is no C library. Built without the
// compiler's loop-to-call rewriting, so neither turns into a call to itself.
#include <stddef.h>

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (count-- != 0) *to++ = *from++;
    return destination;
}

extern "C" void* memset(void* destination, int value, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    while (count-- != 0) *to++ = static_cast<unsigned char>(value);
    return destination;
}
