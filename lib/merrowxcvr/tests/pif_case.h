// A test case on a simulated PHY with the PIF engine behind its mailbox and
// the SERDES eye registers in PIF device 0x1C.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "phy_case.h"
#include "simphy/eye.h"
#include "simphy/pif.h"

namespace merrowtest {

using simphy::PifAccess;
using simphy::PifCommand;
using simphy::PifOutcome;
using simphy::SerdesEye;

inline constexpr std::uint8_t kEye = SerdesEye::kDevice;

class PifCase : public PhyCase {
 protected:
  void SetUp() override { busy.atEachPoll(simphy::Busy::reads(3)); }

  // Fails every command that `match` picks with `outcome`.
  void failWhen(std::function<bool(const PifCommand&)> match,
                PifOutcome outcome = PifOutcome::error()) {
    pif.decide([match, outcome](const PifCommand& c) -> std::optional<PifOutcome> {
      if (match(c)) return outcome;
      return std::nullopt;
    });
  }
  // Inner accesses of one register of device 0x1C: values written, or read.
  std::vector<std::uint16_t> innerValues(bool write, std::uint16_t reg) {
    std::vector<std::uint16_t> out;
    for (const PifAccess& a : pif.log())
      if (a.write == write && a.device == kEye && a.reg == reg) out.push_back(a.value);
    return out;
  }
  std::size_t pifWrites() {
    std::size_t n = 0;
    for (const PifCommand& c : pif.commands()) n += c.write;
    return n;
  }

  simphy::PifEngine pif{phy};
  simphy::SerdesEye eye{pif};
};

}  // namespace merrowtest
