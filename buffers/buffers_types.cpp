/*
 * Registers the streams library's types first, then the fuse-code and POF classes built on its
 * streamable registry.
 */
#include "buffers/buffers_types.h"

#include "buffers/fuse_code.h"
#include "buffers/pof_core.h"
#include "streams/resource_file.h"

namespace zx {

void RegisterBuffersTypes() {
  RegisterStreamsTypes();
  RegisterStreamable<TFuseCode>();
  RegisterStreamable<TPOFCoreCode>();
  RegisterStreamable<TPOFUnit>();
  RegisterStreamable<TPOFCollection>();
}

}  // namespace zx
