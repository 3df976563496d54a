/*
 * Loads data files into buffers and saves buffers to files in binary, text record, JEDEC and POF
 * form. A load first makes a temporary copy of the chosen file; ReadLoadCopy works on that copy
 * and then removes it. For memory data, LoadStream clears the buffer if asked, dumps it into a
 * conversion image unless the format is binary, and calls the reader found in kFormatIO. A save
 * goes to a ReplacementFile, which is committed only after writing and closing succeeded. The lane
 * modes in options_ select which bytes on the file and buffer sides take part.
 */
#include "formats/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/fuse_field_map.h"
#include "formats/conversion_image.h"
#include "formats/load_copy.h"
#include "formats/records.h"
#include "platform/data_folder_lock.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
#include "services/shell.h"
#include "streams/file_helpers.h"

// The folder of the last data file, with its final '/'. It is empty until a file is chosen, and
// InitialFolder then uses the data folder.
char gLastDataDir[260] = "";

void ResetFormats() {
  gLastDataDir[0] = '\0';
  zx::InstallFileDialogs(nullptr);
}

namespace {

constexpr const char kMemoryFilter[] =
    "All Files (*.*)|*.*|HEX Files (*.hex)|*.hex|Motorola S (*.s)|*.s|Binary (*.bin)|*.bin|ROM "
    "(*.rom)|*.rom|Object (*.obj)|*.obj|";
// Only opening demands that the file exists; a save may name a new one.
constexpr uint32_t kOpenFlags = kDlgFileMustExist | kDlgPathMustExist | kDlgHideReadOnly;
constexpr uint32_t kSaveFlags = kDlgPathMustExist | kDlgHideReadOnly;

// The most a load may grow the buffer to.
constexpr uint64_t kBufferLimit = 0x40000000;
// Bytes moved per round by the binary reader and writer when lanes are sorted.
constexpr int kRound = 16384;
// Bytes moved by one read or write of a file when no lanes are sorted: they go between the file
// and the buffer's own memory, and large pieces are much cheaper for the page cache.
constexpr int kIoChunk = 1 << 20;

// The folder part of a path, ending with '/' (empty when the path has none).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder of 260 characters or more does not fit with its terminating zero, and the previous one
// is then kept. A path without a folder empties the setting.
void RememberDataFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.size() < sizeof gLastDataDir)
    std::memcpy(gLastDataDir, folder.c_str(), folder.size() + 1);
}

// Why a save's file could not be written or put in place.
const char* ErrorText(const zx::ReplacementFile& file) {
  return file.ErrorNumber() != 0 ? std::strerror(file.ErrorNumber()) : "write error";
}

// The remembered folder may have been deleted since, so it is checked at each use. The error code
// overload keeps a failed check from throwing.
std::string InitialFolder() {
  std::error_code ec;
  if (gLastDataDir[0] && std::filesystem::is_directory(gLastDataDir, ec)) return gLastDataDir;
  return zx::DataFolder();
}

// The element counts of a lane copy: elements whose file byte lies inside `available` bytes
// and whose buffer byte lies inside `limit` bytes.
uint64_t LaneElements(uint64_t bytes, int stride, int offset) {
  // Counts the positions offset, offset + stride and so on below bytes. With 10 bytes, stride 4
  // and offset 1 these are 1, 5 and 9: (10 - 1 - 1) / 4 + 1 = 3. The comparison comes first
  // because the unsigned subtraction would wrap when the lane starts past the end.
  return bytes > static_cast<uint64_t>(offset) ? (bytes - offset - 1) / stride + 1 : 0;
}

// Moves the bytes of a lane of a round to its front; the count kept. Rounds start at a
// multiple of every stride from the buffer address, so the lane's phase is the same in each.
int KeepLane(uint8_t* chunk, int k, int stride, int offset) {
  // Packing in place works because m never passes i. With k = 6, stride 2 and offset 1, bytes 1, 3
  // and 5 move to 0, 1 and 2, and 3 is returned.
  if (stride == 1) return k;
  int m = 0;
  for (int i = offset; i < k; i += stride)
    chunk[m++] = chunk[i];
  return m;
}

}  // namespace

// The row is the kind of data, indexed by kind_, and the column is 0 for opening and 1 for saving.
// A new kind needs its row at the matching index.
const TFileDialogParams kFileDialogParams[3][2] = {
    {{nullptr, nullptr, kOpenFlags, kMemoryFilter}, {nullptr, nullptr, kSaveFlags, kMemoryFilter}},
    {{"JED", nullptr, kOpenFlags, "JEDEC Files (*.jed)|*.jed|"},
     {"JED", nullptr, kSaveFlags, "JEDEC Files (*.jed)|*.jed|"}},
    {{"POF", nullptr, kOpenFlags, "POF Files (*.pof)|*.pof|"},
     {"POF", nullptr, kSaveFlags, "POF Files (*.pof)|*.pof|"}},
};

// Guesses the format from the first record alone, or from the header if the first byte is no
// record mark. A file that cannot be opened, or whose record does not parse as valid, counts as
// binary.
TFileFormat DetectFileFormat(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kFormatBinary;
  const int first = in.get();
  if (first == '/' || first == ':' || first == ';' || first == 'S') {
    std::string text;
    // Collects the text after the mark up to the next same mark or the end of the file, at most
    // 515 characters. Line ends are not looked for, so they are part of the text handed to the
    // parser.
    for (int i = 0; i < 515; ++i) {
      const int c = in.get();
      if (c == std::char_traits<char>::eof() || c == first) break;
      text.push_back(static_cast<char>(c));
    }
    switch (first) {
      case '/': {
        TekRecord r;
        r.Parse(text.data());
        return r.Valid() ? kFormatTektronix : kFormatBinary;
      }
      case ':': {
        IntelHexRecord r;
        // This parser is given the ':' as part of the record, while the other three get the text
        // after their mark.
        text.insert(text.begin(), ':');
        r.Parse(text.data());
        return r.Valid() && r.Type() != IntelHexRecord::kNotRecord ? kFormatIntelHex
                                                                   : kFormatBinary;
      }
      case ';': {
        MosRecord r;
        r.Parse(text.data());
        return r.Valid() ? kFormatMos : kFormatBinary;
      }
      default: {
        SRecord r;
        r.Parse(text.data());
        return r.Valid() ? kFormatMotorola : kFormatBinary;
      }
    }
  }
  // Reached only when the first byte is none of the four marks. Reading from an empty file has set
  // the stream's error bits, which must be cleared before it can be used again.
  in.clear();
  in.seekg(0);
  uint8_t head[30];
  in.read(reinterpret_cast<char*>(head), 28);
  if (in.gcount() != 28 || head[18] != 0 || head[19] != 7) return kFormatBinary;
  in.read(reinterpret_cast<char*>(head + 28), 2);
  if (in.gcount() != 2) return kFormatBinary;
  // The two bytes are taken high byte first: 00 80 is 128 and passes, 01 00 is 256 and does not.
  return (head[28] << 8 | head[29]) < 256 ? kFormatHp64000 : kFormatBinary;
}

void zx::ProgressPacer::Advance(uint64_t position) {
  WorkDlgSetPos(ProgressValue(position));
  next_ = position + step_;
}

// ---- Construction ---------------------------------------------------------------------------

FileIO::FileIO(TFileOptions* options, TBuffer* data, int blankFlag, int16_t dataWidth)
    : kind_(kFileIOMemory),
      blank_(blankFlag),
      dataWidth_(dataWidth),
      data_(data),
      options_(options) {
  // A program working on a data folder another program holds names its own temporary files.
  const std::string folder = zx::DataFolder();
  // Both temporary files lie in the data folder. The image takes the dumped buffer and the load
  // copy stands in for the user's file during a load.
  imagePath_ = folder + zx::DataFolderTempName("ZxFileIO.tmp");
  loadCopyPath_ = folder + zx::DataFolderTempName(zx::kLoadCopyName);
}

// The buffer is the linear fuse array of the fuse map, or null without a map. The delegated
// constructor sets the memory kind, so the kind has to be changed here in the body; the E field
// and user code maps may be null too.
FileIO::FileIO(TFileOptions* options, TVectorTable* vectors, zx::FuseFieldMap* fuseMap,
               zx::FuseFieldMap* eFieldMap, zx::FuseFieldMap* userCodeMap, uint32_t* optionFlags,
               int blankFlag)
    : FileIO(options, fuseMap ? fuseMap->LinearFuses() : nullptr, blankFlag, 8) {
  kind_ = kFileIOJedec;
  vectors_ = vectors;
  fuseMap_ = fuseMap;
  eMap_ = eFieldMap;
  uMap_ = userCodeMap;
  eFuses_ = eFieldMap ? eFieldMap->LinearFuses() : nullptr;
  uFuses_ = userCodeMap ? userCodeMap->LinearFuses() : nullptr;
  optionFlags_ = optionFlags;
}

// Delegates with a blank flag of 1 and a width of 8, then replaces the memory kind set there.
FileIO::FileIO(TFileOptions* options, TBuffer* data, TVectorTable* vectors,
               TPOFCoreCode* pofTemplate, uint32_t* optionFlags)
    : FileIO(options, data, 1, 8) {
  kind_ = kFileIOPof;
  vectors_ = vectors;
  pofTemplate_ = pofTemplate;
  optionFlags_ = optionFlags;
}

FileIO::~FileIO() {
  // A load copy is never left behind, whichever way the load ended.
  loadCopy_.ReleaseRemoving();
}

// ---- Load -----------------------------------------------------------------------------------

int FileIO::CopyToLoadCopy(const char* path, int level) {
  return zx::MakeLoadCopy(path, loadCopyPath_, level, &loadCopy_) ? 1 : 0;
}

// Asks for a file, copies it and loads the copy with the option dialog enabled. The name goes into
// the options before copying because the copy and the later messages take it from there. The
// folder is remembered only once the copy has succeeded.
int FileIO::Read(int /*type*/) {
  std::string path;
  if (!zx::GetFileDialogs().ChooseOpenFile(kFileDialogParams[kind_][0], InitialFolder(), &path))
    return 0;
  SetOptionsFileName(options_, path.c_str());
  if (!CopyToLoadCopy(options_->fileName, kMsgError)) return 0;
  RememberDataFolder(path);
  return ReadLoadCopy(1);
}

// Loads from the copy made before and removes it on each way out. JEDEC and POF data have no
// option dialog, so the flag matters for memory data only.
int FileIO::ReadLoadCopy(int dialog) {
  std::ifstream in(loadCopyPath_, std::ios::binary);
  if (!in) {
    loadCopy_.ReleaseRemoving();
    PrintMsg(kMsgError, "Can not open file : %s !", options_->fileName);
    return 0;
  }
  int ok = 0;
  if (kind_ == kFileIOJedec || kind_ == kFileIOPof) {
    PrintMsg(kMsgResult, "Reading file : %s ...", options_->fileName);
    ok = kind_ == kFileIOJedec ? ReadJedec(in) : ReadPof(in);
  } else {
    if (dialog) {
      // Detection opens the copy itself. The stream is opened anew after the dialog, so the reader
      // starts at the first byte.
      in.close();
      options_->format = DetectFileFormat(loadCopyPath_.c_str());
      // The dialog edits a copy. After a Cancel the other options keep their values, but the
      // detected format has already been stored. A Cancel returns 0 without an error message.
      TFileOptions edited = *options_;
      if (!zx::GetFileDialogs().EditLoadOptions(&edited)) {
        loadCopy_.ReleaseRemoving();
        return 0;
      }
      *options_ = edited;
      in.open(loadCopyPath_, std::ios::binary);
    }
    ok = LoadStream(in);
  }
  // The stream is closed before the file under it is removed.
  in.close();
  loadCopy_.ReleaseRemoving();
  if (ok) {
    PrintMsg(kMsgResult, "Read file complete !");
    return 1;
  }
  ErrorBox("File read incomplete !");
  PrintMsg(kMsgSevere, "File read incomplete !");
  return 0;
}

int FileIO::LoadStream(std::istream& in) {
  if (!data_ || kind_ != kFileIOMemory || options_->format >= kFileFormatCount) return 0;
  // Clearing comes before the dump, so that the image of a text format starts from the cleared
  // contents and not from the old ones.
  if (options_->clearMode != kClearDisable) ClearBuffer(options_->clearMode);
  if (options_->format != kFormatBinary && !DumpBufferLanes()) {
    PrintMsg(kMsgError, "Can not open file : %s !", imagePath_.c_str());
    return 0;
  }
  PrintMsg(kMsgResult, "Reading file : %s ...", options_->fileName);
  return RunReader(in);
}

namespace {

// The reader and the writer of each format.
struct FormatIO {
  // The table is indexed by options_->format, so its rows must stand in the order of the format
  // numbers. The binary row passes 1 and thereby announces its byte count.
  int (*read)(FileIO&, std::istream&);
  int (*write)(FileIO&, std::ostream&);
};
constexpr FormatIO kFormatIO[kFileFormatCount] = {
    {[](FileIO& f, std::istream& in) { return f.ReadBinary(in, 1); },
     [](FileIO& f, std::ostream& out) { return f.WriteBinary(out, 1); }},
    {[](FileIO& f, std::istream& in) { return f.ReadHp64000(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteHp64000(out); }},
    {[](FileIO& f, std::istream& in) { return f.ReadIntelHex(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteIntelHex(out); }},
    {[](FileIO& f, std::istream& in) { return f.ReadMos(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteMos(out); }},
    {[](FileIO& f, std::istream& in) { return f.ReadMotorola(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteMotorola(out); }},
    {[](FileIO& f, std::istream& in) { return f.ReadTektronix(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteTektronix(out); }},
    {[](FileIO& f, std::istream& in) { return f.ReadAsciiHex(in); },
     [](FileIO& f, std::ostream& out) { return f.WriteAsciiHex(out); }},
};

}  // namespace

int FileIO::RunReader(std::istream& in) {
  return options_->format < kFileFormatCount ? kFormatIO[options_->format].read(*this, in) : 0;
}

// Copies lane elements from the stream into the buffer, starting at the from-file address on one
// side and the buffer address on the other. The stream's present position counts as the start of
// the file. The range loaded is left in loadedStart_ and loadedEnd_.
int FileIO::ReadBinary(std::istream& in, int announce) {
  // Emptied before any return, so a refused load does not leave the range of an earlier one.
  loadedStart_ = loadedEnd_ = 0;
  if (!data_) return 0;
  const uint32_t from = options_->fromFileAddress;
  if (from < base_) {
    ErrorBox(
        "The from file address must be larger than (%lx), or the data can not be loaded into "
        "buffer !",
        static_cast<unsigned long>(base_));
    return 0;
  }
  // The file's first byte stands for address base_. With a base of 0xC00, a from address of 0x1000
  // skips 0x400 bytes.
  const uint64_t offset = from - base_;
  in.clear();
  const std::streampos here = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  uint64_t available = here >= 0 && end > here ? static_cast<uint64_t>(end - here) : 0;
  // An empty file with offset 0 gets past this test and loads nothing; any other offset must leave
  // at least one byte to read.
  if (offset > available || (offset == available && offset > 0)) {
    ErrorBox("The file address must be less the file size (%ld(D),%lx(H)) !",
             static_cast<long>(available), static_cast<unsigned long>(available));
    in.clear();
    in.seekg(here);
    return 0;
  }
  available -= offset;
  in.clear();
  in.seekg(here + static_cast<std::streamoff>(offset));

  const int fs = LaneStride(options_->fileLaneMode);
  const int fo = LaneOffset(options_->fileLaneMode);
  const int bs = LaneStride(options_->bufferLaneMode);
  const int bo = LaneOffset(options_->bufferLaneMode);
  // The load size is cut so that the buffer ends at 0x40000000 at most. An address at or above
  // that gives a limit of 0 and so no elements.
  const uint64_t address = options_->bufferAddress;
  const uint64_t limit =
      address < kBufferLimit ? std::min<uint64_t>(options_->size, kBufferLimit - address) : 0;
  // The side that runs out first decides. With 10 file bytes at stride 2 and offset 0 there are 5
  // elements, but a limit of 6 buffer bytes at stride 2 and offset 1 allows 3. The span is then 2
  // * 2 + 1 + 1 = 6 bytes.
  const uint64_t elements = std::min(LaneElements(available, fs, fo), LaneElements(limit, bs, bo));
  // The buffer bytes from the buffer address up to the last element's byte.
  const uint64_t span = elements ? (elements - 1) * bs + bo + 1 : 0;
  if (address + span > static_cast<uint64_t>(data_->Size()))
    data_->Resize(static_cast<int>(address + span));

  uint64_t done = 0;
  if (elements > 0) {
    ShowWorkDialog("Read a binary file to buffer", 0);
    WorkDlgSetRange(zx::ProgressValue(span), 0, kRound / fs);
    if (fs == 1 && bs == 1) {
      // Straight into the buffer.
      while (done < elements) {
        int count = 0;
        // The span may be shorter than asked for, so count and not the request decides how much is
        // read in this round.
        uint8_t* into = data_->WritableSpan(
            static_cast<int>(address + done),
            static_cast<int>(std::min<uint64_t>(kIoChunk, elements - done)), &count);
        if (count == 0) break;
        in.read(reinterpret_cast<char*>(into), count);
        const auto got = static_cast<uint64_t>(in.gcount());
        done += got;
        WorkDlgSetPos(zx::ProgressValue(done));
        // A short read ends the load; done already includes the bytes that did arrive.
        if (got < static_cast<uint64_t>(count)) break;
      }
    } else {
      // Dividing by the larger stride makes the elements of a round fit both work areas. File
      // stride 1 and buffer stride 4 give 4096 elements: 4096 file bytes and 16384 buffer bytes.
      const uint64_t batch = static_cast<uint64_t>(kRound / std::max(fs, bs));
      std::vector<uint8_t> file(kRound);
      std::vector<uint8_t> work(kRound);
      while (done < elements) {
        const uint64_t n = std::min(batch, elements - done);
        // The file bytes of these elements (the last one may end before the stride).
        const uint64_t fileBytes = std::min<uint64_t>(n * fs, available - done * fs);
        in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(fileBytes));
        const uint64_t got = static_cast<uint64_t>(in.gcount());
        // After a short read only those elements count whose own byte arrived.
        const uint64_t m = std::min(n, LaneElements(got, fs, fo));
        if (m == 0) break;
        const int at = static_cast<int>(address + done * bs);
        const int spanBytes = static_cast<int>((m - 1) * bs + bo + 1);
        // The present bytes are read first and written back with the lane replaced, which keeps
        // the bytes of the other lanes. The span stops at the last element's byte, so nothing
        // after it is touched.
        data_->Read(work.data(), at, spanBytes);
        for (uint64_t k = 0; k < m; ++k)
          work[k * bs + bo] = file[k * fs + fo];
        data_->Write(work.data(), at, spanBytes);
        done += m;
        WorkDlgSetPos(zx::ProgressValue(done * bs));
        if (m < n) break;
      }
    }
    CloseWorkDialog();
  }
  // The range starts at the buffer address itself and ends just after the last element's byte.
  // Address 0x100 with 4 elements at stride 2 and offset 0 gives 0x100 to 0x107.
  if (done > 0) {
    loadedStart_ = address;
    loadedEnd_ = address + (done - 1) * bs + bo + 1;
  }
  // The format is tested as well, so a call made while a text format is selected stays quiet. The
  // number shown counts elements stored, not file bytes passed over.
  if (options_->format == kFormatBinary && announce) {
    InfoBox("Read completed,%ld (%lx) bytes read !", static_cast<long>(done),
            static_cast<unsigned long>(done));
  }
  return 1;
}

// Fills the buffer word by word from address 0, whatever the buffer address of the load is. Modes
// outside kClearBlank to kClearOnes do nothing.
void FileIO::ClearBuffer(int mode) {
  if (!data_ || mode < kClearBlank || mode > kClearOnes) return;
  // A width of zero or less counts as 8 bits, and one above 256 is cut to 256.
  const int width = dataWidth_ > 0 ? std::min<int>(dataWidth_, 256) : 8;
  const int wordBytes = (width + 7) / 8;
  uint8_t fill = 0xFF;
  // Ones are the default. Zeros are used when asked for, or for a blank fill when the blank flag
  // is 0.
  if (mode == kClearZeros || (mode == kClearBlank && !blank_)) fill = 0x00;
  std::vector<uint8_t> word(static_cast<size_t>(wordBytes), fill);
  // Bits above the word's width stay 0: a 12-bit word filled with ones is FF 0F.
  if (width % 8) word.back() &= static_cast<uint8_t>((1u << (width % 8)) - 1);
  // A pattern long enough for one round at any phase of the word.
  std::vector<uint8_t> pattern(static_cast<size_t>(kRound + wordBytes));
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = word[i % wordBytes];
  // Addresses 0 to the load size - 1, cut at the buffer's end.
  const int size = static_cast<int>(std::min<uint64_t>(options_->size, data_->Size()));
  for (int a = 0; a < size;) {
    const int n = std::min(kRound, size - a);
    // A round need not start on a word boundary. With 3-byte words the second round starts at
    // address 16384, which is byte 1 of a word, so it takes the pattern from index 1. The extra
    // wordBytes keep such a start inside the pattern.
    data_->Write(pattern.data() + a % wordBytes, a, n);
    a += n;
  }
  data_->modified = 1;
}

// Writes the buffer's selected lane into the image in the layout of the file, so bytes that no
// record replaces keep their present value when the image is loaded back. A missing buffer or a
// failed write gives 0.
int FileIO::DumpBufferLanes() {
  if (!data_) return 0;
  zx::ConversionImage image;
  if (!image.Create(imagePath_)) return 0;
  const int fs = LaneStride(options_->fileLaneMode);
  const int bs = LaneStride(options_->bufferLaneMode);
  const int bo = LaneOffset(options_->bufferLaneMode);
  const uint16_t format = options_->format;
  const bool baseFormat =
      format == kFormatHp64000 || format == kFormatIntelHex || format == kFormatMotorola;
  // For these three formats the image starts at 0; for the others the data begins at the from-file
  // address.
  uint64_t at = baseFormat ? 0 : options_->fromFileAddress;
  const uint64_t size = static_cast<uint64_t>(data_->Size());
  const uint64_t from = options_->bufferAddress;
  if (from < size) {
    const uint64_t elements = LaneElements(size - from, bs, bo);
    if (fs == 1 && bs == 1) {
      // Straight from the buffer.
      for (uint64_t done = 0; done < elements;) {
        int count = 0;
        const uint8_t* span =
            data_->Span(static_cast<int>(from + done),
                        static_cast<int>(std::min<uint64_t>(kIoChunk, elements - done)), &count);
        // The span may be shorter than asked for, and one of zero bytes ends the dump.
        if (count == 0) break;
        image.Write(at, span, static_cast<size_t>(count));
        at += static_cast<uint64_t>(count);
        done += static_cast<uint64_t>(count);
      }
    } else {
      const uint64_t batch = static_cast<uint64_t>(kRound / std::max(fs, bs));
      std::vector<uint8_t> work(kRound);
      std::vector<uint8_t> out(kRound);
      for (uint64_t done = 0; done < elements;) {
        const uint64_t n = std::min(batch, elements - done);
        const int first = static_cast<int>(from + done * bs);
        data_->Read(work.data(), first, static_cast<int>((n - 1) * bs + bo + 1));
        // Each element is repeated over its whole file stride, so it is found at any file lane
        // offset. With stride 2 a byte 5A becomes 5A 5A.
        for (uint64_t k = 0; k < n; ++k)
          std::memset(out.data() + k * fs, work[k * bs + bo], static_cast<size_t>(fs));
        image.Write(at, out.data(), static_cast<size_t>(n * fs));
        at += n * fs;
        done += n;
      }
    }
  }
  // The results of the single writes are not tested because Close also reports earlier failures.
  return image.Close() ? 1 : 0;
}

// ---- Save -----------------------------------------------------------------------------------

int FileIO::Write() {
  std::string path;
  if (!zx::GetFileDialogs().ChooseSaveFile(kFileDialogParams[kind_][1], InitialFolder(), &path))
    return 0;
  // The name and folder are stored before the overwrite question, so they stay changed even when
  // the save is then called off.
  SetOptionsFileName(options_, path.c_str());
  RememberDataFolder(path);
  if (CanOpenFile(path.c_str()) &&
      MsgBoxFmt(kBoxOkCancel | kIconQuestion, "File already exists, overwrite OK ?") != kIdOk)
    return 0;
  if (kind_ == kFileIOMemory) {
    // Edited as a copy, so a Cancel keeps the old options and returns before any output file is
    // opened.
    TFileOptions edited = *options_;
    if (!zx::GetFileDialogs().EditSaveOptions(&edited)) return 0;
    *options_ = edited;
  }
  zx::ReplacementFile save(path);
  if (!save.Opened()) {
    PrintMsg(kMsgError, "Can not open file : %s !", path.c_str());
    return 0;
  }
  PrintMsg(kMsgResult, "Writing file : %s ...", options_->fileName);
  // A binary save announces its byte count only once the file is in place.
  const bool binary = kind_ == kFileIOMemory && options_->format == kFormatBinary;
  int ok = kind_ == kFileIOJedec ? WriteJedec(save.Stream())
           : kind_ == kFileIOPof ? WritePof(save.Stream())
           : binary              ? WriteBinary(save.Stream(), 0)
                                 : SaveStream(save.Stream());
  // Closing comes before the commit, so that an error in the last bytes is noticed while the
  // target still has its old contents. If the writer failed, neither step is taken.
  if (ok && !save.Close()) {
    PrintMsg(kMsgError, "Can not write file : %s : %s !", path.c_str(), ErrorText(save));
    ok = 0;
  }
  if (ok && !save.Commit()) {
    PrintMsg(kMsgError, "Can not rename the written file to %s : %s !", path.c_str(),
             ErrorText(save));
    ok = 0;
  }
  if (!ok) {
    ErrorBox("File write error !");
    PrintMsg(kMsgSevere, "File write error !");
    return 0;
  }
  if (binary) AnnounceWritten();
  PrintMsg(kMsgResult, "Write file complete !");
  return 1;
}

// The way to the writers for callers with their own stream. Binary output announces its count from
// here at once, while Write calls WriteBinary directly to put that off.
int FileIO::SaveStream(std::ostream& out) {
  if (!data_ || options_->format >= kFileFormatCount) return 0;
  return kFormatIO[options_->format].write(*this, out);
}

int FileIO::WriteBinary(std::ostream& out, int announce) {
  if (!data_) return 0;
  const uint64_t size = static_cast<uint64_t>(data_->Size());
  const uint64_t from = options_->bufferAddress;
  // This counts buffer bytes, not output bytes: 0x1000 bytes at lane stride 2 give a file of
  // 0x800. An address past the buffer's end gives 0 and an empty file.
  const uint64_t n = from < size ? std::min<uint64_t>(options_->size, size - from) : 0;
  const int stride = LaneStride(options_->bufferLaneMode);
  const int offset = LaneOffset(options_->bufferLaneMode);
  ShowWorkDialog("Write buffer to a binary file", 0);
  WorkDlgSetRange(zx::ProgressValue(n), 0, kRound);
  std::vector<uint8_t> chunk;
  if (stride != 1) chunk.resize(kRound);
  uint64_t put = 0;
  bool ok = true;
  for (uint64_t done = 0; done < n && ok;) {
    int k = 0;
    // k is the number of buffer bytes passed in this round and m the number written. They differ
    // only when lanes are sorted, and progress follows k.
    int m = 0;
    const uint8_t* bytes = nullptr;
    if (stride == 1) {
      // Straight from the buffer.
      bytes = data_->Span(static_cast<int>(from + done),
                          static_cast<int>(std::min<uint64_t>(kIoChunk, n - done)), &k);
      m = k;
    } else {
      k = static_cast<int>(std::min<uint64_t>(kRound, n - done));
      data_->Read(chunk.data(), static_cast<int>(from + done), k);
      m = KeepLane(chunk.data(), k, stride, offset);
      bytes = chunk.data();
    }
    if (k == 0) break;
    out.write(reinterpret_cast<const char*>(bytes), m);
    ok = out.good();
    put += static_cast<uint64_t>(m);
    done += static_cast<uint64_t>(k);
    WorkDlgSetPos(zx::ProgressValue(done));
  }
  CloseWorkDialog();
  // Kept for AnnounceWritten, which Write calls after the commit.
  written_ = put;
  if (announce && ok) AnnounceWritten();
  return ok ? 1 : 0;
}

void FileIO::AnnounceWritten() const {
  InfoBox("Write completed,%ld (%lx) bytes written !", static_cast<long>(written_),
          static_cast<unsigned long>(written_));
}

// Gives a writer the selected bytes as one unbroken run, described by data, firstRead and size.
// firstAddress remains the original buffer address in both cases. False means that there is
// nothing to write.
bool FileIO::ExtractLanes(LaneData* out) const {
  if (!data_) return false;
  const uint64_t size = static_cast<uint64_t>(data_->Size());
  const uint64_t from = options_->bufferAddress;
  if (from >= size) return false;
  const uint64_t n = std::min<uint64_t>(options_->size, size - from);
  out->firstAddress = static_cast<uint32_t>(from);
  if (options_->bufferLaneMode == kLaneNormal || LaneStride(options_->bufferLaneMode) == 1) {
    // Without lanes the caller's buffer is lent and not copied, so the result must not be used
    // after that buffer is gone.
    out->data = data_;
    out->firstRead = static_cast<uint32_t>(from);
    out->size = static_cast<uint32_t>(n);
    return n > 0;
  }
  const int stride = LaneStride(options_->bufferLaneMode);
  const int offset = LaneOffset(options_->bufferLaneMode);
  const uint64_t count = LaneElements(n, stride, offset);
  if (count == 0) return false;
  // With lanes the bytes are packed into a new buffer owned by the result. Reading then starts at
  // 0, and data points into extracted, so the two must stay together.
  out->extracted = std::make_unique<TBuffer>(static_cast<int>(count), 16);
  std::vector<uint8_t> chunk(kRound);
  uint64_t put = 0;
  for (uint64_t done = 0; done < n;) {
    const int k = static_cast<int>(std::min<uint64_t>(kRound, n - done));
    data_->Read(chunk.data(), static_cast<int>(from + done), k);
    const int m = KeepLane(chunk.data(), k, stride, offset);
    out->extracted->Write(chunk.data(), static_cast<int>(put), m);
    put += static_cast<uint64_t>(m);
    done += static_cast<uint64_t>(k);
  }
  out->data = out->extracted.get();
  out->firstRead = 0;
  out->size = static_cast<uint32_t>(count);
  return true;
}

// ---- Recent files ---------------------------------------------------------------------------

RecentFileIn::RecentFileIn(const char* storedName, TFileOptions* options, int blankFlag,
                           int16_t dataWidth)
    : FileIO(options, gMainBuffer, blankFlag, dataWidth),
      storedName_(storedName ? storedName : "") {}

// Passes everything on to the JEDEC constructor. The name is copied into a string, so the caller's
// text need not outlive this object, and a null name becomes an empty one.
RecentFileIn::RecentFileIn(const char* storedName, TFileOptions* options, TVectorTable* vectors,
                           zx::FuseFieldMap* fuseMap, zx::FuseFieldMap* eFieldMap,
                           zx::FuseFieldMap* userCodeMap, uint32_t* optionFlags, int blankFlag)
    : FileIO(options, vectors, fuseMap, eFieldMap, userCodeMap, optionFlags, blankFlag),
      storedName_(storedName ? storedName : "") {}

// The POF data goes into the main buffer, which must already be set when this object is made,
// because the pointer is taken here.
RecentFileIn::RecentFileIn(const char* storedName, TFileOptions* options, TVectorTable* vectors,
                           TPOFCoreCode* pofTemplate, uint32_t* optionFlags)
    : FileIO(options, gMainBuffer, vectors, pofTemplate, optionFlags),
      storedName_(storedName ? storedName : "") {}

// Loads the stored file without a file dialog. For memory data, type 1 shows the option dialog and
// type 2 loads with the options as they are; other types are refused before anything changes.
// JEDEC and POF ignore the type. Unlike FileIO::Read, this does not change the remembered folder.
int RecentFileIn::Read(int type) {
  if (Kind() == kFileIOMemory && type != 1 && type != 2) return 0;
  SetOptionsFileName(Options(), storedName_.c_str());
  if (!CopyToLoadCopy(storedName_.c_str(), kMsgSevere)) return 0;
  return ReadLoadCopy(Kind() == kFileIOMemory && type == 1 ? 1 : 0);
}
