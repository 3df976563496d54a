// One load or save of device data: the file dialog, the load or save options dialog, and the
// reader or writer of the chosen format.
//
// Loading copies the chosen file to "ZxLoad.tmp" in the per-user data folder, reads the copy
// and removes it; the copy is locked while it lives (formats/load_copy.h). The text formats convert
// their records into the conversion image "ZxFileIO.tmp" (which first receives the buffer's present
// contents, so bytes the file does not define keep their values) and then load the image like a
// binary file, through the two lane modes. (A program working on a data folder another program
// holds puts its process id into both names.)
//
// Saving writes into a temporary file beside the target and renames it over the target only
// when the whole file was written: a failed or cancelled save leaves the user's file as it was.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "formats/file_dialogs.h"
#include "formats/file_options.h"
#include "platform/file_lock.h"

class TBuffer;
class TPOFCoreCode;
class TVectorTable;
namespace zx {
class ConversionImage;
class FuseFieldMap;
class TextReader;
}  // namespace zx

// What a FileIO moves: the memory buffer in one of the seven formats, a JEDEC fuse map, or POF
// data.
enum TFileIOKind : int {
  kFileIOMemory = 0,
  kFileIOJedec = 1,
  kFileIOPof = 2,
};

// The security-fuse option in the operation-option flag word of the logic groups.
inline constexpr uint32_t LOGOPT_SECURE = 0x20;

// The folder of the last data file chosen in a file dialog, ending with '/' (empty: none yet);
// the initial folder of the file dialogs when it exists. Loaded and saved by the shell.
extern char gLastDataDir[260];

// Clears gLastDataDir and restores the cancelling file dialogs (tests).
void ResetFormats();

namespace zx {
// A byte count or position as the progress dialog takes it: cut at the largest int.
inline int ProgressValue(uint64_t v) {
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

// Moves the progress dialog along a reader's position, at most once per thousandth of the
// total: a reader may report every line without the dialog's cost on every line (the dialog
// shows whole percents).
class ProgressPacer {
 public:
  explicit ProgressPacer(uint64_t total) : step_(total / 1000 > 0 ? total / 1000 : 1) {}
  void Report(uint64_t position) {
    if (position >= next_) Advance(position);
  }

 private:
  void Advance(uint64_t position);
  uint64_t step_;
  uint64_t next_ = 0;
};
}  // namespace zx

// The file dialogs' settings of each kind: [kind][0 open, 1 save].
extern const TFileDialogParams kFileDialogParams[3][2];

// The format of a data file by its first record or header (straight ASCII hex is never
// detected; anything unrecognised is Binary).
TFileFormat DetectFileFormat(const char* path);

class FileIO {
 public:
  // The memory buffer in one of the seven formats. blankFlag: the device's erased state is all
  // ones; dataWidth: the device's word width in bits (for the clear).
  FileIO(TFileOptions* options, TBuffer* data, int blankFlag, int16_t dataWidth);
  // A JEDEC fuse map: the fuse map (its linear fuses are the data), the E-field and user-code
  // maps (or null), the vector table and the operation-option flag word (LOGOPT_SECURE).
  FileIO(TFileOptions* options, TVectorTable* vectors, zx::FuseFieldMap* fuseMap,
         zx::FuseFieldMap* eFieldMap, zx::FuseFieldMap* userCodeMap, uint32_t* optionFlags,
         int blankFlag);
  // POF data: the buffer sized to the template's data length, the vector table, the
  // device's POF template and the operation-option flag word (LOGOPT_SECURE).
  FileIO(TFileOptions* options, TBuffer* data, TVectorTable* vectors, TPOFCoreCode* pofTemplate,
         uint32_t* optionFlags);
  virtual ~FileIO();
  FileIO(const FileIO&) = delete;
  FileIO& operator=(const FileIO&) = delete;

  // The whole load with the open dialog (the argument is not used); 1 when the file was read
  // completely.
  virtual int Read(int type);
  // The whole save with the save dialog; 1 when the file was written completely.
  int Write();

  // The load of an open stream in the options' format, as after the load dialog: the clear,
  // the conversion image, "Reading file : ..." and the reader. 1 on success.
  int LoadStream(std::istream& in);
  // The writer of the options' format on an open stream. 1 on success.
  int SaveStream(std::ostream& out);

  // The raw binary reader and writer on an open stream (also the buffer part of a project
  // file, with announce off).
  int ReadBinary(std::istream& in, int announce);
  int WriteBinary(std::ostream& out, int announce);

  // The text and HP 64000 readers: the conversion image must have been made (DumpBufferLanes).
  int ReadHp64000(std::istream& in);
  int ReadIntelHex(std::istream& in);
  int ReadMotorola(std::istream& in);
  int ReadMos(std::istream& in);
  int ReadTektronix(std::istream& in);
  int ReadAsciiHex(std::istream& in);
  int WriteHp64000(std::ostream& out);
  int WriteIntelHex(std::ostream& out);
  int WriteMotorola(std::ostream& out);
  int WriteMos(std::ostream& out);
  int WriteTektronix(std::ostream& out);
  int WriteAsciiHex(std::ostream& out);

  // JEDEC fuse files (kind 1).
  int ReadJedec(std::istream& in);
  int WriteJedec(std::ostream& out);

  // POF files (kind 2), also the POF part of a project file: the image that begins at the
  // stream's position. ReadPof parses it, checks it against the template and copies its data
  // bytes, texts, security word and vectors; a file that does not match, or whose data
  // cannot be read whole, changes neither the buffer, the vectors nor the security option.
  int ReadPof(std::istream& in);
  // Walks the template's packets filling their data from the buffer, with the security and
  // vector packets when they apply; the header counts exactly the packets written.
  int WritePof(std::ostream& out);

  // Fills buffer addresses 0 to the options' size - 1 (cut at the buffer's end) with the device
  // word of the clear mode, repeated from address 0 (mode 0 does nothing).
  void ClearBuffer(int mode);
  // Writes the conversion image so that, read back through the two lane modes from the
  // from-file address, it reproduces the buffer from the buffer address on. 1 on success.
  int DumpBufferLanes();

  // The data a writer writes: the buffer range of the options, through the buffer lane mode.
  struct LaneData {
    const TBuffer* data = nullptr;       // where the bytes are read
    std::unique_ptr<TBuffer> extracted;  // owned when the lane mode is not Normal
    uint32_t size = 0;                   // bytes to write
    uint32_t firstRead = 0;              // address in `data` of the first byte
    uint32_t firstAddress = 0;           // address written into the first record
  };
  // Fills `out`; false when there is nothing to write.
  bool ExtractLanes(LaneData* out) const;

  // The buffer bytes the last binary read placed data in (text formats load through it too):
  // from the buffer address up to the byte of its last element, which may lie beyond the
  // buffer's size before the load (the buffer grows). Both 0 when it placed nothing.
  uint64_t LoadedStart() const { return loadedStart_; }
  uint64_t LoadedEnd() const { return loadedEnd_; }

  TFileIOKind Kind() const { return kind_; }
  TFileOptions* Options() const { return options_; }
  TBuffer* Data() const { return data_; }
  uint32_t BaseAddress() const { return base_; }
  const std::string& ImagePath() const { return imagePath_; }
  const std::string& LoadCopyPath() const { return loadCopyPath_; }

 protected:
  // Copies the file to the load copy; 0 (with the message at `level`) when that fails.
  int CopyToLoadCopy(const char* path, int level);
  // Read steps after the copy: `dialog` 1 detects the format and shows the load dialog,
  // 0 reads with the options as they stand.
  int ReadLoadCopy(int dialog);

 private:
  struct Placer;
  int ReadBaseRecords(std::istream& in, int format);
  int ReadAddressedRecords(std::istream& in, char start);
  bool BeginConversion(zx::ConversionImage* image, const char* title, uint64_t length);
  int FinishConversion(bool converted, zx::ConversionImage* image);
  int RunReader(std::istream& in);
  int ReadJedecFields(zx::TextReader& text, uint32_t* fileSum, bool* sawSum, bool* sawFuses);
  uint8_t BlankByte() const { return blank_ ? 0xFF : 0x00; }
  // "Write completed,..." with the bytes the last WriteBinary put.
  void AnnounceWritten() const;

  TFileIOKind kind_;
  int blank_;
  int16_t dataWidth_ = 8;
  TBuffer* data_ = nullptr;
  TBuffer* eFuses_ = nullptr;
  TBuffer* uFuses_ = nullptr;
  TVectorTable* vectors_ = nullptr;
  zx::FuseFieldMap* fuseMap_ = nullptr;
  zx::FuseFieldMap* eMap_ = nullptr;
  zx::FuseFieldMap* uMap_ = nullptr;
  TFileOptions* options_;
  uint32_t* optionFlags_ = nullptr;
  TPOFCoreCode* pofTemplate_ = nullptr;
  std::string imagePath_;
  std::string loadCopyPath_;
  zx::FileLock loadCopy_;  // held from the copy's making to its removal
  uint32_t base_ = 0;
  uint64_t written_ = 0;  // bytes put by the last WriteBinary
  uint64_t loadedStart_ = 0, loadedEnd_ = 0;
};

// A load of a stored file name (a recent-file entry) without the open dialog.
class RecentFileIn : public FileIO {
 public:
  // The memory buffer: always gMainBuffer.
  RecentFileIn(const char* storedName, TFileOptions* options, int blankFlag, int16_t dataWidth);
  // A JEDEC fuse map.
  RecentFileIn(const char* storedName, TFileOptions* options, TVectorTable* vectors,
               zx::FuseFieldMap* fuseMap, zx::FuseFieldMap* eFieldMap,
               zx::FuseFieldMap* userCodeMap, uint32_t* optionFlags, int blankFlag);
  // POF data: always gMainBuffer.
  RecentFileIn(const char* storedName, TFileOptions* options, TVectorTable* vectors,
               TPOFCoreCode* pofTemplate, uint32_t* optionFlags);

  // For the memory buffer, type 1 detects the format and shows the load dialog, type 2 reads
  // with the stored options, any other type reads nothing (0). JEDEC and POF ignore the type.
  int Read(int type) override;

 private:
  std::string storedName_;
};
