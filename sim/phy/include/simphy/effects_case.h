// One call of the PHY library as a table row: the kind, the registers preset
// on a fresh PHY, the call, and what must follow: the writes in order, whether
// any other write is allowed, the registers that may change, the record's
// fields (a check callback) and the result.  runCase runs a row on a bus of its
// own and fails it, under the row's name, on any mismatch and on any rule the
// model records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simphy/effects.h"
#include "zq_types.h"

namespace simphy {

struct Preset {
  Reg r;
  std::uint16_t value;
};

enum class OtherWrites : std::uint8_t {
  None,     // the expected writes are all the writes
  Allowed,  // the expected writes appear in this order among others
};

struct EffectsCase {
  std::string what = {};
  std::uint32_t kind = 0;
  std::vector<Preset> preset = {};
  // The call measured; it may make other library calls first (a Get before
  // a Set) and keep the record for `check`.
  std::function<ZQ_ReturnCode(const ZQ_PortHandle*)> call = nullptr;
  std::vector<Access> writes = {};
  OtherWrites others = OtherWrites::None;
  // Registers whose stored value may differ afterwards, in order of MMD and
  // register; unchecked when empty.
  std::optional<std::vector<Reg>> changed = std::nullopt;
  // Checks the record and anything else; runs while the row's bus is bound,
  // so it may call the library again.
  std::function<void(const Effects&, Phy&)> check = nullptr;
  ZQ_ReturnCode result = 0;
  // Model set-up beyond register values (queued reads, memory, callbacks).
  std::function<void(Phy&)> setup = nullptr;
};

// Whether `expected` appears in `seen` in order (other entries between).
inline bool inOrderAmong(const std::vector<Access>& expected, const std::vector<Access>& seen) {
  std::size_t i = 0;
  for (const Access& a : seen)
    if (i < expected.size() && a == expected[i]) ++i;
  return i == expected.size();
}

// Runs the row on a new bus (bound for the row's lifetime) with one PHY at
// `address`, and returns what the call did.
inline Effects runCase(const EffectsCase& c, std::uint32_t address = 0x05) {
  SCOPED_TRACE(c.what);
  Bus bus;
  Phy& phy = bus.add(address);
  for (const Preset& p : c.preset) phy.poke(p.r.mmd, p.r.reg, p.value);
  if (c.setup) c.setup(phy);
  const ZQ_PortHandle handle{c.kind, address};
  ZQ_ReturnCode result = 0;
  const Effects e = effectsOf(bus, phy, [&] { result = c.call(&handle); });
  EXPECT_EQ(result, c.result);
  if (c.others == OtherWrites::None) {
    EXPECT_EQ(e.writes, c.writes) << e.text();
  } else {
    EXPECT_TRUE(inOrderAmong(c.writes, e.writes))
        << ::testing::PrintToString(c.writes) << " not in order among\n" << e.text();
  }
  if (c.changed) {
    EXPECT_EQ(e.changedRegs(), *c.changed) << e.text();
  }
  if (c.check) c.check(e, phy);
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
  return e;
}

}  // namespace simphy
