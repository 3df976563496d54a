// Folders searched for data files, file tests, a whole-file copy and the text helpers of the
// data-file readers.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

// The folder that was current at start-up and the program's own folder; each ends with '/'
// (the program folder is empty when the program path had no '/').
extern char gWorkingDirectory[1024];
extern char gProgramDirectory[1024];

// Stores the absolute current folder in gWorkingDirectory.
void SetWorkingDirectory();
// Keeps the part of `path` up to and including its last '/' (at most 1024 characters looked
// at) as gProgramDirectory; empty when there is no '/'.
void SetProgramDirectory(const char* path);

// Resolves a bare data-file name in place (`name` holds at least 1024 bytes): the working
// folder when the file can be opened there, else the program folder. In each folder a name
// that does not exist exactly is matched without regard to case. Returns 1 when the file was
// found in one of them; 0 leaves the program-folder path (or, when the joined path would not
// fit, the name unchanged).
int FindDataFile(char* name);
std::string FindDataFile(const std::string& name, bool* found = nullptr);

// 1 when the file can be opened for reading, else 0.
int CanOpenFile(const char* path);
// The stream's length in bytes; leaves the stream at its end.
uint32_t GetStreamLength(std::istream& in);
// The named file's length in bytes (0 when it cannot be opened).
uint32_t GetFileLength(const char* path);
// Copies the source file over the target (a target made new gets the permission bits
// `mode`), in the kernel where the file systems allow it. 0 when either cannot be opened, when
// the source is a folder, when both name the same file, or when the copy falls short; else 1.
int CopyFileWhole(const char* source, const char* target, unsigned mode = 0644);

// ReadTextLine's answer when the stream was already at its end and nothing was read.
inline constexpr int kTextEnd = -1;

// Reads one line of at most max + 1 characters into `buffer` (which holds max + 2 bytes),
// strips every character below 0x21 or from 0x80 up, and answers the last character taken
// from the stream (0 to 255), or kTextEnd when nothing but a leftover line end was left to
// read. A CR or LF ends the line only when it is not the first character of the call.
int ReadTextLine(std::istream& in, char* buffer, int max);

// Removes in place every character below 0x21 or from 0x80 up.
void StripNonPrintable(char* text);
// The text without its leading blanks, at most 255 characters (a shared result buffer).
const char* SkipLeadingBlanks(const char* text);
// Of the first 255 characters, those that are CR, LF or 0x20..0x7E (a shared result buffer).
const char* KeepPrintable(const char* text);
void ToUpperAscii(char* text);
void ToLowerAscii(char* text);
int IsLineEnd(int c);
int IsPrintableAscii(int c);
uint16_t CountBits(uint32_t value);

// The empty utility class the helpers once lived in.
class CSysUtil {
 public:
  virtual ~CSysUtil() = default;
};
