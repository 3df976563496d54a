// A fixture for the data-file tests: a virtual clock, a headless shell, a private data folder,
// scripted file dialogs, a folder for test files and load/save helpers over streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "buffers/buffer.h"
#include "formats/file_io.h"
#include "formats/scripted_file_dialogs.h"
#include "tests/support/test_support.h"

namespace zx::test {

class FormatsTest : public EngineTest {
 protected:
  ~FormatsTest() override { ResetFormats(); }
  FormatsTest() {
    ClearFileOptions(&options);
    options.size = 0xFFFFFFFF;
    ResetFormats();
    zx::InstallFileDialogs(&dialogs);
  }

  // Loads `bytes` in `format` into the buffer through the whole reader (clear, conversion image,
  // binary load); the reader's result.
  int Load(TBuffer* buffer, uint16_t format, const std::string& bytes, int blank = 1) {
    options.format = format;
    FileIO io(&options, buffer, blank, 8);
    std::istringstream in(bytes);
    const int result = io.LoadStream(in);
    loaded = {io.LoadedStart(), io.LoadedEnd()};
    return result;
  }
  // The buffer bytes the last Load placed data in (FileIO::LoadedStart, LoadedEnd).
  std::pair<uint64_t, uint64_t> loaded;
  // The text the writer of `format` makes from the buffer; *result receives its result.
  std::string Save(TBuffer* buffer, uint16_t format, int* result = nullptr) {
    options.format = format;
    FileIO io(&options, buffer, 1, 8);
    std::ostringstream out;
    const int r = io.SaveStream(out);
    if (result) *result = r;
    return out.str();
  }

  static std::vector<uint8_t> Range(const TBuffer& b, int address, int n) {
    std::vector<uint8_t> out(static_cast<size_t>(n));
    out.resize(static_cast<size_t>(b.Read(out.data(), address, n)));
    return out;
  }
  static void Put(TBuffer* b, int address, const std::vector<uint8_t>& bytes) {
    b->Write(bytes.data(), address, static_cast<int>(bytes.size()));
  }
  static void Fill(TBuffer* b, uint8_t value) {
    TBufRange all{0, b->Size() - 1, value};
    b->Fill(&all);
  }
  // Bytes 0, 1, 2 ... (mod 251) from the address on.
  static void Ramp(TBuffer* b, int address, int n) {
    for (int i = 0; i < n; ++i)
      b->SetByte(address + i, static_cast<uint8_t>((i * 7 + 3) % 251));
  }

  ScriptedFileDialogs dialogs;
  TempDir files;
  TFileOptions options;
};

}  // namespace zx::test
