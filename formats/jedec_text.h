// The text sum of JEDEC fuse files.
#pragma once

#include <cstdint>

// The 16-bit sum of the codes of a NUL-terminated text's characters: the writer adds each
// line's sum to the transmission checksum.
uint16_t JedecTextSum(const char* text);
