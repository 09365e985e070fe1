// The name of a file's type for messages: "a directory", "a FIFO", ...
#pragma once

#include <sys/stat.h>

const char* file_type_name(mode_t mode);
