// The flash engine's back end over the PHY's NVR interface in MMD 0x1E: one
// 16-bit register per hook call, no shadow, each access under the kind
// selection (kinds 0 to 4).
#pragma once

#include "flashengine/backend.h"

namespace merrow {

class NvrBackend final : public flash::Backend {
 public:
  bool serves(std::uint32_t kind) const override;
  std::uint16_t read(const ZQ_PortHandle& target, flash::Reg reg) override;
  void write(const ZQ_PortHandle& target, flash::Reg reg, std::uint16_t value) override;
  // 1E.C452 = 3; save 1E.C001, C450, C451, 0100; with halt, hold the processor
  // (C001 = 0x41, a reset pulse on 1E.0000 bit 15 inside C006 bit 14, 64 zeros
  // to 1E.0300); then the interface clock C451 = 0x100 | divider.
  void takeControl(const ZQ_PortHandle& target, flash::SavedControl& saved, bool halt,
                   std::uint16_t divider) override;
  // 1E.0100, C451, C450, C001 from the slots, then C452 bit 0 cleared.
  void returnControl(const ZQ_PortHandle& target, const flash::SavedControl& saved) override;
  // The NVR interface has no reset of its own.
  void resetInterface(const ZQ_PortHandle&) override {}
  // A DC-slave PHY: kinds 1 to 4 with C840 bit 13 set; kind 0 with C840 bits
  // 14:13 both set or C851 bit 0 clear.
  bool noFlash(const ZQ_PortHandle& target) override;
  // C001 = 0x41, 0x8041, 64 zeros to 1E.0300, C001 = 0x40.
  void restartProcessor(const ZQ_PortHandle& target) override;
};

}  // namespace merrow
