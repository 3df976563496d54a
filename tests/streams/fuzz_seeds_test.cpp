// Writes the seed corpora of the stream fuzzers into the source tree. Disabled: run it by hand
// after a format change with
//   test_streams --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "streams/memory_stream.h"
#include "streams/resource_file.h"
#include "tests/streams/sample_objects.h"
#include "tests/streams/stream_bytes.h"
#include "tests/support/test_support.h"

namespace {

using namespace zx::test;  // NOLINT

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = SourceDir() + "/fuzz/corpus/" + target + "/";
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir + name, bytes);
}

// Uses a new stream for each call, so object ids start at 0 and the result can be read on its own.
Bytes Written(const TStreamable* object) {
  zx::MemoryStream out;
  out.WritePointer(object);
  return out.Bytes();
}

// Types are registered before the first write, because writing an object of an unregistered class
// ends the process.
TEST(FuzzSeeds, DISABLED_Write) {
  zx::ResetStreamsState();
  RegisterSampleTypes();
  TSampleNode* graph = MakeSampleGraph();
  const Bytes graphBytes = Written(graph);

  const std::string objects = "object_stream_fuzzer";
  Save(objects, "graph", graphBytes);
  Save(objects, "self_and_shared", Node("N", Null(), Ref(0), Leaf(7, "x"), Ref(1), Null()));
  // The leaf, id 1, first appears in the borrowing field and gets its owner only when the list
  // refers back to it.
  Save(objects, "borrowed_then_owned",
       Node("n", Null(), Null(), Null(), Leaf(1, "L"), List({Ref(1)})));
  Save(objects, "values", Value(1) + Value(2) + Ref(1) + Null() + Value(3));
  Save(objects, "nested_lists", List({List({Value(1), List({})}, 8, 0), Value(2)}));
  Save(objects, "index", VersionIndex());
  Save(objects, "primitives",
       U8({0, 3, 'a', 'b', 'c', 1, 40, 2, 7, 5, 6}) +
           Rec("TSampleNode", Str("r") + Null() + Null() + Null() + Null() + Null()));

  const std::string files = "resource_file_fuzzer";
  Save(files, "version", VersionFile());
  // The image has two 512-byte pages with 16 bytes used in the last one: 512 + 16 = 528, which is
  // where the block begins.
  Save(files, "after_image", Executable(16, 2, 528) + VersionFile());
  Save(files, "after_block", Chars("FBxx") + I32(20) + Bytes(24, 0xEE) + VersionFile());
  {
    // The file owns its stream, so the bytes are saved inside this scope, and only after Flush has
    // written the index.
    TResourceFile file(new zx::MemoryStream);
    TValue version(1420);
    file.Put(&version, "Version");
    file.Put(graph, "D0001");
    file.Put(graph->leaf, "W0001");
    file.Put(graph->children, "P0001");
    file.Put(&version, "DefineName");
    file.Flush();
    Save(files, "graph", dynamic_cast<zx::MemoryStream*>(file.Stream())->Bytes());
  }
  // Destroyed only now because the leaf and the child list stored under their own keys above are
  // still parts of this graph.
  zx::DestroyStreamable(graph);
  zx::ResetStreamsState();
}

}  // namespace
