// The engine's back end over the MAC flash interface (kinds 5 and 6).
#pragma once

#include "flashengine/backend.h"

namespace flash {

class MacBackend final : public Backend {
 public:
  bool serves(uint32_t kind) const override;
  uint16_t read(const ZQ_PortHandle &target, Reg reg) override;
  void write(const ZQ_PortHandle &target, Reg reg, uint16_t value) override;
  void takeControl(const ZQ_PortHandle &target, SavedControl &saved, bool halt,
                   uint16_t divider) override;
  void returnControl(const ZQ_PortHandle &target, const SavedControl &saved) override;
  void resetInterface(const ZQ_PortHandle &target) override;
  bool noFlash(const ZQ_PortHandle &target) override;
};

}  // namespace flash
