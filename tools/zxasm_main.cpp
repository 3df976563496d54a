// zxasm: the device-script assembler (see tools/README.md and tools/assembler_cli.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/assembler_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zx::tools::RunAssembler(args, std::cout, std::cerr);
}
