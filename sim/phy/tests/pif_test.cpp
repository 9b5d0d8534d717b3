// The PIF engine behind the mailbox registers, and the SERDES eye registers
// of device 0x1C behind it, driven register by register through the hooks.
#include <optional>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/eye.h"
#include "simphy/pif.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kAddr = 0x0B;

// The bus owns the PHY and the engine attaches to it, so phy is declared before pif: members are
// initialised in that order.
class Pif : public BusTest {
 protected:
  Phy& phy = bus.add(kAddr);
  PifEngine pif{phy};

  std::uint16_t rd(std::uint32_t mmd, std::uint32_t reg) {
    return ZQ_API_MDIO_Read(kAddr, mmd, reg);
  }
  void wr(std::uint32_t mmd, std::uint32_t reg, std::uint32_t v) {
    ZQ_API_MDIO_Write(kAddr, mmd, reg, v);
  }
  // Sends a command as the host does and returns the status reads up to
  // and including the first that shows done or error (at most `limit`).
  std::vector<std::uint16_t> send(std::uint16_t word, std::uint16_t reg, std::uint16_t value = 0,
                                  int limit = 20) {
    // The old status is cleared first and the command word goes last, so register and value are in
    // place when the command starts.
    wr(0x1E, 0xC47F, 0);
    wr(0x1E, 0xC47C, reg);
    wr(0x1E, 0xC47D, value);
    wr(0x1E, 0xC47E, word);
    std::vector<std::uint16_t> seen;
    // The low four bits decide: 1 is done and 2 is error. Any other value, such as the 3 of a
    // stuck command, keeps the loop reading until the limit.
    while (static_cast<int>(seen.size()) < limit) {
      seen.push_back(rd(0x1E, 0xC47F));
      if ((seen.back() & 0xF) == 1 || (seen.back() & 0xF) == 2) break;
    }
    return seen;
  }
};

TEST_F(Pif, CommandIsDoneAfterAFewStatusReadsAndTakesEffectThen) {
  // Without a script a command shows 0 twice and done on the third status read.
  EXPECT_EQ(send(0x021C, 0x0094, 0x0155), (std::vector<std::uint16_t>{0, 0, 1}));
  EXPECT_EQ(pif.peek(0x1C, 0x0094), 0x0155);
  pif.poke(0x1C, 0x8096, 0x0042);
  EXPECT_EQ(send(0x011C, 0x8096).back(), 1);
  EXPECT_EQ(rd(0x1E, 0xC47D), 0x0042);
  // The log holds completed accesses in order, with true for a write. A read is logged with the
  // value it fetched, and the poke above leaves no entry.
  EXPECT_EQ(pif.log(), (std::vector<PifAccess>{{true, 0x1C, 0x0094, 0x0155},
                                                {false, 0x1C, 0x8096, 0x0042}}));
  ASSERT_EQ(pif.commands().size(), 2u);
  EXPECT_FALSE(pif.commands()[1].write);
  // Two commands at three status reads each.
  EXPECT_EQ(pif.statusReads(), 6u);
}

TEST_F(Pif, ScriptedErrorAndStuckCommandsChangeNothing) {
  // Each command takes the next outcome: error on its second read, 3 on every read, then done on
  // its first read.
  pif.script({PifOutcome::error(2), PifOutcome::stuck(3), PifOutcome::done(1)});
  EXPECT_EQ(send(0x021C, 0x0001, 7), (std::vector<std::uint16_t>{0, 2}));
  EXPECT_EQ(send(0x021C, 0x0001, 8, 50), std::vector<std::uint16_t>(50, 3));
  EXPECT_EQ(pif.peek(0x1C, 0x0001), 0);
  EXPECT_TRUE(pif.log().empty());
  // A new command replaces the stuck one.
  EXPECT_EQ(send(0x021C, 0x0001, 9), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(pif.peek(0x1C, 0x0001), 9);
  EXPECT_EQ(send(0x011C, 0x0001).size(), 3u);  // afterwards: the default
}

TEST_F(Pif, DecideOverridesTheScriptPerCommand) {
  // An empty optional passes the command on to the script or the default, so only a write of 0xBAD
  // fails here.
  pif.decide([](const PifCommand& c) -> std::optional<PifOutcome> {
    if (c.write && c.value == 0xBAD) return PifOutcome::error();
    return std::nullopt;
  });
  EXPECT_EQ(send(0x021C, 0x0002, 0xBAD).back(), 2);
  EXPECT_EQ(send(0x021C, 0x0002, 0x600D).back(), 1);
  EXPECT_EQ(pif.peek(0x1C, 0x0002), 0x600D);
}

TEST_F(Pif, PairCommandsCarryTheSecondRegisterInMmd4) {
  // The first register and value travel in 1E.C47C and 1E.C47D as usual, the second in 4.E41D and
  // 4.E41E, with the device in 4.E41F. The poked 0x1111 differs from the 0x2222 sent, so the
  // change shows.
  pif.poke(0x1C, 0x0038, 0x1111);
  wr(0x04, 0xE41D, 0x0038);
  wr(0x04, 0xE41E, 0x2222);
  wr(0x04, 0xE41F, 0x001C);
  EXPECT_EQ(send(0x121C, 0x0094, 0x3333).back(), 1);
  EXPECT_EQ(pif.peek(0x1C, 0x0094), 0x3333);
  EXPECT_EQ(pif.peek(0x1C, 0x0038), 0x2222);
  pif.poke(0x1C, 0x0094, 0x4444);
  EXPECT_EQ(send(0x111C, 0x0094).back(), 1);
  EXPECT_EQ(rd(0x1E, 0xC47D), 0x4444);
  EXPECT_EQ(rd(0x04, 0xE41E), 0x2222);
}

TEST_F(Pif, DeviceOneEIsThePhysOwnMmd1E) {
  std::vector<std::uint16_t> written;
  // The callback proves that the engine's write reaches the PHY's own register and not a separate
  // store.
  phy.onWrite(0x1E, 0x8081, [&](std::uint16_t v) { written.push_back(v); });
  EXPECT_EQ(send(0x021E, 0x8081, 0x8000).back(), 1);
  EXPECT_EQ(written, std::vector<std::uint16_t>{0x8000});
  phy.poke(0x1E, 0x80A0, 0x5A5A);
  EXPECT_EQ(send(0x011E, 0x80A0).back(), 1);
  EXPECT_EQ(rd(0x1E, 0xC47D), 0x5A5A);
  EXPECT_EQ(pif.peek(0x1E, 0x80A0), 0x5A5A);
  // Other devices have registers of their own.
  EXPECT_EQ(pif.peek(0x1C, 0x80A0), 0);
}

TEST_F(Pif, BadCommandWordsAreRecordedAndNeverComplete) {
  // A read has 01 in bits 9:8 and a write has 10. 0x0000 and 0x001E have neither and 0x031E has
  // both; the last three add bit 10, 13 or 15 to a read.
  for (std::uint16_t word : {0x0000, 0x001E, 0x031E, 0x041E | 0x0100, 0x211E, 0x811C}) {
    EXPECT_EQ(send(word, 0x0001, 0, 10), std::vector<std::uint16_t>(10, 0)) << std::hex << word;
    ASSERT_EQ(bus.violations().list().size(), 1u) << std::hex << word;
    EXPECT_NE(bus.violations().list()[0].find("PIF command word"), std::string::npos);
    bus.violations().clear();
  }
  EXPECT_TRUE(pif.commands().empty());
  // Device bytes 0xFF and 0x00 are both accepted, and so is bit 12, the pair form, on a read and
  // on a write.
  for (std::uint16_t word : {0x01FF, 0x0200, 0x111E, 0x121C}) send(word, 0x0001);
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

// ---- eye registers ------------------------------------------------------

class Eye : public Pif {
 protected:
  SerdesEye eye{pif};
  // ASSERT_EQ needs a function that returns void, which is why pifRead uses EXPECT_EQ. A failure
  // here leaves only this helper, not the test.
  void pifWrite(std::uint16_t reg, std::uint16_t v) { ASSERT_EQ(send(0x021C, reg, v).back(), 1); }
  std::uint16_t pifRead(std::uint16_t reg) {
    EXPECT_EQ(send(0x011C, reg).back(), 1);
    return rd(0x1E, 0xC47D);
  }
};

TEST_F(Eye, LaneMeasuresAtItsPositionsAfterScriptedDoneReads) {
  const std::uint16_t base = SerdesEye::laneRegister(2, 0);
  // Upper bytes are filled beforehand to show that the start write and the result replace only the
  // low bytes.
  pif.poke(0x1C, base + 0x25, 0xAB00);
  pif.poke(0x1C, base + 0x1F, 0x1200);
  pifWrite(base + 0x21, 0x85);  // x field 5 (bit 7 is not part of it)
  pifWrite(base + 0x22, 0x3F);
  // Bit 2 starts the measurement, so both positions have to be written before it.
  pifWrite(base + 0x1F, 0x04);
  EXPECT_EQ(pif.peek(0x1C, base + 0x1F), 0x1204);  // the upper byte is the PHY's
  EXPECT_EQ(pifRead(base + 0x20) & 0x04, 0);
  EXPECT_EQ(pifRead(base + 0x20) & 0x04, 0);
  EXPECT_EQ(pifRead(base + 0x20) & 0x04, 4);  // the third read
  // The result is split over two registers, its high byte at +0x25 and its low byte at +0x26.
  const std::uint16_t v = SerdesEye::laneValue(2, 5, 0x3F);
  EXPECT_EQ(pif.peek(0x1C, base + 0x25), 0xAB00 | (v >> 8));
  EXPECT_EQ(pif.peek(0x1C, base + 0x26), v & 0xFF);
  // Dropping the start bit takes done away again without counting as another measurement.
  pifWrite(base + 0x1F, 0x00);
  EXPECT_EQ(pifRead(base + 0x20) & 0x04, 0);
  EXPECT_EQ(eye.measurements(2), 1u);
  EXPECT_EQ(eye.measurements(0), 0u);

  // With no read count, done never shows however long the host polls.
  eye.doneAfterReads(std::nullopt);
  pifWrite(base + 0x1F, 0x04);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(pifRead(base + 0x20) & 0x04, 0);
}

TEST_F(Eye, LaneValuesDifferAtEveryPoint) {
  // 4 lanes x 128 x 64 positions make 32768 points, which fit in the 65536 values without a
  // repeat. A mixed-up lane or axis therefore shows in the value.
  std::vector<bool> seen(0x10000);
  for (unsigned lane = 0; lane < 4; ++lane)
    for (unsigned x = 0; x < 128; ++x)
      for (unsigned y = 0; y < 64; ++y) {
        const auto v = SerdesEye::laneValue(lane, static_cast<std::uint8_t>(x),
                                            static_cast<std::uint8_t>(y));
        ASSERT_FALSE(seen[v]) << lane << " " << x << " " << y;
        seen[v] = true;
      }
}

TEST_F(Eye, LaneRegisterWriteAboveEightBitsIsRecorded) {
  // Bit 8 is outside the register. The command still ends as done and 0x01 is stored, but the
  // write is recorded.
  pifWrite(SerdesEye::laneRegister(1, 0x57), 0x0101);
  ASSERT_EQ(bus.violations().list().size(), 1u);
  EXPECT_NE(bus.violations().list()[0].find("8-bit register"), std::string::npos);
  bus.violations().clear();
  EXPECT_EQ(pif.peek(0x1C, SerdesEye::laneRegister(1, 0x57)), 0x0001);
}

TEST_F(Eye, UlmaResultFollowsThePhaseAndOffsetInForce) {
  // The phase sits in bits 8:1, so 37 gives 0x804B with bits 15 and 0 set around it. The offset
  // sits in bits 14:8, so 99 gives 0xE355; its low byte and bit 15 do not affect the result.
  pifWrite(0x0094, 0x8000 | 37 << 1 | 1);
  pifWrite(0x0038, 0x8000 | 99 << 8 | 0x55);
  EXPECT_EQ(pifRead(0x002A), SerdesEye::ulmaValue(37, 99));
  // Only the phase is rewritten, so the offset of 99 stays in force.
  pifWrite(0x0094, 191 << 1);
  EXPECT_EQ(pifRead(0x002A), SerdesEye::ulmaValue(191, 99));
  std::vector<bool> seen(0x10000);
  for (unsigned p = 0; p < 256; ++p)
    for (unsigned o = 0; o < 128; ++o) {
      const auto v =
          SerdesEye::ulmaValue(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(o));
      ASSERT_FALSE(seen[v]) << p << " " << o;
      seen[v] = true;
    }
}

}  // namespace
}  // namespace simphy
