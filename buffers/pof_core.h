// The POF model: the parsed contents of a POF file (packet-structured programmer object file)
// and the POF template of a device ('A' object of its group script file).
//
// POF image (little-endian, offsets from where reading starts): "POF" and a zero byte, u32
// 65536, s32 packet count, then the packets, each a 6-byte head {u16 tag; u32 length L} and L
// bytes. Tags: 1, 3 texts; 2 the device name; 4, 9, 14, 16 skipped; 5 security word; 6 and 17
// linear data with an 8- or 12-byte head; 7 fuse rows with a 12-byte head; 8 terminator; 10
// test vectors; 12 a 14-byte head without data. Any other tag makes the image invalid.
//
// The system never interprets a POF on its own: an import parses the file, checks it against
// the device's template (same addressing kind, same data length) and copies the data bytes;
// an export walks the template's kept packets and fills their data from the buffer.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "streams/le_bytes.h"
#include "streams/object_stream.h"

class TVectorTable;

// The addressing kind of a POF.
enum TPofAddressing : uint16_t {
  kPofAddressNone = 0,    // no data packet yet
  kPofAddressRows = 1,    // fuse rows: tags 7 and 12
  kPofAddressLinear = 2,  // linear data: tags 6 and 17
};

// Packet tags the system acts on.
enum : uint16_t {
  kPofTagText1 = 1,
  kPofTagDeviceName = 2,
  kPofTagText3 = 3,
  kPofTagSecurity = 5,
  kPofTagLinear = 6,
  kPofTagRows = 7,
  kPofTagTerminator = 8,
  kPofTagVectors = 10,
  kPofTagRowHead = 12,
  kPofTagLinear32 = 17,
};

// Bytes of a POF header and of a packet head.
inline constexpr int kPofHeaderBytes = 12;
inline constexpr int kPofPacketHeadBytes = 6;
// The scratch area of the parser: texts, security words, terminators and vector records
// larger than this are refused.
inline constexpr int kPofScratchBytes = 513;
// The largest data length a POF may carry (the largest device buffer).
inline constexpr uint32_t kPofMaxDataLength = 0x40000000;

// Head bytes a kept data packet stores (0 for a tag without a fixed head).
int PofHeadBytes(uint16_t tag);

// One kept packet: its head as it stood in the file and the bytes kept of its contents.
class TPOFUnit : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TPOFUnit";
  static TStreamable* Build() { return new TPOFUnit; }
  // The largest stored length (the stored length is taken as signed 16-bit).
  static constexpr uint16_t kMaxStored = 32767;

  TPOFUnit() = default;
  // A unit of a packet with this tag and length keeping `n` bytes (n <= kMaxStored).
  TPOFUnit(uint16_t tag, uint32_t length, const uint8_t* bytes, uint16_t n);
  ~TPOFUnit() override;
  TPOFUnit(const TPOFUnit&) = delete;
  TPOFUnit& operator=(const TPOFUnit&) = delete;

  const char* StreamName() const override { return name; }
  // The 6 head bytes, u16 stored length, the stored bytes. A stored length of 32768 or more,
  // or more bytes than the stream holds, fails the read.
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  void Dispose() override;

  uint16_t Tag() const { return zx::le::Get16(head); }
  uint32_t Length() const { return zx::le::Get32(head + 2); }
  // A little-endian word of the stored bytes; 0 for bytes past the stored length.
  uint16_t StoredWord(int offset) const;
  uint8_t StoredByte(int offset) const {
    return offset >= 0 && offset < storedLength ? stored[offset] : 0;
  }

  uint8_t head[kPofPacketHeadBytes] = {};
  uint16_t storedLength = 0;
  uint8_t* stored = nullptr;  // owned (new[])
};

// The kept packets of a POF in file order: an owning streamable collection.
class TPOFCollection : public TCollection {
 public:
  static constexpr char name[] = "TPOFCollection";
  static TStreamable* Build() { return new TPOFCollection; }

  TPOFCollection() : TCollection(20, 10) {}
  ~TPOFCollection() override { Dispose(); }
  const char* StreamName() const override { return name; }
  void FreeItem(void* item) override;
  void* ReadItem(ipstream& is) override;
  void WriteItem(opstream& os, void* item) const override;
  TPOFUnit* Item(int32_t index) const { return static_cast<TPOFUnit*>(At(index)); }
};

// Where one data block of a parsed POF lies.
struct TPOFDataItem {
  uint32_t offset;  // of the block's first data byte from the start of the POF image
  uint32_t length;  // bytes
  uint8_t mask;     // ANDed with every byte on import
};

// The data blocks of a parse, in file order; owning.
class TPOFDataColl : public TNSCollection {
 public:
  TPOFDataColl() : TNSCollection(20, 10) {}
  ~TPOFDataColl() override { Dispose(); }
  void FreeItem(void* item) override { delete static_cast<TPOFDataItem*>(item); }
  TPOFDataItem* Item(int32_t index) const { return static_cast<TPOFDataItem*>(At(index)); }
};

// The texts of a parse (new[] strings), owning.
class TMsgColl : public TNSCollection {
 public:
  TMsgColl() : TNSCollection(20, 10) {}
  ~TMsgColl() override { Dispose(); }
  void FreeItem(void* item) override { delete[] static_cast<char*>(item); }
  const char* Item(int32_t index) const { return static_cast<const char*>(At(index)); }
};

class TPOFCoreCode : public TStreamable, public TObject {
 public:
  static constexpr char name[] = "TPOFCoreCode";
  static TStreamable* Build() { return new TPOFCoreCode; }

  // Empty: the form the stream registry builds before Read.
  TPOFCoreCode() = default;
  // Parses the named file (LoadPof).
  explicit TPOFCoreCode(const char* fileName);
  // Parses the image at the stream's position, filling `table` with its test vectors when
  // one is given.
  explicit TPOFCoreCode(std::istream& in, TVectorTable* table = nullptr);
  ~TPOFCoreCode() override;
  TPOFCoreCode(const TPOFCoreCode&) = delete;
  TPOFCoreCode& operator=(const TPOFCoreCode&) = delete;

  const char* StreamName() const override { return name; }
  // The unit collection as an object pointer, u32 data length, u16 addressing kind. Reading
  // sets the valid flag and refuses a template whose units do not agree with its length and
  // addressing kind (CheckTemplate).
  void* Read(ipstream& is) override;
  void Write(opstream& os) const override;
  // Releases the units, the data items and the texts.
  void Dispose() override;

  // Parses the POF image that begins at the stream's position; the result is in the fields,
  // 1 when valid. The attached vector table is emptied first and receives the vectors.
  // Anything that makes the image unusable (an unknown tag, data packets of both addressing
  // kinds, a packet that does not fit the file, a packet count beyond the file, texts or
  // vector records larger than the scratch area, a vector packet without vectors) clears the
  // valid flag and leaves the reason in `problem`.
  int ParsePof(std::istream& in);
  // Opens the file and parses it; a file that cannot be opened leaves the valid flag 0.
  int LoadPof(const char* fileName);

  // True when the units suit a template: every unit present and of a kept tag with at least
  // its head bytes, no unit but a data packet longer than 32767 bytes, the addressing kind
  // the data units give and the data length they sum to.
  bool CheckTemplate(std::string* why) const;
  // The number of units, 0 without a collection.
  int32_t UnitCount() const { return units ? units->count : 0; }

  uint32_t dataLength = 0;
  uint16_t addressing = kPofAddressNone;
  uint32_t security = 0;
  uint32_t valid = 0;
  TPOFCollection* units = nullptr;    // owned
  TPOFDataColl* dataItems = nullptr;  // owned; none in a template
  TMsgColl* texts = nullptr;          // owned; none in a template
  TVectorTable* vectors = nullptr;    // not owned; attached while a file is parsed
  std::string problem;                // why the last parse is not valid
};
