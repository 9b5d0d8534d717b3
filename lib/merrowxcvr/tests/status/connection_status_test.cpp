// ZQ_API_GetConnectionStatus: reset and hold, the state table, and the
// system-side interface.
#include <array>

#include "phy_case.h"

namespace merrowtest {
namespace {

// Checks the general status getter by setting codes or raw registers and comparing the decoded
// record. The state comes from reset and processor hold first, then from the connection and rate
// codes. Those codes are decoded through a table, which expectedState writes out again as
// conditions so that an error in one is not repeated in the other. The remaining tests cover the
// status bits, the system-side interface and a kind beyond the known five.
class ConnectionStatus : public PhyCase {
 protected:
  ZQ_ConnectionStatus get(std::uint32_t kind) {
    ZQ_ConnectionStatus s{};
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_GetConnectionStatus(&h, &s), ZQ_SUCCESS);
    return s;
  }
  void show(std::uint16_t code, std::uint16_t rateBits) {
    simphy::setConnectionCode(phy, code);
    simphy::setRateCode(phy, rateBits);
  }
};

// The state of each connection code and rate code (kStateByCode in
// status/connection.cpp) written out a second time, as conditions, over the
// rate code after the kind's mask.
ZQ_ConnectionState expectedState(std::uint32_t code, std::uint32_t rate) {
  constexpr ZQ_ConnectionState at[3][6] = {
      // rate:   -   100M             1G             10G             2.5G            5G
      {ZQ_Invalid, ZQ_Code2At100M, ZQ_Code2At1G, ZQ_Code2At10G, ZQ_Code2At2G5, ZQ_Code2At5G},
      {ZQ_Invalid, ZQ_Code3At100M, ZQ_Code3At1G, ZQ_Code3At10G, ZQ_Code3At2G5, ZQ_Code3At5G},
      {ZQ_Invalid, ZQ_Connected100M, ZQ_Connected1G, ZQ_Connected10G, ZQ_Connected2G5,
       ZQ_Connected5G},
  };
  if (code == 0) return ZQ_Code0;
  if (code == 1) return ZQ_Code1;
  // The rate is checked before it is used as a column, since the table has six columns and a rate
  // code can reach 7.
  if (code >= 2 && code <= 4) return rate >= 1 && rate <= 5 ? at[code - 2][rate] : ZQ_Invalid;
  // Relies on ZQ_Code5 to ZQ_Code8 being consecutive values: code 7 gives ZQ_Code5 + 2.
  if (code >= 5 && code <= 8) return static_cast<ZQ_ConnectionState>(ZQ_Code5 + (code - 5));
  if (code == 9) return rate == 2 ? ZQ_Code9At1G : rate == 1 ? ZQ_Code9At100M : ZQ_Invalid;
  return ZQ_Invalid;
}

TEST_F(ConnectionStatus, StateOfEveryCodeAndRateOnEveryKind) {
  for (std::uint32_t kind : kKinds)
    for (std::uint16_t code = 0; code < 32; ++code)
      for (std::uint16_t rateBits = 0; rateBits < 8; ++rateBits) {
        show(code, rateBits);
        // TARVO sees two bits of the rate code, so the raw value 6 is expected to act as 2, which
        // is 1G.
        const std::uint32_t masked = kind == ZQ_TARVO ? rateBits & 3 : rateBits;
        ASSERT_EQ(get(kind).state, expectedState(code, masked))
            << "kind " << kind << " code " << code << " rate " << rateBits;
      }
}

TEST_F(ConnectionStatus, NamedStates) {
  struct Row {
    std::uint16_t code, rateBits;
    ZQ_ConnectionState tarvo, others;
  };
  const Row rows[] = {
      {4, 3, ZQ_Connected10G, ZQ_Connected10G},
      {4, 4, ZQ_Invalid, ZQ_Connected2G5},  // TARVO drops bit 3 of 7.C800
      {4, 5, ZQ_Connected100M, ZQ_Connected5G},
      {9, 2, ZQ_Code9At1G, ZQ_Code9At1G},
      {9, 1, ZQ_Code9At100M, ZQ_Code9At100M},
      {9, 3, ZQ_Invalid, ZQ_Invalid},
      // Rates 0, 6 and 7 name no rate; on TARVO 6 and 7 read as 1G and 10G.
      {2, 0, ZQ_Invalid, ZQ_Invalid},
      {3, 6, ZQ_Code3At1G, ZQ_Invalid},
      {4, 7, ZQ_Connected10G, ZQ_Invalid},
      {4, 6, ZQ_Connected1G, ZQ_Invalid},
      {10, 3, ZQ_Invalid, ZQ_Invalid},
      {31, 3, ZQ_Invalid, ZQ_Invalid},
  };
  for (const Row& r : rows)
    for (std::uint32_t kind : kKinds) {
      show(r.code, r.rateBits);
      EXPECT_EQ(get(kind).state, kind == ZQ_TARVO ? r.tarvo : r.others)
          << "kind " << kind << " code " << r.code << " rate " << r.rateBits;
    }
}

TEST_F(ConnectionStatus, ResetWinsOverHoldAndHardResetCountsOnTarvoOnly) {
  show(4, 3);
  for (std::uint32_t kind : kKinds) {
    // Reset and both hold bits are present together, and reset has to win. Below, the hold bits
    // are cleared so that bit 14 is tested alone.
    poke(kChip, 0x8000);
    poke(kProc, 0x0041);
    EXPECT_EQ(get(kind).state, ZQ_Reset) << kind;
    poke(kChip, 0x4000);
    poke(kProc, 0x0000);
    EXPECT_EQ(get(kind).state, kind == ZQ_TARVO ? ZQ_Reset : ZQ_Connected10G) << kind;
  }
  // TARVO reads 1E.0000 for bit 14, then again for bit 15; the others once.
  rec().clear();
  // With no reset bit set, TARVO goes on from its first check to the second, which is what makes
  // two reads.
  poke(kChip, 0);
  get(ZQ_TARVO);
  EXPECT_EQ(reads(kChip), 2u);
  rec().clear();
  get(ZQ_KESH);
  EXPECT_EQ(reads(kChip), 1u);
}

TEST_F(ConnectionStatus, HeldNeedsBit0OnTheFirstReadAndBit6OnTheSecond) {
  show(4, 3);
  // The queued values answer successive reads of 1E.C001. Each has just one of the two bits, so
  // the state is held only if bit 0 is taken from the first read and bit 6 from the second; the
  // swapped pair below must not count as held.
  phy.queueReads(kProc.mmd, kProc.reg, {0x0001, 0x0040});
  EXPECT_EQ(get(ZQ_ULMA).state, ZQ_ProcessorHeld);
  phy.queueReads(kProc.mmd, kProc.reg, {0x0040, 0x0001});
  EXPECT_EQ(get(ZQ_ULMA).state, ZQ_Connected10G);
  simphy::setConnectionState(phy, ZQ_ProcessorHeld);
  EXPECT_EQ(get(ZQ_TARVO).state, ZQ_ProcessorHeld);
}

TEST_F(ConnectionStatus, StatusBitsDuplexAndRole) {
  struct Row {
    std::uint16_t c800, c810, an;
    std::uint32_t fullDuplex, bit8State, slave, bit14, bit15;
  };
  // Bit 0 of 7.C800 is full duplex. Bit 8 of 7.C810 is reported as 1 when clear or 2 when set in
  // the rows with code 3 or 4, and as 0 in the rows with codes 2 and 9. Slave is the inverse of
  // bit 14 of 7.0021: 0x4000 gives 0 and 0xBFFF gives 1.
  const Row rows[] = {
      {0x0007, 4 << 9, 0x0000, 1, 1, 1, 0, 0},
      {0x0006, 4 << 9 | 0x0100, 0x4000, 0, 2, 0, 0, 0},
      {0x0006, 3 << 9 | 0x0100, 0x0000, 0, 2, 1, 0, 0},
      {0x0006, 2 << 9 | 0x0100 | 0x8000, 0x4000, 0, 0, 0, 0, 1},
      {0x0006, 9 << 9 | 0x4000, 0xBFFF, 0, 0, 1, 1, 0},
  };
  for (const Row& r : rows) {
    poke(kRate, r.c800);
    poke(kCode, r.c810);
    poke({0x07, 0x0021}, r.an);
    poke({0x07, 0xC811}, 0xBEEF);
    const auto s = get(ZQ_PIRN);
    EXPECT_EQ(s.fullDuplex, r.fullDuplex);
    EXPECT_EQ(s.c810Bit8State, r.bit8State);
    EXPECT_EQ(s.slave, r.slave);
    EXPECT_EQ(s.c810Bit14, r.bit14);
    EXPECT_EQ(s.c810Bit15, r.bit15);
    EXPECT_EQ(s.c811Value, 0xBEEF);
  }
}

TEST_F(ConnectionStatus, SystemInterfaceModeOfEveryCode) {
  // 4.E812 bits 7:3 -> mode, each code's mode written out.
  constexpr std::array<ZQ_SystemInterfaceMode, 11> expected{
      ZQ_SysIntfMode1, ZQ_SysIntfMode2, ZQ_SysIntfMode0, ZQ_SysIntfMode7,
      ZQ_SysIntfMode3, ZQ_SysIntfMode4, ZQ_SysIntfMode6, ZQ_SysIntfMode5,
      ZQ_SysIntfMode8, ZQ_SysIntfMode9, ZQ_SysIntfMode10};
  for (std::uint32_t kind : {ZQ_KESH, ZQ_DOVA})
    for (std::uint16_t code = 0; code < 32; ++code) {
      poke({0x04, 0xE812}, static_cast<std::uint16_t>(code << 3));
      // The table ends at code 10; codes 11 to 31 are expected to give no mode, so the index stays
      // in range.
      EXPECT_EQ(get(kind).sysIntfMode, code < 11 ? expected[code] : ZQ_SysIntfNone) << code;
    }
}

TEST_F(ConnectionStatus, SystemInterfaceFields) {
  struct Row {
    std::uint16_t e812;
    std::uint32_t rate, flag12, flag13, status;
  };
  // The rate is bits 11:8 with values above 7 reported as 7, the flags are bits 12 and 13, and the
  // status is bits 15:14. So 0x4700 gives rate 7 and status 1.
  const Row rows[] = {
      {0x0C00, 7, 0, 0, 0},  // a rate field of 12 reads as 7
      {0x0500, 5, 0, 0, 0},
      {0x1F00, 7, 1, 0, 0},
      {0x2000, 0, 0, 1, 0},
      {0xC000, 0, 0, 0, 3},
      {0x4700, 7, 0, 0, 1},
  };
  for (const Row& r : rows) {
    poke({0x04, 0xE812}, r.e812);
    rec().clear();
    const auto s = get(ZQ_ULMA);
    EXPECT_EQ(s.sysIntfRate, r.rate) << std::hex << r.e812;
    EXPECT_EQ(s.sysIntfFlag12, r.flag12) << std::hex << r.e812;
    EXPECT_EQ(s.sysIntfFlag13, r.flag13) << std::hex << r.e812;
    EXPECT_EQ(s.sysIntfStatus, r.status) << std::hex << r.e812;
    EXPECT_EQ(reads({0x04, 0xE812}), 5u);  // once per field
  }
}

TEST_F(ConnectionStatus, TarvoReportsFixedSystemInterfaceWithoutReading) {
  // A nonzero register that would decode to other values, so the fixed ones cannot come from it.
  poke({0x04, 0xE812}, 0x1234);
  const auto s = get(ZQ_TARVO);
  EXPECT_EQ(reads({0x04, 0xE812}), 0u);
  EXPECT_EQ(s.sysIntfMode, ZQ_SysIntfNone);
  EXPECT_EQ(s.sysIntfRate, 7u);
  EXPECT_EQ(s.sysIntfStatus, 3u);
  EXPECT_EQ(s.sysIntfFlag12, 0u);
  EXPECT_EQ(s.sysIntfFlag13, 0u);
}

TEST_F(ConnectionStatus, KindAboveFourReadsNothingAndKeepsTheInterfaceFields) {
  ZQ_ConnectionStatus s{};
  // Each interface field gets its own value, so a field that is overwritten or swapped shows. The
  // fields set to 9 below are the ones the getter has to clear.
  s.sysIntfMode = static_cast<ZQ_SystemInterfaceMode>(0x5A5A);
  s.sysIntfRate = 0x1111;
  s.sysIntfFlag12 = 0x2222;
  s.sysIntfFlag13 = 0x3333;
  s.sysIntfStatus = 0x4444;
  s.c810Bit14 = s.c810Bit15 = s.fullDuplex = s.c810Bit8State = 9;
  s.c811Value = 9;
  simphy::setConnectionState(phy, ZQ_Connected10G);
  const ZQ_PortHandle h = port(5);
  EXPECT_EQ(ZQ_API_GetConnectionStatus(&h, &s), ZQ_SUCCESS);
  EXPECT_EQ(rec().calls().size(), 0u) << trace();
  // The result is what registers reading zero would give: connection code 0, and slave 1 because
  // the role bit is clear.
  EXPECT_EQ(s.state, ZQ_Code0);
  EXPECT_EQ(s.slave, 1u);
  EXPECT_EQ(s.c810Bit14 | s.c810Bit15 | s.fullDuplex | s.c810Bit8State | s.c811Value, 0u);
  EXPECT_EQ(s.sysIntfMode, 0x5A5A);
  EXPECT_EQ(s.sysIntfRate, 0x1111u);
  EXPECT_EQ(s.sysIntfFlag12, 0x2222u);
  EXPECT_EQ(s.sysIntfFlag13, 0x3333u);
  EXPECT_EQ(s.sysIntfStatus, 0x4444u);
}

TEST_F(ConnectionStatus, NamedStateSetterRoundTrips) {
  for (std::uint32_t kind : kKinds)
    for (int v = ZQ_Reset; v <= ZQ_Invalid; ++v) {
      const auto state = static_cast<ZQ_ConnectionState>(v);
      // TARVO cuts the rate codes 4 and 5 to 0 and 1, so the 2.5G and 5G states cannot be read
      // back on it and are skipped.
      const bool tarvoCannot =
          kind == ZQ_TARVO && (state == ZQ_Code2At5G || state == ZQ_Code2At2G5 ||
                               state == ZQ_Code3At5G || state == ZQ_Code3At2G5 ||
                               state == ZQ_Connected5G || state == ZQ_Connected2G5);
      if (tarvoCannot) continue;
      // The states follow one another on the same PHY, beginning with reset, so the setter also
      // has to undo what the previous state left in the registers.
      simphy::setConnectionState(phy, state);
      EXPECT_EQ(get(kind).state, state) << "kind " << kind << " state " << v;
    }
}

}  // namespace
}  // namespace merrowtest
