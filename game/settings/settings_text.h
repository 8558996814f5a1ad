// Settings text files: whitespace-separated decimal integers read from a file, whole files written.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;

// Reads up to n integers from f. Each is a whitespace-separated token of an optional sign and
// decimal digits that fits in 32 bits; reading stops at the end of the file, at an I/O error or
// at the first token that is not such an integer. Returns how many were stored in values.
int ReadDecimalInts(PlatformFile* f, int32_t* values, int n);

// Appends value in decimal and then the character end (the "%i" of a C format) to text, which
// holds used bytes of capacity. 1 ok, 0 when it does not fit (text unchanged).
int AppendDecimal(char* text, size_t capacity, size_t* used, int32_t value, char end);

// Replaces the file name with n bytes: they are written to a new file beside it, which replaces
// the old one only when it took every byte and closed cleanly. 1 ok; 0 otherwise, and then the
// old file is left whole.
int WriteWholeFile(const char* name, const char* bytes, size_t n);
