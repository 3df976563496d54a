// The logic devices' objects of a group source: fuse codes ('F', the generator program of a
// fuse map) and POF templates ('A', the kept packets of a device's POF file), read line by line
// and turned into the records the program reads.
//
// A fuse code's lines give its instructions as words, several per line separated by commas:
//   section T|P|I|O|R      switch to a generator ("@" and the letter)
//   largest v              the section's declared largest value ("x")
//   start v                a new run from v ("#")
//   up s, down s           direction and step ("+", "-")
//   repeat r               back to the start every r values ("^")
//   count n                the run's length: appends it (">"); in section R a row run of
//                          width `start` and n rows
//   group, times n         open a group, close it repeated n times (":", "!")
// The end instruction is added. A POF template's lines each give one packet:
//   name "TEXT"                              tag 2, the device name
//   linear first, count [, flags] [bytes n]  tag 17: 12-byte head, count data bytes (packed:
//                                            flags bit 0, count / 8 rounded up) unless given
//   linear6 first, count [, flags] [bytes n] tag 6 with its 8-byte head
//   rows col, row, cols, rows, mask [, flags] tag 7: cols x rows cells of 1 byte (2 with
//                                            flags bit 0)
//   rowhead b0, ..., b13                     tag 12, 14 head bytes
//   end                                      tag 8, the terminator
#pragma once

#include <string>

#include "tools/script_cursor.h"
#include "tools/script_model.h"

class TFuseCode;
class TPOFCoreCode;

namespace zx::tools {

// Appends the instructions of one line of a fuse-code block; a LineError for a bad line.
void FuseCodeLine(const GroupScript& group, Cursor& c, std::vector<uint8_t>& instructions);
// Appends the packet of one line of a POF template block; a LineError for a bad line.
void PofTemplateLine(const GroupScript& group, Cursor& c, PofTemplateSource& pof);

// Builds the stored fuse code: the instructions (with the end instruction), compiled, its
// header taken from the generators' totals. False with the reason when the program breaks the
// language's rules or its generators disagree on the number of fuses.
bool MakeFuseCode(const FuseCodeSource& source, TFuseCode& code, std::string* problem);
// Builds the stored POF template: its units, data length and addressing kind. False with the
// reason when the program refuses it as a template.
bool MakePofTemplate(const PofTemplateSource& source, TPOFCoreCode& pof, std::string* problem);

}  // namespace zx::tools
