// The readers and writers of the record formats: Intel HEX, Motorola S and HP 64000 absolute
// (full addresses, placed relative to the from-file address), MOS Technology and Tektronix
// (16-bit addresses, placed at their own address) and straight ASCII hex (no addresses).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "buffers/buffer.h"
#include "formats/conversion_image.h"
#include "formats/file_io.h"
#include "formats/hex_text.h"
#include "formats/records.h"
#include "formats/text_reader.h"
#include "formats/text_writer.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace {

// The longest text a record reader takes for one record or line.
constexpr size_t kMaxRecordText = 1024;
// Records past the image's end that start more than this far past the base are refused.
constexpr uint64_t kMaxGap = 0xFFFFFF;

// Maps the parser's flag to one of two messages. Anything that is not a length error is reported
// as a checksum error, which also covers a character that is not a hexadecimal digit.
void ReportRecordError(bool lengthError) {
  PrintMsg(kMsgError, lengthError ? "Record length error !" : "Record checksum error !");
}

// Walks the data a writer writes: shows the writer's progress dialog, hands the lane data to
// `emit` (bytes, count, address of the first) in pieces of up to `piece` bytes counted from the
// start (also cut at each 64 KB address boundary when `split64K`), stops when `emit` answers
// false or a write failed, and closes the dialog.
template <typename Emit>
void WritePieces(const FileIO::LaneData& lanes, const zx::TextWriter& w, const char* title,
                 int step, size_t piece, bool split64K, Emit emit) {
  // The dialog opened here is closed at the single exit below, whether the data ran out, a write
  // failed or emit stopped the walk. emit must therefore not leave by throwing.
  ShowWorkDialog(title, 0);
  WorkDlgSetRange(zx::ProgressValue(lanes.size), 0, step);
  // One buffer serves every piece, so the bytes handed to emit hold only until it returns.
  std::vector<uint8_t> bytes(piece);
  // Empty lanes skip the loop, so emit is not called at all and the caller writes just its header
  // or end record.
  for (uint64_t done = 0; done < lanes.size && w.Ok();) {
    const uint64_t address = static_cast<uint64_t>(lanes.firstAddress) + done;
    uint64_t n = std::min<uint64_t>(piece, lanes.size - done);
    // The distance to the next 64 KB boundary caps the piece. From address 1FFF0h it is 20000h -
    // 1FFF0h = 10h bytes, and the next piece starts at 20000h and may be a full 64 KB.
    if (split64K) n = std::min(n, (address | 0xFFFF) + 1 - address);
    // The read position counts from firstRead and the address from firstAddress; done moves both
    // by the same amount.
    lanes.data->Read(bytes.data(), static_cast<int>(lanes.firstRead + done), static_cast<int>(n));
    done += n;
    // done already includes this piece, so the dialog shows it as finished even when emit asks to
    // stop.
    const bool more = emit(bytes.data(), static_cast<int>(n), address);
    WorkDlgSetPos(zx::ProgressValue(done));
    if (!more) break;
  }
  CloseWorkDialog();
}

}  // namespace

// Places the data records of the formats that carry full addresses into the conversion image,
// relative to the base address.
struct FileIO::Placer {
  zx::ConversionImage* image;
  uint64_t base;
  uint8_t blank;

  // 1 placed (or dropped below the base), 0 refused (reported).
  int Place(uint64_t address, const uint8_t* data, size_t n) const {
    // A record that ends at or before the base leaves nothing to store. That counts as success, so
    // records below the from-file address do not stop the load.
    if (address + n <= base) return 1;
    // A record that straddles the base loses its front part. With base 1000h, 16 bytes at FF8h
    // give skip = 8, and the last 8 bytes go to offset 0. The subtraction below relies on this:
    // address is never below base there.
    if (address < base) {
      const uint64_t skip = base - address;
      data += skip;
      n -= static_cast<size_t>(skip);
      address = base;
    }
    const uint64_t offset = address - base;
    // Both conditions are needed. A record that continues an image already longer than 16 MB has
    // an offset equal to its length and passes, while a lone record 2000000h past the base of an
    // empty image is refused instead of growing the file over the gap.
    if (offset > image->Length() && offset > kMaxGap) {
      PrintMsg(kMsgError, "Record address out of range (%llXh) !",
               static_cast<unsigned long long>(address));
      return 0;
    }
    if (!image->Put(offset, data, n, blank)) return 0;
    return 1;
  }
};

// The dialog is shown only once the image is open, so a caller that gets false returns at once.
// After true, the caller has to leave through FinishConversion, which closes the image and the
// dialog and deletes the temporary file.
bool FileIO::BeginConversion(zx::ConversionImage* image, const char* title, uint64_t length) {
  if (!data_ || !image->OpenUpdate(imagePath_)) {
    PrintMsg(kMsgError, "Can not open file : %s !", imagePath_.c_str());
    return false;
  }
  ShowWorkDialog(title, 0);
  WorkDlgSetRange(zx::ProgressValue(length), 0, 1);
  return true;
}

// Closes the image before reading it back, so that ReadBinary sees everything written. The image
// is loaded even when converted is false: data placed before a bad record still goes through
// ReadBinary, but the result is 0.
int FileIO::FinishConversion(bool converted, zx::ConversionImage* image) {
  const bool written = image->Close();
  CloseWorkDialog();
  if (!written) {
    PrintMsg(kMsgError, "Can not write file : %s !", imagePath_.c_str());
    std::remove(imagePath_.c_str());
    return 0;
  }
  int loaded = 0;
  {
    // The inner block ends the stream's life before the file is removed, since Windows does not
    // normally delete a file that is still open.
    std::ifstream in(imagePath_, std::ios::binary);
    if (in) loaded = ReadBinary(in, 1);
  }
  std::remove(imagePath_.c_str());
  return converted && loaded ? 1 : 0;
}

// ---- Intel HEX and Motorola S ---------------------------------------------------------------

int FileIO::ReadIntelHex(std::istream& in) {
  return ReadBaseRecords(in, kFormatIntelHex);
}

int FileIO::ReadMotorola(std::istream& in) {
  return ReadBaseRecords(in, kFormatMotorola);
}

// Shared reader for the two formats with full addresses. It finds the first record, then parses
// line by line, places data through Placer and finishes with FinishConversion. Any failure only
// clears ok and leaves the loop, so the clean-up is the same on every path after BeginConversion.
int FileIO::ReadBaseRecords(std::istream& in, int format) {
  zx::TextReader text(in);
  zx::ConversionImage image;
  // The base is the from-file address from the start, so a file without data records leaves
  // the buffer where it is.
  base_ = options_->fromFileAddress;
  // placer keeps its own copy of the base, so base_ has to be set before this line.
  const Placer placer{&image, base_, BlankByte()};
  std::string line;
  line.reserve(kMaxRecordText + 2);

  const bool intel = format == kFormatIntelHex;
  if (intel) {
    // Skips up to 1025 characters of leading text and stops in front of the first colon without
    // consuming it. If there is none in that range, the main loop goes on from there and treats
    // the text as lines.
    for (int i = 0; i < 1025 && text.Peek() >= 0 && text.Peek() != ':'; ++i)
      text.Get();
  } else {
    // The first record decides whether the file is read at all.
    SRecord first;
    for (;;) {
      // The line's start is remembered so that the main loop can read this record again after the
      // check; otherwise its data would be lost.
      const uint64_t at = text.Position();
      const int last = text.ReadLine(&line, kMaxRecordText);
      if (last == kTextEnd) {
        PrintMsg(kMsgError, "No Motorola S record found !");
        // The image is not open and no dialog is shown yet, so these early exits remove the file
        // themselves instead of calling FinishConversion.
        std::remove(imagePath_.c_str());
        return 0;
      }
      // Lines that do not start with S and a digit are passed over, here and in the main loop, so
      // text between records does no harm.
      if (line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9') {
        first.ParseStripped(line.c_str() + 1, line.size() - 1);
        if (!first.Valid()) {
          ReportRecordError(first.LengthError());
          std::remove(imagePath_.c_str());
          return 0;
        }
        text.Seek(at);
        break;
      }
    }
  }
  if (!BeginConversion(&image, intel ? "Convert Intel HEX file ..." : "Convert Motorola S file ...",
                       text.Length()))
    return 0;
  zx::ProgressPacer progress(text.Length());

  bool ok = true;
  IntelHexRecord hex;
  SRecord srec;
  uint64_t segmentBase = 0;
  uint64_t linearBase = 0;
  std::string_view view;
  for (;;) {
    if (text.ReadLine(&view, &line, kMaxRecordText) == kTextEnd) break;
    progress.Report(text.Position());
    bool end = false;
    if (intel) {
      hex.ParseStripped(view.data(), view.size());
      if (!hex.Valid()) {
        ReportRecordError(hex.LengthError());
        ok = false;
        break;
      }
      switch (hex.Type()) {
        case 0:
          // The sum is made in 64 bits, so adding the bases to the 16-bit address cannot wrap.
          if (!placer.Place(segmentBase + linearBase + hex.Address(), hex.Data(), hex.Length()))
            ok = false;
          break;
        case 1:
          end = true;
          break;
        case 2:
        case 4:
          // The base is built from exactly two data bytes. This break only leaves the switch; the
          // test at the end of the loop stops the reading because ok is false.
          if (hex.Length() != 2) {
            ReportRecordError(true);
            ok = false;
            break;
          }
          if (hex.Type() == 2) {
            // The two bytes are a big-endian paragraph number: 12h 34h gives 1234h << 4 = 12340h.
            segmentBase = static_cast<uint64_t>(hex.Data()[0] << 8 | hex.Data()[1]) << 4;
          } else {
            // The two bytes are the upper half of a 32-bit address: 00h 01h gives 10000h. It holds
            // for the data records that follow until another type 4 record replaces it.
            linearBase = static_cast<uint64_t>(hex.Data()[0] << 8 | hex.Data()[1]) << 16;
          }
          break;
        case IntelHexRecord::kNotRecord:
          // Text lines between records are shown to the user, blank ones are not. The copy is
          // needed because the upper-casing works in place and the view is read-only.
          if (!view.empty()) {
            std::string shown(view);
            ToUpperAscii(shown.data());
            PrintMsg(kMsgInfo, "%s", shown.c_str());
          }
          break;
        default:
          // Other record types are reported by number and skipped; loading goes on.
          PrintMsg(kMsgError, " record = %d", hex.Type());
          break;
      }
    } else if (view.size() >= 2 && view[0] == 'S' && view[1] >= '0' && view[1] <= '9') {
      srec.ParseStripped(view.data() + 1, view.size() - 1);
      // The check covers all S records, so a damaged header or count record stops the load too,
      // although its content is not used.
      if (!srec.Valid()) {
        ReportRecordError(srec.LengthError());
        ok = false;
        break;
      }
      const char type = srec.Type();
      // Only types 1 to 3 carry data to place. Types 7 to 9 end the file, and 0 and 4 to 6 fall
      // through both tests and are ignored.
      if (type >= '1' && type <= '3') {
        if (!placer.Place(srec.Address(), srec.Data(), srec.Length())) ok = false;
      } else if (type >= '7') {
        end = true;
      }
    }
    // A file that stops without an end record is accepted, because reaching the end of the text
    // leaves ok unchanged. Lines after an end record are not read.
    if (!ok || end || text.AtEnd()) break;
  }
  return FinishConversion(ok, &image);
}

int FileIO::WriteIntelHex(std::ostream& out) {
  LaneData lanes;
  // When ExtractLanes answers false, nothing is written to the stream and the result is 1, as
  // after a complete write.
  if (!ExtractLanes(&lanes)) return 1;
  zx::TextWriter w(out);
  // One piece per 64 KB of address, led by its extended linear address record.
  WritePieces(lanes, w, "Write buffer to a Intel HEX file...", 32, 0x10000, true,
              [&w](const uint8_t* bytes, int n, uint64_t address) {
                // Bits 31 to 16 of the address: 12345678h gives the bytes 12h 34h.
                const uint8_t upper[2] = {static_cast<uint8_t>(address >> 24),
                                          static_cast<uint8_t>(address >> 16)};
                w.Commit(IntelHexRecord::Build(w.Reserve(32), 2, 0, 4, upper));
                for (int i = 0; i < n; i += 32) {
                  const int k = std::min(32, n - i);
                  // The cut to 16 bits loses nothing, since the pieces are split at 64 KB
                  // boundaries and the upper half was just written. The longest text is 1 + 8 + 64
                  // + 2 + 2 = 77 characters, within the 80 reserved.
                  w.Commit(IntelHexRecord::Build(w.Reserve(80), static_cast<uint8_t>(k),
                                                 static_cast<uint16_t>(address + i), 0, bytes + i));
                }
                return true;
              });
  // The end record goes out without CR LF, so it is the last text of the file with no line end
  // after it.
  w.Put(":00000001FF", 11);
  return w.Flush() ? 1 : 0;
}

int FileIO::WriteMotorola(std::ostream& out) {
  LaneData lanes;
  if (!ExtractLanes(&lanes)) return 1;
  const uint64_t end = static_cast<uint64_t>(lanes.firstAddress) + lanes.size;
  // One type is used for the whole file, chosen from the address just past the data: an end of
  // 8000h gives S1, 20000h gives S2 and 1000000h gives S3.
  const char type = end > 0xFFFFFF ? '3' : end > 0xFFFF ? '2' : '1';
  zx::TextWriter w(out);
  WritePieces(lanes, w, "Write buffer to a Motorola_S file...", 32, 0x10000, false,
              [&w, type](const uint8_t* bytes, int n, uint64_t address) {
                for (int i = 0; i < n; i += 32) {
                  const int k = std::min(32, n - i);
                  // An S3 record with 32 data bytes fills the reservation exactly: S, type, 2
                  // count, 8 address, 64 data, 2 checksum and CR LF make 80 characters. Longer
                  // records need a larger Reserve.
                  w.Commit(SRecord::Build(w.Reserve(80), static_cast<uint8_t>(k),
                                          static_cast<uint32_t>(address + i), type, bytes + i));
                }
                return true;
              });
  if (w.Ok()) {
    // The end record must match the data type: S9 for S1, S8 for S2, S7 for S3. Each carries
    // address 0, and its checksum is the complement of the byte sum: 03h gives FCh, 04h FBh and
    // 05h FAh.
    const char* last = type == '1'   ? "S9030000FC\r\n"
                       : type == '2' ? "S804000000FB\r\n"
                                     : "S70500000000FA\r\n";
    w.Put(last, std::strlen(last));
  }
  return w.Flush() ? 1 : 0;
}

// ---- HP 64000 absolute ----------------------------------------------------------------------

int FileIO::ReadHp64000(std::istream& in) {
  zx::TextReader text(in);
  zx::ConversionImage image;
  if (!BeginConversion(&image, "Convert HP6400ABS file ...", text.Length())) return 0;
  zx::ProgressPacer progress(text.Length());
  // Set before placer is built, which copies it.
  base_ = options_->fromFileAddress;
  const Placer placer{&image, base_, BlankByte()};
  uint8_t head[28];
  if (text.ReadBytes(head, 28) < 28) {
    PrintMsg(kMsgError, "Unexpected end of file reached !");
    return FinishConversion(false, &image);
  }
  if (head[18] != 0 || head[19] != 7) {
    PrintMsg(kMsgError, "Unexpected code reached !");
    return FinishConversion(false, &image);
  }
  char title[19];
  // The 18 title bytes have no terminator in the file, hence the extra character in the array.
  std::memcpy(title, head, 18);
  title[18] = '\0';
  PrintMsg(kMsgInfo, "%s", KeepPrintable(title));
  PrintMsg(kMsgInfo, "Data bus width   : %d", head[20] << 8 | head[21]);
  PrintMsg(kMsgInfo, "Data width base  : %d", head[22] << 8 | head[23]);
  // The low 16 bits come first, each half big-endian: 56h 78h 12h 34h is 12345678h. The record
  // addresses below use the same order.
  const unsigned long transfer = static_cast<unsigned long>(head[24] << 8 | head[25]) |
                                 static_cast<unsigned long>(head[26] << 8 | head[27]) << 16;
  PrintMsg(kMsgInfo, "Transfer address : %lxh", transfer);

  bool ok = true;
  uint8_t record[2 + 257];
  for (;;) {
    progress.Report(text.Position());
    uint8_t word[2];
    // Running out of data at a record boundary is the normal end of the file; the format has no
    // end record here.
    if (text.ReadBytes(word, 2) < 2) break;
    const int n = word[0] << 8 | word[1];
    // The lower limit ensures that the six bytes of count and address are read, the upper one that
    // n + 1 bytes fit into record.
    if (n > 256 || n < 5) {
      PrintMsg(kMsgError, "Record length error !");
      ok = false;
      break;
    }
    // The length word is the data count plus 5, but six bytes of count and address precede the
    // data, so n + 1 bytes follow it. For 250 data bytes the word is 255 and 256 bytes are read.
    if (text.ReadBytes(record, static_cast<size_t>(n) + 1) < static_cast<size_t>(n) + 1) {
      PrintMsg(kMsgError, "Unexpected end of file reached !");
      ok = false;
      break;
    }
    const int count = record[0] << 8 | record[1];
    // Without this check a wrong count would place bytes left in the buffer by an earlier record.
    if (count > n - 5) {
      // The record does not hold the data it counts.
      PrintMsg(kMsgError, "Record length error !");
      ok = false;
      break;
    }
    const uint64_t address = static_cast<uint64_t>(record[2] << 8 | record[3]) |
                             static_cast<uint64_t>(record[4] << 8 | record[5]) << 16;
    if (!placer.Place(address, record + 6, static_cast<size_t>(count))) {
      ok = false;
      break;
    }
  }
  return FinishConversion(ok, &image);
}

int FileIO::WriteHp64000(std::ostream& out) {
  LaneData lanes;
  if (!ExtractLanes(&lanes)) return 1;
  zx::TextWriter w(out);
  const uint32_t transfer = lanes.firstAddress;
  // The list fills the first 24 bytes; the last four take the transfer address, low half first, as
  // ReadHp64000 expects it.
  uint8_t head[28] = {'P', 'r', 'o', 'g', 'r', 'a', 'm', 'm', 'e', 'r', ' ', '9',
                      '9', '~', '2', '0', '0', '0', 0,   7,   0,   8,   0,   8};
  head[24] = static_cast<uint8_t>(transfer >> 8);
  head[25] = static_cast<uint8_t>(transfer);
  head[26] = static_cast<uint8_t>(transfer >> 24);
  head[27] = static_cast<uint8_t>(transfer >> 16);
  w.Put(reinterpret_cast<const char*>(head), sizeof head);
  HpRecord record;
  // A piece is 256 full records, so cutting the data into pieces never makes a short record; only
  // the last one of the file can hold fewer than 250 bytes.
  WritePieces(
      lanes, w, "Write buffer to a HP6400ABS file...", HpRecord::kMaxData, HpRecord::kMaxData * 256,
      false, [&w, &record](const uint8_t* bytes, int n, uint64_t address) {
        for (int i = 0; i < n; i += HpRecord::kMaxData) {
          const int k = std::min(HpRecord::kMaxData, n - i);
          record.Format(static_cast<uint16_t>(k), static_cast<uint32_t>(address + i), bytes + i);
          w.Put(reinterpret_cast<const char*>(record.Bytes()), static_cast<size_t>(record.Size()));
        }
        return true;
      });
  return w.Flush() ? 1 : 0;
}

// ---- MOS Technology and Tektronix -----------------------------------------------------------

int FileIO::ReadMos(std::istream& in) {
  return ReadAddressedRecords(in, ';');
}

int FileIO::ReadTektronix(std::istream& in) {
  return ReadAddressedRecords(in, '/');
}

// Shared reader for the two formats whose records are told apart by their start character. Records
// are split at that character, not at line ends, so each pass takes the text up to the next start
// and then consumes it.
int FileIO::ReadAddressedRecords(std::istream& in, char start) {
  const bool mos = start == ';';
  zx::TextReader text(in);
  zx::ConversionImage image;
  if (!BeginConversion(
          &image, mos ? "Convert MOS Technology Hex file ..." : "Convert Tekronic Hex file ...",
          text.Length()))
    return 0;
  zx::ProgressPacer progress(text.Length());
  base_ = 0;
  const uint8_t blank = BlankByte();

  // Everything up to and including the first start character is passed over.
  bool found = false;
  bool empty = false;
  // The search is limited to 517 characters. A file that ends before that without a start
  // character counts as empty and not as an error; a longer one is refused.
  for (int i = 0; i < 517; ++i) {
    const int c = text.Get();
    if (c < 0) {
      empty = true;
      break;
    }
    if (c == start) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (!empty) PrintMsg(kMsgError, "Unexpected code reached !");
    return FinishConversion(empty, &image);
  }

  bool ok = true;
  bool sawEnd = false;
  MosRecord mosRecord;
  TekRecord tekRecord;
  std::string record;
  for (;;) {
    text.ReadUntil(start, kMaxRecordText, &record);
    if (record.empty()) {
      // A start character at the very end of the file has nothing behind it and ends the loop
      // without an error.
      if (text.AtEnd()) break;
      // An empty record: the rest of its line is the report.
      std::string rest;
      text.ReadUntil('\n', kMaxRecordText, &rest);
      while (!rest.empty() && rest.back() == '\r')
        rest.pop_back();
      PrintMsg(kMsgError, "%s", KeepPrintable(rest.c_str()));
      ok = false;
      break;
    }
    progress.Report(text.Position());
    // Parses the record and places its data; false for a bad record or a failed write.
    const auto place = [&](auto& r) {
      // The text still holds its line ends, so it needs Parse, which strips it in place, and not
      // ParseStripped.
      r.Parse(record.data());
      if (!r.Valid()) {
        ReportRecordError(r.LengthError());
        return false;
      }
      if (r.Length() == 0) {
        sawEnd = true;
        return true;
      }
      // The address has only 16 bits, so the gap check of Placer is not needed and the address
      // itself is the offset in the image.
      return image.Put(r.Address(), r.Data(), r.Length(), blank);
    };
    if (!(mos ? place(mosRecord) : place(tekRecord))) {
      ok = false;
      break;
    }
    const int c = text.Get();
    if (c < 0) break;
    // Any other character here means that ReadUntil gave up at its length limit before reaching
    // the next record.
    if (c != start) {
      PrintMsg(kMsgError, "Unexpected code reached !");
      ok = false;
      break;
    }
    if (sawEnd) {
      // A record after the end record.
      ok = false;
      break;
    }
  }
  return FinishConversion(ok, &image);
}

namespace {

// The MOS Technology and Tektronix writers: records of up to 32 bytes below 64 KB, then the end
// record (built from the number of data records written).
template <typename Build, typename End>
int WriteSixteenBit(const FileIO::LaneData& lanes, std::ostream& out, const char* title,
                    const char* limitText, Build build, End endRecord) {
  // Checked before the first write, so a refused save puts nothing into the stream.
  if (lanes.firstAddress >= 0x10000) {
    // The format cannot carry the address: refuse rather than write cut addresses.
    InfoBox("%s", limitText);
    return 0;
  }
  zx::TextWriter w(out);
  unsigned records = 0;
  WritePieces(lanes, w, title, 32, 32, false, [&](const uint8_t* bytes, int n, uint64_t address) {
    w.Commit(build(w.Reserve(80), static_cast<uint8_t>(n), static_cast<uint16_t>(address), bytes));
    ++records;
    if (address + static_cast<uint64_t>(n) < 0x10000) return true;
    InfoBox("%s", limitText);
    return false;
  });
  // Taken before the end record is added; the result needs both this state and a successful Flush.
  const bool ok = w.Ok();
  // The longer of the two end records, the MOS one, is a semicolon, 2 + 4 + 4 digits and CR LF: 13
  // characters.
  char line[16];
  w.Put(line, static_cast<size_t>(endRecord(line, records) - line));
  return w.Flush() && ok ? 1 : 0;
}

}  // namespace

int FileIO::WriteMos(std::ostream& out) {
  LaneData lanes;
  if (!ExtractLanes(&lanes)) return 1;
  // The end record: no data, the number of data records in the address field.
  return WriteSixteenBit(lanes, out, "Write buffer to a MOS Technology hex file...",
                         "MOS Technology hex file can be 64 KB maximum !", MosRecord::Build,
                         [](char* p, unsigned records) {
                           // The count fits the field: 64 KB in records of 32 bytes make at most
                           // 2048. After five data records the address field holds 0005.
                           return MosRecord::Build(p, 0, static_cast<uint16_t>(records), nullptr);
                         });
}

int FileIO::WriteTektronix(std::ostream& out) {
  LaneData lanes;
  if (!ExtractLanes(&lanes)) return 1;
  // The end record in the form other tools read: address 0000, count 00, checksum 00.
  return WriteSixteenBit(lanes, out, "Write buffer to a Tektronic hex file...",
                         "Tektronic hex file can be 64 KB maximum !", TekRecord::Build,
                         [](char* p, unsigned) { return TekRecord::Build(p, 0, 0, nullptr); });
}

// ---- Straight ASCII hex ---------------------------------------------------------------------

int FileIO::ReadAsciiHex(std::istream& in) {
  zx::TextReader text(in);
  zx::ConversionImage image;
  if (!BeginConversion(&image, "Convert ASCII HEX file ...", text.Length())) return 0;
  zx::ProgressPacer progress(text.Length());
  base_ = 0;
  const uint8_t blank = BlankByte();
  bool ok = true;
  uint64_t offset = 0;
  std::string digits;
  std::vector<uint8_t> bytes;
  for (bool last = false; !last;) {
    // One line, as long as it is, without blanks, line ends and other non-printing characters.
    digits.clear();
    for (;;) {
      const int c = text.Get();
      if (c < 0) {
        last = true;
        break;
      }
      if (c == '\n') break;
      // Blanks are dropped before pairing, so "0A 1B" and "0A1B" read the same.
      if (c > 0x20 && c < 0x80) digits.push_back(static_cast<char>(c));
    }
    // Saves a pass over an empty line when the file ends with a line feed.
    if (!last && text.AtEnd()) last = true;
    progress.Report(text.Position());
    // Each line has to hold whole bytes; a pair of digits cannot be split across two lines.
    if (digits.size() % 2) {
      PrintMsg(kMsgError, "Record length error !");
      ok = false;
      break;
    }
    bytes.resize(digits.size() / 2);
    bool bad = false;
    for (size_t i = 0; i < bytes.size() && !bad; ++i) {
      const int b = zx::HexPair(digits.data() + 2 * i);
      if (b < 0)
        bad = true;
      else
        bytes[i] = static_cast<uint8_t>(b);
    }
    if (bad) {
      PrintMsg(kMsgError, "Unexpected code reached !");
      ok = false;
      break;
    }
    if (!image.Put(offset, bytes.data(), bytes.size(), blank)) {
      ok = false;
      break;
    }
    offset += bytes.size();
  }
  return FinishConversion(ok, &image);
}

int FileIO::WriteAsciiHex(std::ostream& out) {
  LaneData lanes;
  if (!ExtractLanes(&lanes)) return 1;
  zx::TextWriter w(out);
  // The piece size is a multiple of 16, so only the last line of the file can be shorter.
  WritePieces(lanes, w, "Write buffer to a ASCII HEX file...", 16, 0x10000, false,
              [&w](const uint8_t* bytes, int n, uint64_t) {
                for (int i = 0; i < n; i += 16) {
                  const int k = std::min(16, n - i);
                  // A full line takes 32 digits, 15 blanks and CR LF, 49 characters, so the
                  // reservation is enough.
                  char* p = w.Reserve(16 * 3 + 2);
                  for (int j = 0; j < k; ++j) {
                    // The blank goes in front of every byte but the first, which leaves none at
                    // the line's end. The table holds two characters for each byte value, so 1Fh
                    // takes those at 62 and 63.
                    if (j) *p++ = ' ';
                    *p++ = zx::kHexPairsLower[2 * bytes[i + j]];
                    *p++ = zx::kHexPairsLower[2 * bytes[i + j] + 1];
                  }
                  *p++ = '\r';
                  *p++ = '\n';
                  w.Commit(p);
                }
                return true;
              });
  return w.Flush() ? 1 : 0;
}
