// TKernel: the device-script kernel object of a group script file, and the interpreter that
// runs its functions.
//
// Every group script holds one TKernel under the key "Kernel". Reading it sizes and creates
// the kernel tables (gKernelState, kernel_state.h); the device record's resolution fills them
// (through TKernelInstaller, kernel_installer.h); the group binds its script names to table
// indices and calls TKernel::CallFunction for every device step.
//
// Every operand of an instruction is checked against its table before it is used: buffer
// variables and the byte and bit ranges inside their storage, settings, pin lists and list
// positions, blocks and table lengths, option and configuration indices, notice texts,
// converter channels and codes. An instruction that names something outside its table, a jump
// outside its block and an operand past the end of its block stop the function with
// gLinkError 3 (TKernel::LastFault says where and what).
//
// A function ends: at its last word (result 1, or the last result), at RETURN, or at the
// first instruction whose result is 0. Calls nest at most kMaxCallDepth deep. Loops are
// bounded: every backward jump checks the communication deadline, and a top-level call runs
// at most StepLimit() steps (backward jumps, calls and wait polls); either ends the function
// as a time-out (gLinkError 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/kernel/kernel_state.h"
#include "streams/object.h"
#include "streams/object_stream.h"

// Texts of the notice instructions (opcodes 112 and 130), by index.
inline constexpr int kScriptNoticeCount = 9;
extern const char* const SCRIPT_NOTICE_TEXTS[kScriptNoticeCount];

// Where and why the last function stopped with gLinkError 3 (or 4 for a missing function).
struct TKernelFault {
  int16_t block = -1;  // the block index, -1 for a block run directly
  uint32_t word = 0;   // word address of the instruction (the count word is word 0)
  std::string text;    // what was wrong, with the instruction disassembled
};

// KernelCompare codes.
enum TCompareCode : uint8_t {
  kCmpEqual = 0,
  kCmpNotEqual = 1,
  kCmpLess = 2,
  kCmpLessEqual = 3,
  kCmpGreater = 4,
  kCmpGreaterEqual = 5,
  kCmpAnd = 6,
  kCmpOr = 7,
  kCmpModulo = 8,
};
inline constexpr uint8_t kCompareCodes = 9;

// Compares unsigned a and b by code (0 ==, 1 !=, 2 <, 3 <=, 4 >, 5 >=, 6 a AND b, 7 a OR b,
// 8 a modulo b); nonzero counts as true. A code above 8 and modulo 0 give 0 (the interpreter
// refuses both before it compares).
uint32_t KernelCompare(uint32_t a, uint8_t code, uint32_t b);

class TKernel : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TKernel";
  static TStreamable* Build() { return new TKernel; }

  // Nested calls a function may make (opcode 37), below the top-level call.
  static constexpr int kMaxCallDepth = 32;
  // Steps a top-level call may take unless SetStepLimit chose another number.
  static constexpr uint64_t kDefaultStepLimit = uint64_t{1} << 31;

  // An empty kernel without tables.
  TKernel();
  // A kernel with a copy of a header; creates no tables.
  explicit TKernel(const TKernelHeader& header);
  ~TKernel() override;
  TKernel(const TKernel&) = delete;
  TKernel& operator=(const TKernel&) = delete;

  const char* StreamName() const override { return name; }
  // Reads the 240-byte header and creates the tables (replacing any tables another kernel
  // made). A header the stream cannot deliver in full, or one with a negative count, creates
  // nothing and refuses the object (the stream fails).
  void* Read(ipstream& is) override;
  // Writes the 240 header bytes as they stand.
  void Write(opstream& os) const override;

  const TKernelHeader& Header() const { return header_; }
  TKernelHeader& Header() { return header_; }
  // True while the kernel tables are this kernel's.
  bool OwnsTables() const { return gKernelState.owner == this; }

  // The device record resolved into the tables; the kernel owns it, disposes of it and
  // deletes it before its tables go (and before a new Read). The kernel that owns the tables
  // also clears gCFunTable when it goes.
  TObject* installedDevice = nullptr;

  // ---- Running functions ----
  // Runs block k with a deadline of `seconds`: word code through Run, a built-in function
  // through CallBuiltin, a routine through CallRoutine; a data table succeeds without doing
  // anything. A negative k, a k at or beyond the block count or an empty slot sets
  // gLinkError 4 and returns 0.
  static uint32_t CallFunction(int16_t k, int16_t seconds);
  // Interprets a word-code block of `words` words (the count word included): arms the
  // communication deadline with seconds x 1000 ms and clears gLinkError first.
  static uint32_t Run(const uint16_t* block, size_t words, int16_t seconds);
  // Deadline, gLinkError cleared, then entry i of gCFunTable (i = word 0 of the block); an
  // empty entry returns 1; no table or an index past it is a missing function (4).
  static uint32_t CallBuiltin(const uint16_t* block, size_t words, int16_t seconds);
  // Deadline, gLinkError cleared, then 3B AA 55 a_lo a_hi with a = word 0 of the block.
  static uint32_t CallRoutine(const uint16_t* block, size_t words, int16_t seconds);

  // Sends routine block k {u16 address, u16 byte count m, m bytes} into the programmer:
  // 39 AA 55 a (m - 1), then the m bytes as a second packet, with a 1000 ms deadline. A block
  // that is not a routine, whose byte count is 0 or runs past the block sends nothing and
  // fails (gLinkError 4 or 3).
  static int UploadRoutine(int16_t k);
  // Uploads every present routine block in index order; stops at the first failure.
  static int UploadAllRoutines();
  // Ends a device step: a pending gLinkError is returned unchanged; otherwise 4F 64 00
  // (7000 ms), then the pin-driver reset (1000 ms); returns gLinkError.
  static uint16_t EndSequence();
  // Clears every buffer variable whose reset flag is 1; returns the number examined.
  static int ResetBufs();
  // Marks the FOR-EACH loop state inactive.
  static void ResetForEach();
  // Opcode 130: the first n bytes of variable var in hexadecimal ("%2x," each, at most 255
  // characters), logged at `level` after notice `text` as "%s %s". 0 when an operand is out
  // of range.
  static int PrintBufHex(uint8_t var, uint8_t n, uint16_t text, uint16_t level);

  // ---- Table access for the groups and the installer ----
  // Null for an index outside the table.
  static TFamSetting* Setting(int i);
  static TKernelBuf* BufVar(int i);
  static TPinList* PinList(int i);
  // The block's words (count word first for word code), or null.
  static const uint16_t* Block(int i);
  static TBlockType BlockType(int i);  // 0 outside the table
  static uint16_t BlockLength(int i);  // 0 outside the table

  // Installs compiled word code into slot k: the count n, then the n words (length entry
  // n + 1, type 0). 0 for a slot outside the table.
  static int InstallWordCode(int16_t k, const uint16_t* code, uint16_t n);
  // Installs a block as stored (any type but 0): the bytes, then the word 0xFFFF (length
  // entry L + 1). 0 for a slot outside the table.
  static int InstallStoredBlock(int16_t k, TBlockType type, const uint8_t* bytes, uint16_t length);

  // Empties slot k (type 0, length 0): calling it is a missing function. 0 for a slot outside
  // the table.
  static int ClearBlock(int16_t k);

  // Steps a top-level call may take (0: kDefaultStepLimit).
  static void SetStepLimit(uint64_t steps);
  static uint64_t StepLimit();
  // Where the last function stopped with a bad instruction or a missing function.
  static const TKernelFault& LastFault();

 private:
  // Disposes of and deletes the installed device record.
  void ReleaseDevice();

  TKernelHeader header_;
};

// Registers TKernel with the object streams, and the fuse codes and POF templates the logic
// devices' records fetch.
void RegisterKernelTypes();

// A kernel read from the stored form of a header, its tables created, as a group reads its
// "Kernel" object; null when the header is refused.
std::unique_ptr<TKernel> ReadKernelHeader(const TKernelHeader& header);
