// A test case on one simulated PHY: the bus with its recorder and rule
// checks, the firmware busy script, and helpers to read the hook log.
#pragma once

#include <cstdint>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/busy.h"
#include "simphy/connection.h"
#include "simphy/effects.h"
#include "simphy/testing.h"

namespace merrowtest {

using simphy::Op;

// Register addresses and accesses as the log names them, e.g. {0x1E, 0xC831}.
using simphy::Access;
using simphy::Reg;
using simphy::text;

class PhyCase : public simphy::BusTest {
 protected:
  static constexpr std::uint32_t kAddr = 0x05;
  static constexpr std::uint32_t kKinds[] = {ZQ_TARVO, ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA};

  static ZQ_PortHandle port(std::uint32_t kind) { return {kind, kAddr}; }

  simphy::Recorder& rec() { return bus.recorder(); }
  void poke(Reg r, std::uint16_t v) { phy.poke(r.mmd, r.reg, v); }
  std::uint16_t peek(Reg r) { return phy.peek(r.mmd, r.reg); }

  // Register accesses in order (waits left out), optionally only one kind.
  std::vector<Access> accesses() {
    std::vector<Access> out;
    for (const auto& c : rec().calls())
      if (c.op != Op::Wait) out.push_back({c.op, {c.mmd, c.reg}, c.value});
    return out;
  }
  std::vector<Access> writes() {
    std::vector<Access> out;
    for (const Access& a : accesses())
      if (a.op == Op::Write) out.push_back(a);
    return out;
  }
  // Registers read, in order, without values.
  std::vector<Reg> readRegs() {
    std::vector<Reg> out;
    for (const Access& a : accesses())
      if (a.op == Op::Read) out.push_back(a.r);
    return out;
  }
  std::size_t reads(Reg r) { return rec().count(Op::Read, r.mmd, r.reg); }
  std::size_t writesTo(Reg r) { return rec().count(Op::Write, r.mmd, r.reg); }
  // Position in the log of the first access of `op` to `r`, or -1.
  long firstIndex(Op op, Reg r) {
    const auto& calls = rec().calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].op == op && calls[i].mmd == r.mmd && calls[i].reg == r.reg)
        return static_cast<long>(i);
    return -1;
  }
  // Busy polls made: every one begins with a wait of 1.
  std::size_t polls() {
    std::size_t n = 0;
    for (std::uint32_t d : rec().waits()) n += d == 1;
    return n;
  }

  simphy::Phy& phy = bus.add(kAddr);
  simphy::BusyScript busy{phy};
};

// Registers the tests name often.
inline constexpr Reg kBusy{0x1E, 0xC831};
inline constexpr Reg kChip{0x1E, 0x0000};
inline constexpr Reg kProc{0x1E, 0xC001};
inline constexpr Reg kRate{0x07, 0xC800};
inline constexpr Reg kCode{0x07, 0xC810};
inline constexpr Reg kOrder{0x1E, 0xC441};
inline constexpr Reg kXsC441{0x04, 0xC441};
inline constexpr Reg kTestCtl{0x04, 0xC444};
inline constexpr Reg kPma{0x01, 0x0000};
inline constexpr Reg kPcs{0x03, 0x0000};
inline constexpr Reg kPhyXs{0x04, 0x0000};
inline constexpr Reg kTxDisable{0x01, 0x0009};
inline constexpr Reg k10GTest{0x01, 0x0084};
inline constexpr Reg kLowRateTest{0x1D, 0xC501};
inline constexpr Reg kMultiRate{0x01, 0xC412};

}  // namespace merrowtest
