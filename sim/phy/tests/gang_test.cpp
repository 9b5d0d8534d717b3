// Gang answering on the bus, the processor block on 1E.C001 and the
// mailbox's faults.
#include "simphy/gang.h"

#include <memory>
#include <string>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/processor.h"
#include "simphy/testing.h"

namespace simphy {
namespace {

constexpr std::uint32_t kGang = 0x1F;

class Gang : public BusTest {
 protected:
  Gang() {
    tarvo.setFamily(ZQ_TARVO);
    for (Phy* p : {&kesh, &ulma}) p->poke(0x1E, 0xC447, 0xFF00 | kGang);
    tarvo.poke(0x1E, 0xC440, 0xF00F | kGang << 4);
  }
  void open(Phy& p) { p.setBits(0x1E, 0xC471, 0x0040); }
  void gangWrite(std::uint32_t mmd, std::uint32_t reg, std::uint32_t v) {
    ZQ_API_MDIO_Write(kGang, mmd, reg, v);
  }

  Phy& kesh = bus.add(0x02);
  Phy& ulma = bus.add(0x03);
  Phy& tarvo = bus.add(0x04);
};

TEST_F(Gang, WritesReachEveryOpenPhyWhoseFieldMatches) {
  open(kesh);
  open(tarvo);
  ulma.poke(0x1E, 0xC471, 0xFFBF);  // everything but the gang bit
  gangWrite(0x1E, 0xC441, 0x1234);
  EXPECT_EQ(kesh.peek(0x1E, 0xC441), 0x1234);
  EXPECT_EQ(tarvo.peek(0x1E, 0xC441), 0x1234);  // its field is 1E.C440 bits 8:4
  EXPECT_EQ(ulma.peek(0x1E, 0xC441), 0);
  EXPECT_EQ(bus.recorder().count(Op::Write), 1u);  // one bus access

  // A field that names another address, and a TARVO whose address sits in
  // the other family's field, do not answer.
  kesh.poke(0x1E, 0xC447, 0x001E);
  tarvo.poke(0x1E, 0xC440, 0x01E0);
  tarvo.poke(0x1E, 0xC447, kGang);
  open(ulma);
  gangWrite(0x1E, 0xC441, 0x5678);
  EXPECT_EQ(kesh.peek(0x1E, 0xC441), 0x1234);
  EXPECT_EQ(tarvo.peek(0x1E, 0xC441), 0x1234);
  EXPECT_EQ(ulma.peek(0x1E, 0xC441), 0x5678);
}

TEST_F(Gang, MembersKeepTheirOwnAddressAndTheMailboxRunsOnEach) {
  open(kesh);
  open(ulma);
  ZQ_API_MDIO_Write(0x02, 0x1E, 0xC441, 0x0001);
  EXPECT_EQ(kesh.peek(0x1E, 0xC441), 1);
  EXPECT_EQ(ulma.peek(0x1E, 0xC441), 0);
  for (auto [reg, v] : {std::pair{0x0200u, 0x1000u},
                        {0x0200u, 0u},
                        {0x0202u, 0x3FFEu},
                        {0x0203u, 0u},
                        {0x0204u, 0x3334u},
                        {0x0205u, 0x3132u},
                        {0x0200u, 0xC000u}})
    gangWrite(0x1E, reg, v);
  for (Phy* p : {&kesh, &ulma}) {
    EXPECT_EQ(p->memory().word(0x3FFE0000), 0x33343132u);
    EXPECT_EQ(ZQ_API_MDIO_Read(p->address(), 0x1E, 0x0201), 0x8EE5);  // XMODEM of "3412"
  }
  EXPECT_TRUE(bus.violations().empty()) << bus.violations().text();
}

TEST_F(Gang, AReadThatOnlyTheGangAnswersIsARuleBreak) {
  open(kesh);
  EXPECT_EQ(ZQ_API_MDIO_Read(kGang, 0x1E, 0x0201), 0xFFFF);
  ASSERT_EQ(bus.violations().list().size(), 1u);
  EXPECT_NE(bus.violations().list()[0].find("only a gang answers"), std::string::npos)
      << bus.violations().text();
  bus.violations().clear();

  // A PHY of that address of its own answers reads and the gang's writes.
  Phy& own = bus.add(kGang);
  own.poke(0x1E, 0xC84E, 0x0042);
  EXPECT_EQ(ZQ_API_MDIO_Read(kGang, 0x1E, 0xC84E), 0x0042);
  gangWrite(0x1E, 0xC441, 0x0007);
  EXPECT_EQ(own.peek(0x1E, 0xC441), 7);
  EXPECT_EQ(kesh.peek(0x1E, 0xC441), 7);
}

TEST_F(Gang, AWriteNobodyAnswersIsStillARuleBreak) {
  gangWrite(0x1E, 0xC441, 1);  // no gang open
  EXPECT_EQ(bus.violations().list().size(), 1u) << bus.violations().text();
  bus.violations().clear();
}

TEST_F(Gang, ADroppedWordIsLostWholeOnOnePhy) {
  open(kesh);
  open(ulma);
  ulma.mailbox().dropWriteCommand(1);
  gangWrite(0x1E, 0x0202, 0x3FFE);
  gangWrite(0x1E, 0x0203, 0x0000);
  for (std::uint32_t w : {0x11111111u, 0x22222222u, 0x33333333u}) {
    gangWrite(0x1E, 0x0204, w >> 16);
    gangWrite(0x1E, 0x0205, w & 0xFFFF);
    gangWrite(0x1E, 0x0200, 0xC000);
  }
  EXPECT_EQ(kesh.memory().word(0x3FFE0004), 0x22222222u);
  EXPECT_EQ(ulma.memory().word(0x3FFE0004), 0x33333333u);  // the second word never came
  EXPECT_EQ(ulma.memory().word(0x3FFE0008), 0u);
  EXPECT_EQ(ulma.mailbox().droppedWords(), 1u);
  EXPECT_EQ(ulma.mailbox().writeCommands(), 2u);
  EXPECT_NE(kesh.mailbox().crc(), ulma.mailbox().crc());
}

TEST_F(Gang, WritesToAnIgnoredRangeDoNotStick) {
  kesh.memory().setWord(0x3FFE028C, 0xAABB0400);
  kesh.memory().ignoreWrites(0x3FFE028C, 2);
  for (auto [reg, v] : {std::pair{0x0202u, 0x3FFEu},
                        {0x0203u, 0x028Cu},
                        {0x0204u, 0x1122u},
                        {0x0205u, 0x3344u},
                        {0x0200u, 0xC000u}})
    ZQ_API_MDIO_Write(0x02, 0x1E, reg, v);
  EXPECT_EQ(kesh.memory().word(0x3FFE028C), 0x11220400u);  // bytes 2 and 3 took
  kesh.memory().setByte(0x3FFE028C, 0x10);                 // the model's own setter still does
  EXPECT_EQ(kesh.memory().byte(0x3FFE028C), 0x10);
}

class ProcessorBlock : public BusTest {
 protected:
  void wr(std::uint16_t v) { ZQ_API_MDIO_Write(phy.address(), 0x1E, 0xC001, v); }
  Phy& phy = bus.add(0x06);
};

TEST_F(ProcessorBlock, HoldResetPulseAndStart) {
  Processor& cpu = phy.processor();
  EXPECT_EQ(&cpu, &phy.processor());  // one block per PHY
  std::vector<std::uint16_t> restarts;
  cpu.onRestart([&](std::uint16_t v) { restarts.push_back(v); });
  phy.memory().setWord(0x40000000, 0xCAFEF00D);
  wr(0x0041);
  EXPECT_EQ(cpu.state(), Processor::State::Held);
  wr(0x8041);
  EXPECT_EQ(cpu.state(), Processor::State::Reset);
  wr(0x0040);
  EXPECT_EQ(cpu.state(), Processor::State::Running);
  EXPECT_EQ(cpu.restarts(), 1u);
  EXPECT_EQ(cpu.ramStarts(), 1u);
  phy.memory().setWord(0x40000000, 0);  // the image it started from is kept
  EXPECT_EQ(cpu.imageAtStart().word(0x40000000), 0xCAFEF00Du);
  wr(0x0041);
  wr(0x0040);  // released from a hold, not from reset: no restart
  wr(0x8000);
  wr(0x0000);  // out of reset without bit 6: runs, but not from RAM
  EXPECT_EQ(cpu.restarts(), 2u);
  EXPECT_EQ(cpu.ramStarts(), 1u);
  EXPECT_EQ(restarts, (std::vector<std::uint16_t>{0x0040, 0x0000}));
}

TEST_F(ProcessorBlock, TarvoRunsFromRamOnlyWithBootState01) {
  phy.setFamily(ZQ_TARVO);
  phy.processor();
  for (std::uint16_t state : {0x0000, 0x4000, 0x6000, 0x2000}) {
    phy.poke(0x1E, 0xC840, state | 0x1000);
    wr(0x8041);
    wr(0x0040);
  }
  EXPECT_EQ(phy.processor().restarts(), 4u);
  EXPECT_EQ(phy.processor().ramStarts(), 1u);
}

}  // namespace
}  // namespace simphy
