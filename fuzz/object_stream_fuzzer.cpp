// Reads arbitrary bytes as object streams: object pointers one section at a time (each
// object read is written back and must read again into the same bytes), then the
// primitive reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/streams/sample_objects.h"

namespace {

std::vector<uint8_t> Written(const TStreamable* object) {
  zx::MemoryStream out;
  out.WritePointer(object);
  ZX_FUZZ_CHECK(!out.Fail());
  return out.Bytes();
}

void ReadObjects(const uint8_t* data, size_t size) {
  zx::MemoryStream in(data, size);
  for (int guard = 0; guard < 64 && !in.Fail() && in.Remaining() > 0; ++guard) {
    TStreamable* object = in.ReadOwned<TStreamable>();
    ZX_FUZZ_CHECK(!object || !in.Fail());
    if (object) {
      const std::vector<uint8_t> once = Written(object);
      zx::MemoryStream again(once);
      TStreamable* copy = again.ReadOwned<TStreamable>();
      ZX_FUZZ_CHECK(copy != nullptr);
      ZX_FUZZ_CHECK(Written(copy) == once);
      zx::DestroyStreamable(copy);
      zx::DestroyStreamable(object);
    }
    in.Seek(in.Tell());  // the next object in a section of its own
  }
}

void ReadPrimitives(const uint8_t* data, size_t size) {
  zx::MemoryStream in(data, size);
  char small[16];
  while (!in.Fail()) {
    switch (in.ReadByte() & 7) {
      case 0:
        delete[] in.ReadString();
        break;
      case 1:
        in.ReadStringTo(small, sizeof small);
        break;
      case 2:
        in.ReadWord();
        break;
      case 3:
        in.ReadValue<int32_t>();
        break;
      case 4:
        in.ReadValue<double>();
        break;
      case 5:
        in.ReadBytes(small, sizeof small);
        break;
      case 6: {
        zx::test::TSampleNode node;
        in.ReadObject(node);
        break;
      }
      default:
        in.Clear();
        in.ReadByte();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::test::RegisterSampleTypes();  // idempotent
  ReadObjects(data, size);
  ReadPrimitives(data, size);
  return 0;
}
