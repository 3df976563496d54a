// ZxUsb: the USB build of the programmer's control program.
#include "ui/program.h"

int main(int argc, char** argv) {
  return zx::ui::RunProgram(argc, argv, zx::ui::ProgramKind::kUsb);
}
