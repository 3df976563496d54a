#include "tests/support/sim_programmer.h"

#include "engine/kernel/hw_commands.h"
#include "engine/link/drv_lpt.h"
#include "engine/link/engine_state.h"
#include "kit/driver_kit.h"
#include "kit/sim_backend.h"
#include "kit/tone_output.h"
#include "sim/drv_sim.h"
#include "sim/sim_parallel_port.h"

namespace zx::test {

std::string SimLinkName(SimLink link) {
  switch (link) {
    case SimLink::kDirect:
      return "Direct";
    case SimLink::kLptEpp:
      return "LptEpp";
    case SimLink::kLptByte:
      return "LptByte";
  }
  return "?";
}

struct SimProgrammer::Chain {
  Chain(SimBox& box, SimLink link)
      : port(&box, SimParallelPortConfig::OnlyIn(link == SimLink::kLptEpp ? kPortEpp : kPortByte)),
        kit(ports, &tone) {
    ports.Attach(&port);
  }
  SimParallelPort port;
  SimPortBackend ports;
  SilentTone tone;
  DriverKit kit;
  ScopedDriverKit kitGuard{&kit};
  CDrvLPT lpt;
};

SimProgrammer::SimProgrammer(SimLink link) {
  previous_ = gDriver;
  if (link == SimLink::kDirect) {
    driver_ = new CDrvSim(box);
  } else {
    ResetLptState();
    chain_ = std::make_unique<Chain>(box, link);
    chain_->lpt.Open();
    driver_ = &chain_->lpt;
  }
  gDriver = driver_;
}

SimProgrammer::~SimProgrammer() {
  gDriver = previous_;
  if (chain_) {
    chain_->lpt.Close();
    chain_.reset();
    ResetLptState();
  } else {
    delete driver_;
  }
}

bool SimProgrammer::Connect() {
  if (chain_ && chain_->lpt.ConnectPort(0x378) == kModelNone) return false;
  if (!HwLinkTest()) return false;
  gDemoMode = 0;
  return true;
}

}  // namespace zx::test
