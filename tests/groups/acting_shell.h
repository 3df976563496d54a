// A headless shell that lets a test act while a message box is open: the operator changes the
// device in the socket before answering.
#pragma once

#include <functional>
#include <string>

#include "services/headless_shell.h"

namespace zx::test {

class ActingShell : public HeadlessShell {
 public:
  std::function<void()> whileBoxOpen;
  int ShowBox(const std::string& text, TMsgBoxCode code) override {
    if (whileBoxOpen) whileBoxOpen();
    return HeadlessShell::ShowBox(text, code);
  }
};

}  // namespace zx::test
