// Where the kit's speaker ports sound: the console's tone generator where the program may use
// it, otherwise nowhere.
#pragma once

#include <cstdint>

namespace zx {

class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // Sounds the tone of a timer divisor (the timer's clock divided by the frequency); 0 stops.
  virtual void Tone(uint32_t divisor) = 0;
};

// Sounds nothing (tests and benchmarks, which must stay quiet).
class SilentTone : public ToneOutput {
 public:
  void Tone(uint32_t) override {}
};

// KIOCSOUND on the first console device that opens and accepts it (/dev/tty0, /dev/console);
// silent when none does (the program has no access to a virtual terminal).
class ConsoleTone : public ToneOutput {
 public:
  ConsoleTone() = default;
  ~ConsoleTone() override;
  ConsoleTone(const ConsoleTone&) = delete;
  ConsoleTone& operator=(const ConsoleTone&) = delete;

  void Tone(uint32_t divisor) override;

  // How often any ConsoleTone of the program tried to open a console device (tests check that
  // a simulated link never does).
  static int DeviceOpenAttempts();

 private:
  int fd_ = -1;
  bool tried_ = false;
};

}  // namespace zx
