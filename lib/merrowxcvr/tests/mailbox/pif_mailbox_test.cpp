// The four PIF mailbox operations on the simulated PHY's PIF engine.
#include <functional>

#include "pif_case.h"

namespace merrowtest {
namespace {

// The registers in 0x1E carry the command, the status and the first or only access. Those in 0x04
// carry the register, data and device of a pair's second access.
constexpr Reg kPifReg{0x1E, 0xC47C}, kPifData{0x1E, 0xC47D}, kPifCommand{0x1E, 0xC47E},
    kPifStatus{0x1E, 0xC47F}, kPifReg2{0x04, 0xE41D}, kPifData2{0x04, 0xE41E},
    kPifDevice2{0x04, 0xE41F};

class Mailbox : public PifCase {
 protected:
  ZQ_PortHandle h = port(ZQ_KESH);
};

TEST_F(Mailbox, SingleWriteAndRead) {
  // ZQ_TARVO is left out because it has no mailbox; the last test covers that.
  for (std::uint32_t kind : {ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA}) {
    const ZQ_PortHandle k = port(kind);
    rec().clear();
    pif.clearLog();
    // The arguments are wider than their fields on purpose: device 0x31C is cut to 0x1C and value
    // 0x1ABCD to 0xABCD. The command word is 0x0200 for a write plus the device, giving 0x021C.
    // Status is cleared before the command goes out, so a result left from an earlier operation
    // cannot pass for this one.
    EXPECT_EQ(ZQ_API_MDIO_Write_PIFMailbox(&k, 0x31C, 0x0094, 0x1ABCD), ZQ_SUCCESS);
    EXPECT_EQ(accesses(), (std::vector<Access>{{Op::Write, kPifStatus, 0},
                                               {Op::Write, kPifReg, 0x0094},
                                               {Op::Write, kPifData, 0xABCD},
                                               {Op::Write, kPifCommand, 0x021C},
                                               {Op::Read, kPifStatus, 0},
                                               {Op::Read, kPifStatus, 0},
                                               {Op::Read, kPifStatus, 1}}));
    EXPECT_EQ(pif.peek(kEye, 0x0094), 0xABCD);

    rec().clear();
    std::uint32_t v = 0xDEAD;
    // A read uses 0x0100 in place of 0x0200 and fetches the data register only once status reads
    // 1.
    EXPECT_EQ(ZQ_API_MDIO_Read_PIFMailbox(&k, 0x1C, 0x0094, &v), ZQ_SUCCESS);
    EXPECT_EQ(v, 0xABCDu);
    EXPECT_EQ(accesses(), (std::vector<Access>{{Op::Write, kPifStatus, 0},
                                               {Op::Write, kPifReg, 0x0094},
                                               {Op::Write, kPifCommand, 0x011C},
                                               {Op::Read, kPifStatus, 0},
                                               {Op::Read, kPifStatus, 0},
                                               {Op::Read, kPifStatus, 1},
                                               {Op::Read, kPifData, 0xABCD}}));
    // The PIF log was cleared once per kind, unlike the recorder, so it holds both the write and
    // the read.
    EXPECT_EQ(pif.log(), (std::vector<PifAccess>{{true, kEye, 0x0094, 0xABCD},
                                                  {false, kEye, 0x0094, 0xABCD}}));
  }
}

TEST_F(Mailbox, PairWriteAndRead) {
  // A pair adds 0x1000 to the command: 0x1000 + 0x0200 + device 0x1E = 0x121E. The second device
  // has a register of its own.
  EXPECT_EQ(ZQ_API_MDIO_Write_PIFMailbox2(&h, 0x1E, 0x80A0, 0x1111, 0x1E, 0x80A1, 0x2222),
            ZQ_SUCCESS);
  const std::vector<Access> w = writes();
  EXPECT_EQ(w, (std::vector<Access>{{Op::Write, kPifStatus, 0},
                                    {Op::Write, kPifReg, 0x80A0},
                                    {Op::Write, kPifData, 0x1111},
                                    {Op::Write, kPifReg2, 0x80A1},
                                    {Op::Write, kPifData2, 0x2222},
                                    {Op::Write, kPifDevice2, 0x001E},
                                    {Op::Write, kPifCommand, 0x121E}}));
  // Device 0x1E is the PHY's own MMD 0x1E.
  EXPECT_EQ(peek({0x1E, 0x80A0}), 0x1111);
  EXPECT_EQ(peek({0x1E, 0x80A1}), 0x2222);

  pif.poke(kEye, 0x0038, 0x3838);
  rec().clear();
  std::uint32_t a = 0, b = 0;
  // The extra bit in 0x21E must be dropped: it is the write bit of the command word, and keeping
  // it would give 0x131E instead of 0x111E. The first value read back is the 0x2222 written above.
  EXPECT_EQ(ZQ_API_MDIO_Read_PIFMailbox2(&h, 0x21E, 0x80A1, &a, 0x1C, 0x0038, &b), ZQ_SUCCESS);
  EXPECT_EQ(a, 0x2222u);
  EXPECT_EQ(b, 0x3838u);
  EXPECT_EQ(writes(), (std::vector<Access>{{Op::Write, kPifStatus, 0},
                                           {Op::Write, kPifReg, 0x80A1},
                                           {Op::Write, kPifReg2, 0x0038},
                                           {Op::Write, kPifDevice2, 0x001C},
                                           {Op::Write, kPifCommand, 0x111E}}));
  EXPECT_EQ(readRegs().back(), kPifData2);
}

// The four operations, each with its out values.
struct Operation {
  const char* name;
  // One signature lets the tests loop over all four operations. The writes ignore both out
  // pointers, so the checks on a and b say something only for the reads.
  std::function<ZQ_ReturnCode(const ZQ_PortHandle*, std::uint32_t*, std::uint32_t*)> call;
};

// The order matters, since a test below picks the pair read by index 3.
const Operation kOperations[] = {
    {"write",
     [](const ZQ_PortHandle* p, std::uint32_t*, std::uint32_t*) {
       return ZQ_API_MDIO_Write_PIFMailbox(p, 0x1C, 0x0001, 0x55);
     }},
    {"write pair",
     [](const ZQ_PortHandle* p, std::uint32_t*, std::uint32_t*) {
       return ZQ_API_MDIO_Write_PIFMailbox2(p, 0x1C, 0x0001, 0x55, 0x1C, 0x0002, 0x66);
     }},
    {"read",
     [](const ZQ_PortHandle* p, std::uint32_t* a, std::uint32_t*) {
       return ZQ_API_MDIO_Read_PIFMailbox(p, 0x1C, 0x0001, a);
     }},
    {"read pair",
     [](const ZQ_PortHandle* p, std::uint32_t* a, std::uint32_t* b) {
       return ZQ_API_MDIO_Read_PIFMailbox2(p, 0x1C, 0x0001, a, 0x1C, 0x0002, b);
     }},
};

TEST_F(Mailbox, ErrorOnTheFirstStatusReadIsNotRetried) {
  pif.script({}, PifOutcome::error(1));
  for (const Operation& op : kOperations) {
    rec().clear();
    std::uint32_t a = 0xAAAA, b = 0xBBBB;
    EXPECT_EQ(op.call(&h, &a, &b), ZQ_PIF_ERROR) << op.name;
    // One status read and one command show that neither the polling nor the operation is repeated
    // after an error.
    EXPECT_EQ(reads(kPifStatus), 1u) << op.name;
    EXPECT_EQ(writesTo(kPifCommand), 1u) << op.name;
    // The last bus access is the status read, so the data registers are not read after a failure
    // and the out values keep their fill.
    EXPECT_EQ(rec().calls().back().reg, kPifStatus.reg) << op.name;
    EXPECT_EQ(a, 0xAAAAu) << op.name;
    EXPECT_EQ(b, 0xBBBBu) << op.name;
  }
  EXPECT_TRUE(pif.log().empty());
}

TEST_F(Mailbox, StatusThatNeverEndsGives235AfterExactly700Reads) {
  pif.script({}, PifOutcome::stuck(3));
  for (const Operation& op : kOperations) {
    rec().clear();
    std::uint32_t a = 0xAAAA, b = 0xBBBB;
    EXPECT_EQ(op.call(&h, &a, &b), ZQ_PIF_TIMEOUT) << op.name;
    // The limit counts status reads, not time: after 700 without an end the operation gives up,
    // with no further bus access.
    EXPECT_EQ(reads(kPifStatus), 700u) << op.name;
    EXPECT_EQ(rec().calls().back().reg, kPifStatus.reg) << op.name;
    EXPECT_EQ(a, 0xAAAAu) << op.name;
    EXPECT_EQ(b, 0xBBBBu) << op.name;
  }
  // Done on the 700th read is still in time.
  pif.script({}, PifOutcome::done(700));
  std::uint32_t a = 0, b = 0;
  // Together with the loop above this pins the limit as inclusive: an operation that ends on read
  // 700 succeeds.
  EXPECT_EQ(kOperations[3].call(&h, &a, &b), ZQ_SUCCESS);
}

TEST_F(Mailbox, NoMailboxOnTarvoOrAboveFour) {
  for (std::uint32_t kind : {0u, 5u, 6u, 0xFFFFFFFFu})
    for (const Operation& op : kOperations) {
      const ZQ_PortHandle k{kind, kAddr};
      rec().clear();
      std::uint32_t a = 0xAAAA, b = 0xBBBB;
      // The code is the same as for a real timeout; only the empty recorder tells the two apart.
      // The kind 0xFFFFFFFF checks the far end of the unsigned range.
      EXPECT_EQ(op.call(&k, &a, &b), ZQ_PIF_TIMEOUT) << op.name << " kind " << kind;
      EXPECT_TRUE(rec().calls().empty()) << op.name << " kind " << kind;
      EXPECT_EQ(a, 0xAAAAu);
      EXPECT_EQ(b, 0xBBBBu);
    }
  // Covers all 16 combinations at once, as the command list is not cleared inside the loops.
  EXPECT_TRUE(pif.commands().empty());
}

}  // namespace
}  // namespace merrowtest
