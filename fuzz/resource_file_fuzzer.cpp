// Opens arbitrary bytes as a resource file: reads every key, then stores, packs and reads
// back a value of its own.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/streams/sample_objects.h"

namespace {

int ValueOf(TResourceFile& file, const char* key) {
  auto* value = file.Get<zx::test::TValue>(key);
  const int result = value ? value->value : -1;
  zx::DestroyStreamable(value);
  return result;
}

void ReadEveryKey(TResourceFile& file) {
  for (int i = 0; i < file.Count() && i < 256; ++i)
    zx::DestroyStreamable(file.Get(file.KeyAt(i)));
  ZX_FUZZ_CHECK(file.KeyAt(file.Count()) == nullptr);
}

// Lookups are binary searches over the index in stream order, so only an index whose keys
// stand in order finds every key.
bool IndexInOrder(TResourceFile& file) {
  TResourceCollection* index = file.Index();
  for (int32_t i = 1; i < index->count; ++i) {
    if (index->Compare(file.KeyAt(i - 1), file.KeyAt(i)) > 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::test::RegisterSampleTypes();  // idempotent

  TResourceFile file(new zx::MemoryStream(data, size));
  ReadEveryKey(file);
  zx::DestroyStreamable(file.Get("Version"));

  const bool inOrder = IndexInOrder(file);
  const zx::test::TValue mine(4242);
  ZX_FUZZ_CHECK(file.Put(&mine, "~fuzz") == 1);
  if (inOrder) ZX_FUZZ_CHECK(ValueOf(file, "~fuzz") == 4242);
  file.Flush();
  delete file.SwitchTo(new zx::MemoryStream, true);
  file.Flush();
  if (inOrder) ZX_FUZZ_CHECK(ValueOf(file, "~fuzz") == 4242);

  const auto* packed = dynamic_cast<zx::MemoryStream*>(file.Stream());
  TResourceFile reopened(new zx::MemoryStream(packed->Bytes()));
  if (inOrder) ZX_FUZZ_CHECK(ValueOf(reopened, "~fuzz") == 4242);
  ReadEveryKey(reopened);
  return 0;
}
