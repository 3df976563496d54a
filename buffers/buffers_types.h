// Registration of the streamable classes of the buffers library.
#pragma once

namespace zx {

// Registers "TFuseCode", "TPOFCoreCode", "TPOFUnit" and "TPOFCollection" (and the streams
// library's own classes). Idempotent; call it before reading a group script file.
void RegisterBuffersTypes();

}  // namespace zx
