// POF files: the import of a POF image checked against the device's template, and the export
// that walks the template's packets filling their data from the buffer.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "services/shell.h"
#include "streams/le_bytes.h"

namespace {

// Bytes moved per read or write of buffer data.
constexpr int kChunk = 512;

void PutU16(std::ostream& out, uint16_t v) {
  uint8_t b[2];
  zx::le::Put16(b, v);
  out.write(reinterpret_cast<const char*>(b), sizeof b);
}

void PutU32(std::ostream& out, uint32_t v) {
  uint8_t b[4];
  zx::le::Put32(b, v);
  out.write(reinterpret_cast<const char*>(b), sizeof b);
}

void PutFill(std::ostream& out, uint64_t n, char byte) {
  char block[kChunk];
  std::memset(block, byte, sizeof block);
  while (n > 0 && out) {
    const auto k = static_cast<std::streamsize>(std::min<uint64_t>(n, sizeof block));
    out.write(block, k);
    n -= static_cast<uint64_t>(k);
  }
}

}  // namespace

int FileIO::ReadPof(std::istream& in) {
  if (kind_ != kFileIOPof || !data_ || !pofTemplate_) return 0;
  in.clear();
  const std::streamoff start = in.tellg();

  // The vectors go to a table of their own and replace the group's only when the file matches.
  TBuffer stagedData(0, 16);
  std::unique_ptr<TVectorTable> staged;
  if (vectors_) staged = std::make_unique<TVectorTable>(vectors_->recordSize, &stagedData);
  TPOFCoreCode parse;
  parse.vectors = staged.get();
  parse.ParsePof(in);
  const bool matched = parse.valid && parse.addressing == pofTemplate_->addressing &&
                       parse.dataLength == pofTemplate_->dataLength;
  if (!matched) {
    if (!parse.valid && !parse.problem.empty())
      PrintMsg(kMsgError, "Invalid POF file: %s", parse.problem.c_str());
    PrintMsg(kMsgError, "The file \" %s \" is not matched with current device !",
             options_->fileName);
    return 0;
  }

  // The data bytes, whole, before anything changes. The parse has checked that every block
  // lies inside the file.
  std::vector<uint8_t> bytes;
  bytes.reserve(parse.dataLength);
  for (int32_t i = 0; parse.dataItems && i < parse.dataItems->count; ++i) {
    const TPOFDataItem& item = *parse.dataItems->Item(i);
    const size_t at = bytes.size();
    bytes.resize(at + item.length);
    in.clear();
    in.seekg(start + static_cast<std::streamoff>(item.offset));
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(item.length));
    if (!in || in.gcount() != static_cast<std::streamsize>(item.length)) {
      PrintMsg(kMsgError, "Invalid POF file: data block %d is cut short", i);
      return 0;
    }
    for (size_t k = at; k < bytes.size(); ++k)
      bytes[k] &= item.mask;
  }
  if (!bytes.empty()) data_->Write(bytes.data(), 0, static_cast<int>(bytes.size()));

  for (int32_t i = 0; parse.texts && i < parse.texts->count; ++i)
    PrintMsg(kMsgInfo, "%s", parse.texts->Item(i));
  if (parse.security) {
    if (optionFlags_) *optionFlags_ |= LOGOPT_SECURE;
    PrintMsg(kMsgInfo, "Security ON");
  } else {
    if (optionFlags_) *optionFlags_ &= ~LOGOPT_SECURE;
    PrintMsg(kMsgInfo, "Security OFF");
  }
  if (staged) vectors_->Assign(*staged);
  return 1;
}

int FileIO::WritePof(std::ostream& out) {
  if (kind_ != kFileIOPof || !data_ || !pofTemplate_) return 0;
  const bool secure = optionFlags_ && (*optionFlags_ & LOGOPT_SECURE);
  const bool withVectors = vectors_ && vectors_->count > 0 && vectors_->data;
  const int32_t units = pofTemplate_->UnitCount();
  int32_t present = 0;
  int32_t lastPresent = -1;
  for (int32_t i = 0; i < units; ++i) {
    if (pofTemplate_->units->Item(i)) {
      ++present;
      lastPresent = i;
    }
  }
  const uint64_t recordBytes = withVectors ? static_cast<uint64_t>(vectors_->recordSize) + 1 : 0;
  const uint64_t vectorLength =
      withVectors ? static_cast<uint64_t>(vectors_->count) * recordBytes + 4 : 0;
  if (vectorLength > UINT32_MAX) {
    PrintMsg(kMsgError, "Too many test vectors for a POF file");
    return 0;
  }

  out.write("POF\0", 4);
  PutU32(out, 65536);
  PutU32(out, static_cast<uint32_t>(present + (secure ? 1 : 0) + (withVectors ? 1 : 0)));

  auto writeVectors = [&] {
    PutU16(out, kPofTagVectors);
    PutU32(out, static_cast<uint32_t>(vectorLength));
    PutU32(out, static_cast<uint32_t>(vectors_->count));
    std::vector<char> record(recordBytes);
    for (int i = 0; i < vectors_->count && out; ++i) {
      vectors_->Get(i, record.data());  // the record and a zero byte behind it
      out.write(record.data(), static_cast<std::streamsize>(recordBytes));
    }
  };
  bool securityWritten = false;
  auto writeSecurity = [&] {
    PutU16(out, kPofTagSecurity);
    PutU32(out, 2);
    PutU16(out, 1);
    securityWritten = true;
  };
  // Buffer bytes from p on; bytes past the buffer are written blank.
  uint64_t p = 0;
  auto writeData = [&](uint64_t n) {
    uint8_t chunk[kChunk];
    while (n > 0 && out) {
      const int k = static_cast<int>(std::min<uint64_t>(n, kChunk));
      const int got =
          p < static_cast<uint64_t>(INT_MAX) ? data_->Read(chunk, static_cast<int>(p), k) : 0;
      std::fill(chunk + std::max(got, 0), chunk + k, uint8_t{0xFF});
      out.write(reinterpret_cast<const char*>(chunk), k);
      p += static_cast<uint64_t>(k);
      n -= static_cast<uint64_t>(k);
    }
  };

  for (int32_t i = 0; i < units; ++i) {
    const TPOFUnit* unit = pofTemplate_->units->Item(i);
    if (!unit) continue;
    if (i == lastPresent && withVectors) writeVectors();
    const uint16_t tag = unit->Tag();
    if (secure && !securityWritten && tag == kPofTagTerminator) writeSecurity();
    out.write(reinterpret_cast<const char*>(unit->head), sizeof unit->head);
    // Exactly L bytes follow every head: the kept bytes (zeros for the terminator's check
    // value), the buffer's data for the data packets, zeros where the template kept less.
    const uint64_t length = unit->Length();
    const int headBytes = PofHeadBytes(tag);
    const bool dataPacket = headBytes > 0 && tag != kPofTagRowHead;
    uint64_t kept = std::min<uint64_t>(
        length, dataPacket ? static_cast<uint64_t>(headBytes) : unit->storedLength);
    if (tag == kPofTagTerminator) kept = 0;
    const uint64_t fromStore = std::min<uint64_t>(kept, unit->storedLength);
    out.write(reinterpret_cast<const char*>(unit->stored), static_cast<std::streamsize>(fromStore));
    PutFill(out, kept - fromStore, 0);
    if (dataPacket)
      writeData(length - kept);
    else
      PutFill(out, length - kept, 0);
    if (!out) return 0;
  }
  if (present == 0 && withVectors) writeVectors();
  if (secure && !securityWritten) writeSecurity();
  out.flush();
  return out ? 1 : 0;
}
