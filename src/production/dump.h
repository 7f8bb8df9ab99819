// A raw dump of what a pager or a file holds, for service: the 256 EEPROM
// bytes and the three decoder arrays in hexadecimal with offsets and their
// printable characters. It decodes nothing and checks nothing, so a blank or
// damaged pager that a read refuses can still be looked at.
#pragma once

#include <cstdint>
#include <cstdio>

#include "production/failure.h"

#include "cable/buffers.h"

namespace tvx {

inline constexpr int DUMP_ROW = 16;   // bytes on one line of a dump

// One line of a dump: `offset` in hexadecimal, up to DUMP_ROW bytes of `bytes`
// (count of them) in hexadecimal, and their printable ASCII (others as '.').
// The line in `out`, no line end; its length.
int format_dump_line(char* out, int size, int offset, const uint8_t* bytes, int count);
// The image and the three arrays as a dump, each under a line that names it.
void print_dump(std::FILE* out, const Image& image, const DecoderArray& array1, const DecoderArray& array2,
                const DecoderArray& array3);

// --dump FILE: the 370 bytes of a configuration or state file, or those a
// configuration text stands for, as a dump on `out` (refusals on standard
// error); the exit status.
int cli_dump_file(const char* file, std::FILE* out);
// --dump, between the cable's start and end sequence: reads the pager, whatever it
// holds, and prints it as a dump on `out`; nothing is written, not even a log line.
Failure dump_pager(std::FILE* out);

}  // namespace tvx
