// JEDEC fuse files: STX, fields that begin with a letter and end with "*", ETX and the
// transmission checksum.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_field_map.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "formats/jedec_text.h"
#include "formats/text_reader.h"
#include "formats/text_writer.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

namespace {

constexpr int kStx = 0x02;
constexpr int kEtx = 0x03;
// The longest field text kept for the fields read as one value (C, F, G) and for the design
// field; the fuse and vector fields are read whole, however long.
constexpr size_t kFieldText = 1023;
// The largest int16_t value, the type a vector's length is cast to when the table is reset.
constexpr size_t kMaxVector = 32767;

// Blanks, tabs and line breaks fail this test, so the callers let fuse and vector digits wrap over
// several lines.
bool Printing(int c) {
  return c > 0x20 && c < 0x80;
}

// Reads the rest of a field up to its "*" (taken), handing each character to `take`; false
// when the stream ends first.
template <typename Take>
bool TakeField(zx::TextReader& text, Take take) {
  for (;;) {
    const int c = text.Get();
    if (c < 0) return false;
    if (c == '*') return true;
    take(c);
  }
}

// The field's text, at most kFieldText characters of it kept.
bool FieldText(zx::TextReader& text, std::string* out) {
  // Characters beyond the limit are still taken from the stream, so the next read starts at the
  // next field.
  out->clear();
  return TakeField(text, [out](int c) {
    if (out->size() < kFieldText) out->push_back(static_cast<char>(c));
  });
}

// The decimal number that starts a K, L or V field; the character after the digits is taken
// too unless it ends the field. Numbers too large for 32 bits stay at 0xFFFFFFFF.
uint32_t FieldNumber(zx::TextReader& text) {
  uint64_t n = 0;
  while (text.Peek() >= '0' && text.Peek() <= '9') {
    n = n * 10 + static_cast<uint64_t>(text.Get() - '0');
    // Capping after each digit keeps the next step within 64 bits: 4294967295 * 10 + 9 fits, while
    // an uncapped run of digits could wrap to a small, valid-looking number.
    if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
  }
  // The "*" has to stay in the stream: if it were taken here, the TakeField that follows would
  // swallow the next field too.
  if (text.Peek() >= 0 && text.Peek() != '*') text.Get();
  return static_cast<uint32_t>(n);
}

void PrintText(const std::string& text) {
  if (text.empty()) return;
  PrintMsgLines(KeepPrintable(SkipLeadingBlanks(text.c_str())));
}

void FillFuses(TBuffer* fuses, int value) {
  // The range names its last fuse, so an empty buffer would give it an end of -1.
  if (!fuses || fuses->Size() == 0) return;
  TBufRange all{0, fuses->Size() - 1, value};
  fuses->Fill(&all);
}

}  // namespace

// Truncating each line's sum is harmless to the writer, which keeps only the low 16 bits of the
// total.
uint16_t JedecTextSum(const char* text) {
  unsigned sum = 0;
  for (; *text; ++text)
    sum += static_cast<uint8_t>(*text);
  return static_cast<uint16_t>(sum);
}

// Returns 1 for a good file and 0 otherwise. The buffers are filled while the fields are read, so
// after a format or checksum error they hold whatever was read up to then, not their former
// contents.
int FileIO::ReadJedec(std::istream& in) {
  if (kind_ != kFileIOJedec || !data_ || !fuseMap_) return 0;
  zx::TextReader text(in);
  // Text before the STX and the design field go to the log.
  std::string lead;
  bool stx = false;
  for (int c; (c = text.Get()) >= 0;) {
    if (c == kStx) {
      stx = true;
      break;
    }
    if (lead.size() < 1024) lead.push_back(static_cast<char>(c));
  }
  PrintText(lead);
  if (!stx) {
    // Not a JEDEC file: the fuses are left as they are.
    PrintMsg(kMsgError, "Wrong file format or file is corrupt !");
    return 0;
  }
  // The table keeps its record size for now; the first V field may set another.
  if (vectors_) vectors_->Reset(vectors_->recordSize);
  FillFuses(data_, 0);
  FillFuses(eFuses_, blank_ ? 1 : 0);
  FillFuses(uFuses_, blank_ ? 1 : 0);
  uint32_t fileSum = 0;
  bool sawSum = false;
  bool sawFuses = false;
  std::string design;
  // The design field has no letter: it is whatever stands between the STX and the first "*". If
  // the stream ends inside it, the field loop is skipped and sawFuses stays false, which is
  // reported as a format error below.
  const bool ended = FieldText(text, &design);
  PrintText(design);
  ShowWorkDialog("Read a JEDEC file", 0);
  WorkDlgSetRange(zx::ProgressValue(text.Length()), zx::ProgressValue(text.Position()), 1);
  const bool formatError = ended && !ReadJedecFields(text, &fileSum, &sawSum, &sawFuses);

  WorkDlgSetPos(zx::ProgressValue(text.Position()));
  const uint32_t fuseCount = static_cast<uint32_t>(data_->Size());
  // The fields store fuses by their number in the file. The map step runs once, after the last
  // field and before the sums, and it runs after a format error as well.
  fuseMap_->LinearToMap();
  const uint32_t s1 = data_->BitSum(0);
  uint32_t s2 = s1;
  uint32_t eSize = 0;
  if (eMap_ && eFuses_) {
    eMap_->LinearToMap();
    // The E fuses follow the data fuses in the sum, so the remainder says where in a byte they
    // begin: 5892 data fuses give 4.
    s2 += eFuses_->BitSum(static_cast<int>(fuseCount % 8));
    eSize = static_cast<uint32_t>(eFuses_->Size());
  }
  uint32_t s3 = s2;
  if (uMap_ && uFuses_) {
    uMap_->LinearToMap();
    // eSize is still 0 when there are no E fuses, and the U fuses then follow the data fuses
    // directly.
    s3 += uFuses_->BitSum(static_cast<int>((eSize + fuseCount) % 8));
  }

  int result = 1;
  // At least one F, K or L field is required.
  if (formatError || !sawFuses) {
    PrintMsg(kMsgError, "Wrong file format or file is corrupt !");
    // A file without a C field passes unchecked. Otherwise its sum may include the U fuses (s3) or
    // leave them out (s2); WriteJedec writes the second form, so both must be accepted for its
    // files to load.
    result = 0;
  } else if (sawSum && fileSum != (s3 & 0xFFFF) && fileSum != (s2 & 0xFFFF)) {
    PrintMsg(kMsgError, "The JEDEC file check sum error !");
    PrintMsg(kMsgError, "File sum : %Xh", fileSum);
    PrintMsg(kMsgError, "Actual sum : %Xh", s3 & 0xFFFF);
    result = 0;
  }
  CloseWorkDialog();
  return result;
}

// The field loop after the design field; false on a format error.
int FileIO::ReadJedecFields(zx::TextReader& text, uint32_t* fileSum, bool* sawSum, bool* sawFuses) {
  const uint32_t fuseCount = static_cast<uint32_t>(data_->Size());
  // These positions live outside the loop, so a second E or U field goes on where the previous one
  // stopped.
  uint32_t eNext = 0;
  uint32_t uNext = 0;
  bool firstVector = true;
  std::string field;
  std::string vector;
  for (;;) {
    const int letter = text.Get();
    // The end of the stream between two fields counts as a normal end, like the ETX. The checksum
    // behind the ETX is not read.
    if (letter < 0 || letter == kEtx) return 1;
    if (letter == '\t' || letter == '\n' || letter == '\r' || letter == ' ') continue;
    if (letter == '*') continue;  // an empty field
    bool ended = true;
    switch (letter) {
      case 'C':
        // Conversion stops at the first character that is not a hexadecimal digit, and a field
        // without digits gives 0. With several C fields the last one counts.
        ended = FieldText(text, &field);
        *fileSum = static_cast<uint32_t>(std::strtoul(field.c_str(), nullptr, 16) & 0xFFFF);
        *sawSum = true;
        break;
      case 'E':
      case 'U': {
        TBuffer* fuses = letter == 'E' ? eFuses_ : uFuses_;
        uint32_t& next = letter == 'E' ? eNext : uNext;
        const uint32_t size = fuses ? static_cast<uint32_t>(fuses->Size()) : 0;
        // The low bit of the character is the fuse: '0' is 0x30 and '1' is 0x31. Characters beyond
        // the buffer's size are dropped.
        ended = TakeField(text, [&](int c) {
          if (Printing(c) && next < size)
            fuses->SetByte(static_cast<int>(next++), static_cast<uint8_t>(c & 1));
        });
        break;
      }
      case 'F':
        ended = FieldText(text, &field);
        // This overwrites the whole data buffer, so an F field only acts as a default for the K
        // and L fields that come after it.
        FillFuses(data_, static_cast<int>(std::strtoul(field.c_str(), nullptr, 10) & 1));
        *sawFuses = true;
        break;
      case 'G':
        ended = FieldText(text, &field);
        // Stripping works on the characters in place and cannot change the string's size, so the
        // tests below look at the first character only. An empty field has a NUL there and means
        // security off.
        StripNonPrintable(field.data());
        if (optionFlags_) {
          if (field.c_str()[0] == '1')
            *optionFlags_ |= LOGOPT_SECURE;
          else
            *optionFlags_ &= ~LOGOPT_SECURE;
        }
        PrintMsg(kMsgInfo, field.c_str()[0] == '1' ? "Security ON" : "Security OFF");
        break;
      case 'K':
      case 'L': {
        // A capped number is beyond any fuse count, so such a field is read to its end and stores
        // nothing.
        uint32_t fuse = FieldNumber(text);
        const bool hex = letter == 'K';
        ended = TakeField(text, [&](int c) {
          if (!Printing(c)) return;
          if (!hex) {
            if (fuse < fuseCount)
              data_->SetByte(static_cast<int>(fuse), static_cast<uint8_t>(c & 1));
            if (fuse < fuseCount) ++fuse;
            return;
          }
          if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
          // An 'A' gives 0x41 - 0x37 = 10 and is stored as the fuses 1, 0, 1, 0, highest bit
          // first. A digit that crosses the last fuse is cut there.
          const int nibble = (c > '9' ? c - 0x37 : c - 0x30) & 15;
          for (int b = 3; b >= 0 && fuse < fuseCount; --b)
            data_->SetByte(static_cast<int>(fuse++), static_cast<uint8_t>(nibble >> b & 1));
        });
        *sawFuses = true;
        break;
      }
      case 'V': {
        const uint32_t number = FieldNumber(text);
        vector.clear();
        bool tooLong = false;
        ended = TakeField(text, [&](int c) {
          if (!Printing(c)) return;
          if (vector.size() < kMaxVector)
            vector.push_back(static_cast<char>(c));
          else
            tooLong = true;
        });
        // Without a vector table the field is read and skipped, whatever its length.
        if (!vectors_) break;
        if (tooLong || vector.empty()) {
          PrintMsg(kMsgError, "Wrong vector length : V%u", number);
          return 0;
        }
        // The first vector sets the record size for the whole file; later ones are fitted to it.
        if (firstVector && static_cast<int>(vector.size()) != vectors_->recordSize)
          vectors_->Reset(static_cast<int16_t>(vector.size()));
        firstVector = false;
        // Vectors may not leave a gap: with three stored, V4 is accepted and V5 refused.
        if (number < 1 || number > static_cast<uint32_t>(vectors_->count) + 1) {
          PrintMsg(kMsgError, "Vector number out of range : V%u", number);
          return 0;
        }
        // A vector of another length is cut or filled with "N" (not tested).
        vector.resize(static_cast<size_t>(vectors_->recordSize), 'N');
        if (!vectors_->Insert(static_cast<int>(number) - 1, vector.c_str())) {
          PrintMsg(kMsgError, "Vector number out of range : V%u", number);
          return 0;
        }
        break;
      }
      default:
        // Fields this system does not read (N, Q, P, D, J, X ...).
        ended = TakeField(text, [](int) {});
        break;
    }
    WorkDlgSetPos(zx::ProgressValue(text.Position()));
    if (!ended) return 0;  // a field that the file ends in before its "*"
  }
}

// Writes the header, the data rows, the E and U fields, the fuse sum and the vectors, in that
// order. A failed stream is reported by the final Flush.
int FileIO::WriteJedec(std::ostream& out) {
  if (kind_ != kFileIOJedec || !data_ || !fuseMap_) return 0;
  zx::TextWriter w(out);
  unsigned sum = 0;
  // All text before the ETX must go through here, or the transmission checksum would not match the
  // bytes written.
  auto emit = [&](const std::string& line) {
    sum += JedecTextSum(line.c_str());
    w.Put(line.data(), line.size());
  };
  const uint32_t fuseCount = static_cast<uint32_t>(data_->Size());

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[64];
  // asctime_r ends its text with a line feed, so the substitute is a bare one.
  if (!asctime_r(&local, when)) std::strcpy(when, "\n");
  // The STX starts the design field and the "*" after the time ends it, so ReadJedec logs this
  // text.
  std::string line = "\x02 Generated by Zentrix-R7PL/USB on ";
  line += when;
  line += "*\r\nQF" + std::to_string(fuseCount) + "*\r\n";
  emit(line);

  // Fuses that the buffer does not deliver are written as '1': a row of four with only 1, 0, 1
  // read becomes "1011".
  auto fuseText = [](TBuffer* fuses, const TFuseRow& row, std::string* text) {
    std::vector<uint8_t> bytes(row.width);
    const int got = fuses->Read(bytes.data(), static_cast<int>(row.first), row.width);
    for (int i = 0; i < row.width; ++i)
      text->push_back(i < got ? static_cast<char>('0' + (bytes[static_cast<size_t>(i)] & 1)) : '1');
  };
  char number[32];
  for (const TFuseRow& row : fuseMap_->RowLayout()) {
    // A row of width 0 ends the layout.
    if (row.width == 0) break;
    std::snprintf(number, sizeof number, "L%06u ", row.first);
    line = number;
    fuseText(data_, row, &line);
    line += "*\r\n";
    emit(line);
  }
  const struct {
    zx::FuseFieldMap* map;
    TBuffer* fuses;
    char letter;
  } fields[] = {{eMap_, eFuses_, 'E'}, {uMap_, uFuses_, 'U'}};
  for (const auto& f : fields) {
    if (!f.map || !f.fuses) continue;
    // These fields carry no fuse number: all rows are joined into one field, which the reader
    // stores from position 0 on.
    line.assign(1, f.letter);
    for (const TFuseRow& row : f.map->RowLayout()) {
      if (row.width == 0) break;
      fuseText(f.fuses, row, &line);
    }
    line += "*\r\n";
    emit(line);
  }
  uint32_t s2 = data_->BitSum(0);
  if (eMap_ && eFuses_) s2 += eFuses_->BitSum(static_cast<int>(fuseCount % 8));
  std::snprintf(number, sizeof number, "C%04x*\r\n", s2 & 0xFFFF);
  emit(number);
  if (vectors_ && vectors_->count > 0) {
    emit("QP" + std::to_string(vectors_->recordSize) + "*\r\nQV" + std::to_string(vectors_->count) +
         "*\r\n");
    // The extra byte is for the terminating zero that the append below relies on.
    std::vector<char> record(static_cast<size_t>(vectors_->recordSize) + 1);
    for (int i = 0; i < vectors_->count; ++i) {
      vectors_->Get(i, record.data());
      // Numbers start at 1, as the reader demands.
      std::snprintf(number, sizeof number, "V%05d ", i + 1);
      line = number;
      line += record.data();
      line += "*\r\n";
      emit(line);
    }
  }
  // The ETX counts in the sum but the four digits do not: a sum of 12FF is written as 1302. Five
  // characters go out, without the terminating zero.
  std::snprintf(number, sizeof number, "\x03%04x", (sum + kEtx) & 0xFFFF);
  w.Put(number, 5);
  return w.Flush() ? 1 : 0;
}
