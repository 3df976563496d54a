// Fuzz target of the POF reader: the input is a POF image. A valid image, taken as its own
// template (through the template's stream form), must import, export, and import again to the
// same data, vectors and security option.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "buffers/buffer.h"
#include "buffers/buffers_types.h"
#include "buffers/pof_core.h"
#include "buffers/vector_table.h"
#include "formats/file_io.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_data_dir.h"
#include "services/headless_shell.h"
#include "streams/memory_stream.h"

namespace {

zx::HeadlessShell gShell;

bool Init() {
  zx::fuzz::PrivateDataFolder();
  zx::InstallShell(&gShell);
  // The types are registered before any input runs, because the template is read back from an
  // object stream.
  zx::RegisterBuffersTypes();
  return true;
}

// Copies a whole buffer out, so that comparing two results compares their sizes as well as their
// bytes.
std::vector<uint8_t> Contents(const TBuffer& b) {
  std::vector<uint8_t> out(static_cast<size_t>(b.Size()));
  b.Read(out.data(), 0, b.Size());
  return out;
}

// One import into a fresh buffer and vector table; the import's result.
struct Import {
  // The buffer takes its size from the template. FileIO is made in the body because it is given
  // the addresses of options, vectors and flags, which must exist and be filled in by then.
  Import(TPOFCoreCode* pofTemplate, const std::string& image)
      : buffer(static_cast<int>(pofTemplate->dataLength), 16) {
    ClearFileOptions(&options);
    io = std::make_unique<FileIO>(&options, &buffer, &vectors, pofTemplate, &flags);
    std::istringstream in(image);
    result = io->ReadPof(in);
  }
  TFileOptions options;
  TBuffer buffer;
  // Declared before vectors, which takes its address. Since io comes after everything it points
  // to, it is also destroyed before them.
  TBuffer vectorData{0, 16};
  TVectorTable vectors{8, &vectorData};
  uint32_t flags = 0;
  std::unique_ptr<FileIO> io;
  int result = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Init();
  (void)ready;
  gShell.Clear();
  const std::string image(reinterpret_cast<const char*>(data), size);

  TBuffer tableData(0, 16);
  TVectorTable table(8, &tableData);
  std::istringstream in(image);
  // Parsing fills table with the image's own vectors; their count is what the first import must
  // reproduce.
  TPOFCoreCode parse(in, &table);
  if (!parse.valid) {
    // A refused image must come with a reason.
    ZX_FUZZ_CHECK(!parse.problem.empty());
    return 0;
  }
  // This also bounds the buffers that Import allocates from dataLength by the size of the input.
  ZX_FUZZ_CHECK(parse.dataLength <= size);
  ZX_FUZZ_CHECK(parse.CheckTemplate(nullptr));

  zx::MemoryStream stream;
  stream.WritePointer(&parse);
  // Writing leaves the stream at its end, so it is rewound before the object is read.
  stream.Seek(0);
  std::unique_ptr<TPOFCoreCode> pofTemplate(stream.ReadOwned<TPOFCoreCode>());
  ZX_FUZZ_CHECK(pofTemplate != nullptr);

  // Both imports use the template that went through the stream, not parse, so a field lost on the
  // way can show up as a difference.
  Import first(pofTemplate.get(), image);
  ZX_FUZZ_CHECK(first.result == 1);
  ZX_FUZZ_CHECK(first.vectors.count == table.count);
  ZX_FUZZ_CHECK((first.flags != 0) == (parse.security != 0));

  std::ostringstream out;
  ZX_FUZZ_CHECK(first.io->WritePof(out) == 1);
  // The second import reads the exported text, not the input, so any difference below comes from
  // the export or from reading it.
  Import second(pofTemplate.get(), out.str());
  ZX_FUZZ_CHECK(second.result == 1);
  ZX_FUZZ_CHECK(Contents(second.buffer) == Contents(first.buffer));
  ZX_FUZZ_CHECK(second.flags == first.flags);
  ZX_FUZZ_CHECK(second.vectors.count == first.vectors.count);
  // Without vectors, the record size and the vector bytes are left out of the comparison.
  if (first.vectors.count > 0) {
    ZX_FUZZ_CHECK(second.vectors.recordSize == first.vectors.recordSize);
    ZX_FUZZ_CHECK(Contents(second.vectorData) == Contents(first.vectorData));
  }
  return 0;
}
