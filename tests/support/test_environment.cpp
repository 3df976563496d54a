// Compiled into every test executable: the environment a test finds, set before main unless
// the caller already set it. ZX_RUNTIME_DIR is the build's runtime folder (the plug-in modules
// are in its plugins/), ZX_SOURCE_DIR the source tree.
#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("ZX_SOURCE_DIR", ZX_TEST_SOURCE_DIR, 0);
    setenv("ZX_RUNTIME_DIR", ZX_TEST_RUNTIME_DIR, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
};

const TestEnvironment gTestEnvironment;

}  // namespace
