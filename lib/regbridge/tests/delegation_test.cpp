// ZQ_API_MDIO_Read / ZQ_API_MDIO_Write: the register lists that pick the PIF
// mailbox, the mailbox and memory-window sequences as the PHY sees them, and
// their failures.
#include <string>

#include "mdio_fixture.h"

namespace {

using regtest::kPhy;
using regtest::stderr_of;

// The tests establish which accesses go directly to a PHY register and which take a detour,
// through the PIF mailbox at 1E.C47C to 1E.C47F or, for MMD 10, through the memory mailbox around
// 1E.0200. The list predicates are swept on their own first; after that the recorded PHY frames
// are compared with literal sequences. A test that wants a PIF command to complete has to call
// pif_responds() beforehand, because otherwise the status stays 0 and the retries run out. Retries
// that end well leave a failure code of 0, so captured stderr text is what reveals them.
constexpr uint32_t kPifMmd = 0x1E;

class Delegation : public regtest::Mdio {
 protected:
  void SetUp() override {
    Mdio::SetUp();
    HW_SetDefault_PHY_ID(0);
  }
  // The PHY-side trace: one line per frame, "W 02 1E.C47F <- 0000".
  static std::vector<std::string> phy_trace() {
    std::vector<std::string> out;
    for (const auto& c : bus().recorder().calls()) out.push_back(simphy::describe(c));
    return out;
  }
  // A PIF mailbox that carries out each command and reports `status`.
  static void pif_responds(uint16_t status = 1) {
    simphy::Phy& p = phy();
    // The handler hangs on the command register because writing it starts the request. The
    // register number in C47C, and for a write the data in C47D, must already be in place.
    p.onWrite(kPifMmd, 0xC47E, [&p, status](uint16_t cmd) {
      p.poke(kPifMmd, 0xC47E, cmd);
      // The low five bits of the command are the MMD, 0x200 asks for a write and 0x100 for a read.
      // So 0x021C writes to MMD 0x1C (28) and 0x011F reads from MMD 0x1F.
      const uint32_t mmd = cmd & 0x1F, reg = p.peek(kPifMmd, 0xC47C);
      if (cmd & 0x200) p.poke(mmd, reg, p.peek(kPifMmd, 0xC47D));
      if (cmd & 0x100) p.poke(kPifMmd, 0xC47D, p.peek(mmd, reg));
      // The status is what the caller polls: 1 reports done, 2 an error, and 0 means no answer
      // yet.
      p.poke(kPifMmd, 0xC47F, status);
    });
  }
};

// Adds up the predicate over the 65,536 registers of MMD 0x1F. The sum is a count only as long as
// the predicate returns exactly 0 or 1.
size_t list_size(uint32_t (*in_list)(uint32_t, uint32_t)) {
  size_t n = 0;
  for (uint32_t r = 0; r <= 0xFFFF; ++r) n += in_list(0x1F, r);
  return n;
}

TEST(DelegationLists, SizesAndOverlap) {
  EXPECT_EQ(list_size(isNECRegister), 424u);
  EXPECT_EQ(list_size(isDECRegister), 456u);
  for (uint32_t r = 0; r <= 0xFFFF; ++r) {
    // ASSERT stops at the first mismatch, where EXPECT could print a failure for each of the
    // 65,536 registers.
    ASSERT_FALSE(isNECRegister(0x1F, r) && isDECRegister(0x1F, r)) << std::hex << r;
    ASSERT_EQ(shouldDelegateRead(0x1F, r), isNECRegister(0x1F, r) | isDECRegister(0x1F, r));
    // Delegation in MMD 0x1F is one-sided: listed registers are read through the mailbox but
    // written directly. MMD 28 is delegated in both directions, whatever the register.
    ASSERT_EQ(shouldDelegateWrite(0x1F, r), 0u);
    ASSERT_EQ(shouldDelegateRead(28, r), 1u);
    ASSERT_EQ(shouldDelegateWrite(28, r), 1u);
  }
}

TEST(DelegationLists, BoundaryRegisters) {
  // Most rows sit on either side of a range end: 0x8037 and 0x8039 are listed, 0x8036 and 0x803A
  // are not. The row 0x18037 shows that the number is not cut to 16 bits before the lookup, as
  // that would give the listed 0x8037.
  struct Case {
    uint32_t mmd, reg, nec, dec;
  } cases[] = {
      {0x1F, 0x8036, 0, 0}, {0x1F, 0x8037, 1, 0}, {0x1F, 0x8039, 1, 0}, {0x1F, 0x803A, 0, 0},
      {0x1F, 0x8035, 0, 1}, {0x1F, 0x8040, 0, 0}, {0x1F, 0x8045, 1, 0}, {0x1F, 0x804A, 1, 0},
      {0x1F, 0x804B, 0, 0}, {0x1F, 0x8280, 1, 0}, {0x1F, 0x8284, 1, 0}, {0x1F, 0x8285, 0, 0},
      {0x1F, 0x82DC, 1, 0}, {0x1F, 0x82DD, 0, 0}, {0x1F, 0x82E0, 0, 0}, {0x1F, 0x8200, 0, 1},
      {0x1F, 0x827C, 0, 1}, {0x1F, 0x827D, 0, 0}, {0x1F, 0x9200, 0, 1}, {0x1F, 0x82D8, 1, 0},
      {0x1F, 0x8980, 1, 0}, {0x1F, 0x8981, 0, 0}, {0x1F, 0x89D8, 1, 0}, {0x1F, 0x89E0, 0, 0},
      {0x1F, 0x8900, 0, 1}, {0x1F, 0x8978, 0, 1}, {0x1F, 0x8980, 1, 0}, {0x1F, 0x882E, 1, 0},
      {0x1F, 0x8839, 1, 0}, {0x1F, 0x883A, 0, 0}, {0x1F, 0x882A, 0, 1}, {0x1F, 0x882D, 0, 1},
      {0x1F, 0xB037, 1, 0}, {0x1F, 0xB035, 0, 1}, {0x1F, 0xC037, 0, 0}, {0x1F, 0x7037, 0, 0},
      {0x1F, 0x0037, 0, 0}, {0x1E, 0x8037, 0, 0}, {0x1F, 0x81C1, 1, 0}, {0x1F, 0x81A1, 0, 1},
      {0x1F, 0x18037, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isNECRegister(c.mmd, c.reg), c.nec) << std::hex << c.mmd << "." << c.reg;
    EXPECT_EQ(isDECRegister(c.mmd, c.reg), c.dec) << std::hex << c.mmd << "." << c.reg;
  }
  EXPECT_EQ(isKestrinListRegister(3, 0x1234), 1u);
  EXPECT_EQ(isKestrinListRegister(4, 0x1234), 0u);
  EXPECT_EQ(shouldDelegateRead32(0, 0) | shouldDelegateWrite32(0, 0) | shouldDelegateRead64(0, 0) |
                shouldDelegateWrite64(0, 0),
            0u);
}

TEST_F(Delegation, PifWriteGoldenTrace) {
  pif_responds();
  ZQ_API_MDIO_Write(kPhy, 28, 0x1234, 5);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(phy().peek(28, 0x1234), 5);
  // The status is cleared first, so that a 1 left by an earlier request cannot pass for the answer
  // to this one. The command goes out last, once its operands are in place.
  EXPECT_EQ(phy_trace(), (std::vector<std::string>{
                             "W 02 1E.C47F <- 0000",
                             "W 02 1E.C47C <- 1234",
                             "W 02 1E.C47D <- 0005",
                             "W 02 1E.C47E <- 021C",
                             "R 02 1E.C47F -> 0001",
                         }));
}

TEST_F(Delegation, PifReadGoldenTrace) {
  pif_responds();
  phy().poke(0x1F, 0x8037, 0xBEEF);
  EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 0x1F, 0x8037), 0xBEEFu);
  EXPECT_EQ(HW_Fail(), 0u);
  // A read sends no data word, and it fetches C47D only after the status has turned to 1; before
  // that the register may hold the data of an earlier request.
  EXPECT_EQ(phy_trace(), (std::vector<std::string>{
                             "W 02 1E.C47F <- 0000",
                             "W 02 1E.C47C <- 8037",
                             "W 02 1E.C47E <- 011F",
                             "R 02 1E.C47F -> 0001",
                             "R 02 1E.C47D -> BEEF",
                         }));
}

TEST_F(Delegation, RoutesByList) {
  pif_responds();
  struct Case {
    bool write;
    uint32_t mmd, reg;
    const char* first;  // the first frame on the PHY
  } cases[] = {
      {false, 0x1F, 0x9200, "W 02 1E.C47F <- 0000"},
      {false, 0x1F, 0x8036, "R 02 1F.8036 -> 0000"},
      {false, 0x1F, 0x8040, "R 02 1F.8040 -> 0000"},
      {true, 0x1F, 0x8037, "W 02 1F.8037 <- 0001"},
      {false, 28, 0x0001, "W 02 1E.C47F <- 0000"},
      {false, 0x1E, 0xC47F, "R 02 1E.C47F -> 0000"},
  };
  for (const Case& c : cases) {
    bus().recorder().clear();
    // A finished mailbox request leaves 1 in the status register. Without this reset the last
    // case, a direct read of that very register after a mailbox read, would see 0001 in place of
    // 0000.
    phy().poke(0x1E, 0xC47F, 0);
    if (c.write) ZQ_API_MDIO_Write(kPhy, c.mmd, c.reg, 1);
    else ZQ_API_MDIO_Read(kPhy, c.mmd, c.reg);
    ASSERT_FALSE(phy_trace().empty());
    EXPECT_EQ(phy_trace().front(), c.first) << std::hex << c.mmd << "." << c.reg;
  }
}

TEST_F(Delegation, DefaultPhyIdForms) {
  pif_responds();
  phy().poke(0x1F, 0x8037, 0x4242);
  HW_SetDefault_PHY_ID(kPhy);
  EXPECT_EQ(HW_GetDefault_PHY_ID(), kPhy);
  EXPECT_EQ(HW_Read_Default_PHY_ID(0x1F, 0x8037), 0x4242u);
  // The third frame of a mailbox read is the command, so this checks both the route and that the
  // frame went to the default PHY, 2.
  EXPECT_EQ(phy_trace().at(2), "W 02 1E.C47E <- 011F");
  EXPECT_EQ(ZQ_API_MDIO_Read_Default_PHY_ID(0x1E, 0x20), 0u);
  HW_Write_Default_PHY_ID(0x1E, 0x21, 0x77);
  ZQ_API_MDIO_Write_Default_PHY_ID(0x1E, 0x22, 0x78);
  EXPECT_EQ(phy().peek(0x1E, 0x21), 0x77);
  EXPECT_EQ(phy().peek(0x1E, 0x22), 0x78);
  HW_SetDefault_PHY_ID(0);
}

// The status stays 0: ten attempts, each with the polling warning (and for
// a read the command readback), then the final message; a failure (39).
TEST_F(Delegation, PifThatNeverAnswers) {
  // No handler is installed here, so the status keeps the 0 that the request itself wrote.
  std::string err = stderr_of([] { ZQ_API_MDIO_Write(kPhy, 28, 0x10, 1); });
  std::string expected;
  for (int i = 0; i < 10; ++i)
    expected += "Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n";
  expected += "Error: PIF Mailbox retry limit succeeded, so giving up.\n";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(HW_Fail(), 39u);
  EXPECT_EQ(error(), "PIF Mailbox did not complete the request for PHY 2 register 1C.0010 in ZQ_API_MDIO_Write()");
  // 10 attempts with 50 status reads each make 500.
  EXPECT_EQ(bus().recorder().count(simphy::Op::Read, 0x1E, 0xC47F), 500u);

  phy().poke(0x1F, 0x8037, 0x1234);
  // 0x5555 is a stale word in the mailbox's data register. The failed read has to return 0xFFFF,
  // neither this word nor the register's real 0x1234.
  phy().poke(0x1E, 0xC47D, 0x5555);
  err = stderr_of([] { EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 0x1F, 0x8037), 0xFFFFu); });
  expected.clear();
  for (int i = 0; i < 10; ++i)
    expected += "Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n"
                "1E.C47E readback value: 0x11F\n";
  expected += "Error: PIF Mailbox retry limit succeeded, so giving up.\n";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(HW_Fail(), 39u);
  EXPECT_EQ(error(), "PIF Mailbox did not complete the request for PHY 2 register 1F.8037 in ZQ_API_MDIO_Read()");
}

TEST_F(Delegation, PifErrorStatusAndLateDone) {
  pif_responds();
  // Error on the first attempt, done on the second.
  phy().queueReads(0x1E, 0xC47F, {2});
  std::string err = stderr_of([] { ZQ_API_MDIO_Write(kPhy, 28, 0x10, 1); });
  EXPECT_EQ(err, "Warning: PIF Mailbox reported an error, retrying.\n");
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(bus().recorder().count(simphy::Op::Write, 0x1E, 0xC47E), 2u);
  // Done on the 50th status read: the polling warning, and done.
  bus().recorder().clear();
  // The 49 zeros use up the first 49 polls, and the 50th finds the handler's 1. The warning
  // appears because the limit was reached, yet the single command write shows that nothing was
  // repeated.
  phy().queueReads(0x1E, 0xC47F, std::vector<uint16_t>(49, 0));
  err = stderr_of([] { ZQ_API_MDIO_Write(kPhy, 28, 0x10, 1); });
  EXPECT_EQ(err, "Warning: PIF Mailbox commandStatus polling limit exceeded, retrying.\n");
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(bus().recorder().count(simphy::Op::Write, 0x1E, 0xC47E), 1u);
}

TEST_F(Delegation, MemoryWindowReadGoldenTrace) {
  phy().memory().setWord(0x3FFE0480, 0x1111AAAA);
  phy().memory().setWord(0x3FFE0484, 0x2222BBBB);
  // Register n of MMD 10 lies at 0x3FFE0480 + 2 * n. Register 0 is therefore the low half of the
  // first word, and register 3 lies at 0x3FFE0486, the upper half of the word at 0x3FFE0484.
  EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 10, 0), 0xAAAAu);
  EXPECT_EQ(phy_trace(), (std::vector<std::string>{
                             "W 02 1E.0202 <- 3FFE",
                             "W 02 1E.0203 <- 0480",
                             "W 02 1E.0200 <- 8000",
                             "R 02 1E.0200 -> 8000",
                             "R 02 1E.0205 -> AAAA",
                         }));
  EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 10, 3), 0x2222u);  // bits 31:16 of the next word
  EXPECT_EQ(HW_Fail(), 0u);
  // An odd register's address has bit 1 set, which the mailbox ignores.
  expect_violations({"PHY 02: mailbox address low half 0x0486 has bits 1:0 set"});
}

TEST_F(Delegation, MemoryWindowWriteGoldenTrace) {
  phy().memory().setWord(0x3FFE0480, 0x1111AAAA);
  ZQ_API_MDIO_Write(kPhy, 10, 0, 0x5678);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(phy().memory().word(0x3FFE0480), 0x11115678u);
  // Memory changes by whole words, so writing one half is a read followed by a write. The first
  // four frames load the old word; then the address is sent again, only the low half is replaced
  // and C000 stores the result. That keeps the upper 0x1111.
  EXPECT_EQ(phy_trace(), (std::vector<std::string>{
                             "W 02 1E.0202 <- 3FFE",
                             "W 02 1E.0203 <- 0480",
                             "W 02 1E.0200 <- 8000",
                             "R 02 1E.0200 -> 8000",
                             "W 02 1E.0202 <- 3FFE",
                             "W 02 1E.0203 <- 0480",
                             "W 02 1E.0205 <- 5678",
                             "W 02 1E.0200 <- C000",
                         }));
  // An odd register replaces the upper half and keeps the 0x5678 just written. Its address is sent
  // once for the read and once for the write, which explains two identical violations.
  ZQ_API_MDIO_Write(kPhy, 10, 1, 0x9ABC);
  EXPECT_EQ(phy().memory().word(0x3FFE0480), 0x9ABC5678u);
  expect_violations({"PHY 02: mailbox address low half 0x0482 has bits 1:0 set",
                     "PHY 02: mailbox address low half 0x0482 has bits 1:0 set"});
}

TEST_F(Delegation, MemoryMailboxThatStaysBusy) {
  phy().onRead(0x1E, 0x0200, [](uint16_t) -> uint16_t { return 0x0100; });
  ZQ_API_MDIO_Write(kPhy, 10, 0, 0x5678);
  EXPECT_EQ(HW_Fail(), 39u);
  EXPECT_EQ(error(), "PHY memory mailbox stayed busy for PHY 2 memory address 0x3FFE0480 in ZQ_API_MDIO_Write()");
  // The counts are taken before the read below, so they cover the write alone. It gives up after
  // 41 status reads and never sends its data word.
  EXPECT_EQ(bus().recorder().count(simphy::Op::Read, 0x1E, 0x0200), 41u);
  EXPECT_EQ(bus().recorder().count(simphy::Op::Write, 0x1E, 0x0205), 0u);
  EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 10, 2), 0xFFFFu);
  EXPECT_EQ(HW_Fail(), 39u);
  EXPECT_EQ(error(), "PHY memory mailbox stayed busy for PHY 2 memory address 0x3FFE0484 in ZQ_API_MDIO_Read()");
}

// A failed register access on the way keeps its own code.
TEST_F(Delegation, AdapterNotOpen) {
  HW_CloseAdapter(0);
  std::string err = stderr_of([] { EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 28, 1), 0xFFFFu); });
  // The mailbox retries still run to their end, but the code stays 34 and is not replaced by the
  // 39 of an unanswered mailbox.
  EXPECT_EQ(HW_Fail(), 34u);
  EXPECT_NE(err.find("giving up"), std::string::npos);
  EXPECT_EQ(ZQ_API_MDIO_Read(kPhy, 0x1E, 1), 0xFFFFu);
  EXPECT_EQ(HW_Fail(), 34u);
  EXPECT_TRUE(trace().empty());
}

// The register log of the mailbox paths: every direct access, as in the
// log's own golden file.
TEST_F(Delegation, MailboxStepsAreLogged) {
  pif_responds();
  char* text = nullptr;
  size_t size = 0;
  FILE* log = open_memstream(&text, &size);
  HW_EnableLogging(log);
  ZQ_API_MDIO_Write(kPhy, 28, 0x1234, 5);
  HW_DisableLogging(0);
  // The buffer pointer is valid only after the stream has been closed, so the comparison has to
  // follow.
  fclose(log);
  EXPECT_EQ(std::string(text),
            "adapter,phy,op,mmd,address,value,\n\n"
            "0,2,MW,1E,C47F,0000\n0,2,MW,1E,C47C,1234\n0,2,MW,1E,C47D,0005\n"
            "0,2,MW,1E,C47E,021C\n0,2,MR,1E,C47F,0001\n");
  free(text);
}

}  // namespace
