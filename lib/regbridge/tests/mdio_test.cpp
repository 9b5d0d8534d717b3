// The MDIO engine over the simulated MAC MDIO master: golden access traces,
// field confinement, the descriptor table, time limits and the error
// mapping.
#include <chrono>

#include "mdio_fixture.h"

namespace {

using pcidouble::Access;
using regtest::kLimit10ms;
using regtest::kPhy;
using regtest::stdout_of;

class MdioEngine : public regtest::Mdio {};

constexpr uint32_t kMmd = 0x1E, kReg = 0x20;

Access R(uint32_t offset, uint32_t value) { return {'R', 0, offset, 4, value}; }
Access W(uint32_t offset, uint32_t value) { return {'W', 0, offset, 4, value}; }

// From the semaphore to the end of the address cycle, for PHY 2, MMD 0x1E,
// register 0x20, the master first driven by firmware (0x280 = 0x4000).
std::vector<Access> address_cycle() {
  return {
      R(0x3A0, 1),                    // semaphore taken
      R(0x280, 0x4000), W(0x280, 0),  // enable: bit 14 <- 0, 1 kept
      R(0x284, 0),                    // engine idle
      R(0x280, 0), W(0x280, 1),       // mode
      R(0x284, 0), W(0x284, 0x3000),  // address op code
      R(0x28C, 0), W(0x28C, 0x20),    // register number
      R(0x284, 0x3000), W(0x284, 0x3040),  // PHY 2
      R(0x284, 0x3040), W(0x284, 0x305E),  // MMD 0x1E
      R(0x284, 0x305E), W(0x284, 0xB05E),  // start
      R(0x284, 0x305E),                    // done
  };
}

std::vector<Access> ending() {
  return {R(0x280, 1), W(0x280, 0x4001),  // disable: bit 14 <- kept 1
          R(0x3A0, 0), W(0x3A0, 1)};      // release
}

std::vector<Access> concat(std::vector<Access> a, const std::vector<Access>& b,
                           const std::vector<Access>& c) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

TEST_F(MdioEngine, ReadGoldenTrace) {
  phy().poke(kMmd, kReg, 0xABCD);
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xABCDu);
  EXPECT_EQ(HW_Fail(), 0u);
  const auto expected = concat(address_cycle(),
                               {
                                   R(0x284, 0x305E), W(0x284, 0x105E),  // read op code
                                   R(0x284, 0x105E), W(0x284, 0x105E),  // PHY
                                   R(0x284, 0x105E), W(0x284, 0x105E),  // MMD
                                   R(0x284, 0x105E), W(0x284, 0x905E),  // start
                                   R(0x284, 0x105E),                    // done
                                   R(0x290, 0xABCD),                    // data
                               },
                               ending());
  EXPECT_EQ(expected.size(), 31u);
  EXPECT_EQ(trace(), expected);
  EXPECT_EQ(engine().frames(), (std::vector<macsim::Frame>{{3, kPhy, kMmd, kReg}, {1, kPhy, kMmd, 0xABCD}}));
}

TEST_F(MdioEngine, WriteGoldenTrace) {
  HW_Write(0, kPhy, kMmd, kReg, 0x51234);  // bits 15:0 are written
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(phy().peek(kMmd, kReg), 0x1234);
  const auto expected = concat(address_cycle(),
                               {
                                   R(0x284, 0x305E), W(0x284, 0x205E),  // write op code
                                   R(0x284, 0x205E), W(0x284, 0x205E),  // PHY
                                   R(0x284, 0x205E), W(0x284, 0x205E),  // MMD
                                   R(0x288, 0), W(0x288, 0x1234),       // data
                                   R(0x284, 0x205E), W(0x284, 0xA05E),  // start
                                   R(0x284, 0x205E),                    // done
                               },
                               ending());
  EXPECT_EQ(expected.size(), 32u);
  EXPECT_EQ(trace(), expected);
}

// Values wider than their fields are confined to them; the invariants check
// that no neighbouring bit of 0x284 or 0x28C changes.
TEST_F(MdioEngine, OutOfRangeOperandsStayInTheirFields) {
  struct Case {
    uint32_t phy, mmd, reg, frame_phy, frame_mmd, frame_reg;
  } cases[] = {
      {32, kMmd, kReg, 0, kMmd, kReg},
      {0x80, kMmd, kReg, 0, kMmd, kReg},
      {0x400, kMmd, kReg, 0, kMmd, kReg},
      {0x22, kMmd, kReg, 2, kMmd, kReg},
      {kPhy, 40, kReg, kPhy, 8, kReg},
      {kPhy, kMmd, 0x10020, kPhy, kMmd, kReg},
  };
  bus().add(0);
  for (const Case& c : cases) {
    trace().clear();
    const size_t before = engine().frames().size();
    HW_Read(0, c.phy, c.mmd, c.reg);
    EXPECT_EQ(trace().size(), 31u);
    ASSERT_EQ(engine().frames().size(), before + 2);
    const macsim::Frame& address = engine().frames()[before];
    EXPECT_EQ(address, (macsim::Frame{3, c.frame_phy, c.frame_mmd, c.frame_reg}));
    check_field_changes(trace());
  }
}

TEST_F(MdioEngine, DefaultParameterWords) {
  struct Case {
    uint32_t type, word;
  } cases[] = {
      {4, 0x120003A0},  {5, 0x120003A0},  {6, 0x12000280},  {7, 0x16C00284},
      {8, 0x26C00284},  {9, 0x36C00284},  {10, 0x12F00284}, {11, 0x03F00284},
      {12, 0x0E500284}, {13, 0x0E000284}, {14, 0x0E00028C}, {15, 0x0E000290},
      {16, 0x0E000288}, {17, 1},          {18, 0x02E00280}, {19, 0x12E00280},
      {1, 0xFFFFFFFF},  {3, 0xFFFFFFFF},  {20, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(HW_GetDeviceParameters(0, c.type), c.word) << c.type;
}

TEST_F(MdioEngine, ParameterWordsPackAndUnpack) {
  // Bit 31 is not part of the word.
  HW_SetDeviceParameters(0, 6, 0xFFFFFFFF);
  EXPECT_EQ(HW_GetDeviceParameters(0, 6), 0x7FFFFFFFu);
  // value 5, mask 3, shift 17, register 0x12344.
  HW_SetDeviceParameters(0, 4, 0x5 << 28 | 0x3 << 25 | 17 << 20 | 0x12344);
  EXPECT_EQ(HW_GetDeviceParameters(0, 4), 0x57112344u);
  // The PHY address field is 5 bits wide whatever the word says.
  HW_SetDeviceParameters(0, 12, 0x00600284);
  EXPECT_EQ(HW_GetDeviceParameters(0, 12), 0x0E600284u);
  // Type 17 reads back its low half.
  HW_SetDeviceParameters(0, 17, 0x03E80005);
  EXPECT_EQ(HW_GetDeviceParameters(0, 17), 5u);
  EXPECT_EQ(trace().size(), 0u);
}

TEST_F(MdioEngine, TableIsSharedAndEveryOpenRestoresTheDefaults) {
  HW_Close();
  open_adapters(2, 1);
  pcidouble::phys(0).add(kPhy);
  setError(77, "kept");
  HW_SetDeviceParameters(1, 12, 0x00600284);  // adapter 1 is not open: allowed
  EXPECT_EQ(HW_Fail(), 77u) << "a passed check leaves the error state";
  EXPECT_EQ(HW_GetDeviceParameters(0, 12), 0x0E600284u);
  HW_SetDeviceParameters(0, 17, kLimit10ms);
  ASSERT_EQ(HW_OpenAdapter(1), 1u);
  EXPECT_EQ(HW_GetDeviceParameters(0, 12), 0x0E500284u);
  EXPECT_EQ(HW_GetDeviceParameters(0, 17), 1u);
  HW_SetDeviceParameters(0, 12, 0x00600284);
  EXPECT_EQ(HW_OpenAdapter(1), 1u);  // already open: no reset
  EXPECT_EQ(HW_GetDeviceParameters(0, 12), 0x0E600284u);
  HW_SetDeviceParameters(9, 12, 0);
  EXPECT_EQ(HW_Fail(), 35u);
  EXPECT_EQ(HW_GetDeviceParameters(9, 12), 0xFFFFFFFFu);
  trace().clear();
}

TEST_F(MdioEngine, StuckBusyEndsWithBusyWithinTheLimit) {
  HW_SetDeviceParameters(0, 17, kLimit10ms);
  engine().config().stuck_busy = true;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 10);
  EXPECT_LT(ms, 5000);  // bounded: a wait that never ends fails here
  EXPECT_EQ(HW_Fail(), 31u);
  EXPECT_EQ(error(), "MDIO is busy");
  EXPECT_TRUE(engine().frames().empty());
  EXPECT_EQ(trace().back(), W(0x3A0, 1)) << "released";
  HW_Write(0, kPhy, kMmd, kReg, 1);
  EXPECT_EQ(HW_Fail(), 31u);
}

TEST_F(MdioEngine, BusyForSomeReadsIsWaitedOut) {
  engine().config().busy_reads = 3;
  phy().poke(kMmd, kReg, 0x0BAD);
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0x0BADu);
  EXPECT_EQ(trace().size(), 31u + 6u);  // three more busy reads after each start
}

TEST_F(MdioEngine, SemaphoreHeldForGoodFailsWithoutWritingIt) {
  HW_SetDeviceParameters(0, 17, kLimit10ms);
  engine().config().semaphore = macsim::Semaphore::held_for_good;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
  EXPECT_EQ(HW_Fail(), 30u);
  EXPECT_EQ(error(),
            "Failed to acquire MDIO semaphore\nPower cycle setup, or release MDIO semaphore: "
            "writereg 0x3A0 0x1");
  for (const Access& a : trace()) EXPECT_EQ(a.offset, 0x3A0u);
  for (const Access& a : trace()) EXPECT_EQ(a.op, 'R');
}

// The one wait on the default limit of one second.
TEST_F(MdioEngine, SemaphoreHeldForGoodTakesTheDefaultSecond) {
  engine().config().semaphore = macsim::Semaphore::held_for_good;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(10000));  // bounded, with room for a loaded machine
  EXPECT_EQ(HW_Fail(), 30u);
}

TEST_F(MdioEngine, SemaphoreHeldForAWhileIsWaitedOut) {
  engine().config().semaphore = macsim::Semaphore::held_for_reads;
  engine().config().held_reads = 5;
  HW_Write(0, kPhy, kMmd, kReg, 7);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(trace().size(), 32u + 5u);
}

TEST_F(MdioEngine, ZeroTimeLimitReadsOnce) {
  HW_SetDeviceParameters(0, 17, 0);
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0u);  // every wait matches at once
  EXPECT_EQ(HW_Fail(), 0u);
  trace().clear();
  engine().config().semaphore = macsim::Semaphore::held_for_good;
  HW_Read(0, kPhy, kMmd, kReg);
  EXPECT_EQ(HW_Fail(), 30u);
  EXPECT_EQ(trace().size(), 1u);
}

// Descriptors whose absence would make the engine start nothing, or modify
// MAC register 0, make the set incomplete; the others are skipped.
TEST_F(MdioEngine, AbsentDescriptors) {
  struct Case {
    uint32_t type;
    uint32_t code;       // of ReadPhyRegister16
    size_t accesses;     // of the read
    const char* printed;
    size_t violations;   // rules of the master the read breaks
  } cases[] = {
      {7, 1, 0, "", 0},  {8, 1, 0, "", 0},  {9, 1, 0, "", 0},  {10, 1, 0, "", 0},
      {11, 1, 0, "", 0}, {12, 1, 0, "", 0}, {13, 1, 0, "", 0}, {15, 1, 0, "", 0},
      {16, 1, 0, "", 0},
      {6, 0, 29, "", 2},   // no mode write: both frames in clause-22 mode
      {14, 0, 29, "", 0},  // no address data write
      {4, 0, 30, "", 2},   // no semaphore wait: two frames without it
      {5, 0, 29, "", 0},   // taken and never given back: the model keeps it
      {18, 3, 3, "Error: No MDIO en control", 0},
      {19, 3, 29, "Error: No MDIO dis control", 0},
  };
  for (const Case& c : cases) {
    HW_Close();
    open_adapters(1);
    pcidouble::phys(0).add(kPhy);
    HW_SetDeviceParameters(0, c.type, GetMdioParameter(nullptr, c.type) & 0xFFF00000);
    uint16_t value = 0;
    std::string printed = stdout_of([&] {
      EXPECT_EQ(ReadPhyRegister16(0, kPhy, kMmd, kReg, &value), c.code) << c.type;
    });
    EXPECT_EQ(printed, c.printed) << c.type;
    EXPECT_EQ(trace().size(), c.accesses) << c.type;
    for (const Access& a : trace()) EXPECT_NE(a.offset, 0u) << c.type;
    check_field_changes(trace());
    EXPECT_EQ(bus().violations().list().size(), c.violations) << c.type << bus().violations().text();
    bus().violations().clear();
    if (c.type == 5) pcidouble::mdio(0).write32(0x3A0, 1);
    if (c.type == 19) pcidouble::mdio(0).write32(0x280, 0x4001);  // give the master back
  }
}

TEST_F(MdioEngine, WorkerTextsAndCodes) {
  HW_SetDeviceParameters(0, 7, 0x16C00000);  // read op code absent
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
  EXPECT_EQ(HW_Fail(), 1u);
  EXPECT_EQ(error(), "Unable to read data from 0 in HW_Read_Abstracted()\n");
  HW_Write(0, kPhy, kMmd, kReg, 1);
  EXPECT_EQ(HW_Fail(), 1u);
  EXPECT_EQ(error(), "Unable to write data to 0 in HW_Write_Abstracted()\n");
  EXPECT_TRUE(trace().empty());
  // The adapter checks of the workers and of the engine entry points.
  EXPECT_EQ(HW_Read_Abstracted(3, kPhy, kMmd, kReg), 0xFFFFu);
  EXPECT_EQ(HW_Fail(), 35u);
  EXPECT_EQ(ReadPhyRegister16(5, kPhy, kMmd, kReg, nullptr), 35u);
  EXPECT_EQ(WritePhyRegister16(5, kPhy, kMmd, kReg, 0), 35u);
}

TEST_F(MdioEngine, MmdTenAndTwentyEightAreNotReachedByHwReadAndWrite) {
  FILE* log = tmpfile();
  HW_EnableLogging(log);
  const long header = ftell(log);
  setError(77, "kept");
  EXPECT_EQ(HW_Read(0, kPhy, 10, 0), 0u);
  EXPECT_EQ(HW_Read(0, kPhy, 28, 0), 0u);
  HW_Write(0, kPhy, 10, 0, 1);
  HW_Write(0, kPhy, 28, 0, 1);
  EXPECT_EQ(HW_Fail(), 77u);
  EXPECT_EQ(ftell(log), header);
  EXPECT_TRUE(trace().empty());
  HW_DisableLogging(0);
  fclose(log);
}

// A failed access gives the master back as it found it (0x0280 bit 14, the
// firmware's), keeping its own code; the next access then finds the
// firmware's value, keeps and restores it.
TEST_F(MdioEngine, FailedAccessGivesTheMasterBack) {
  constexpr uint32_t kFirmwareOwns = macsim::MdioEngine::kFirmwareOwns;
  struct Case {
    const char* name;
    bool stuck;             // busy never clears: the idle wait times out
    uint32_t busy_reads;    // with a limit of 0: the address cycle's wait times out
    uint32_t fail_access;   // the n-th BAR access of the read fails (the data read: 27)
    uint32_t code;
    const char* text;
  } const cases[] = {
      {"idle wait", true, 0, 0, 31, "MDIO is busy"},
      {"address cycle", false, 1, 0, 31, "MDIO is busy"},
      {"data read", false, 0, 27, 21, "Unable to read data from 0 in HW_Read_Abstracted()\n"},
  };
  phy().poke(kMmd, kReg, 0x2468);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HW_SetDeviceParameters(0, 17, c.busy_reads ? 0 : kLimit10ms);
    engine().config().stuck_busy = c.stuck;
    engine().config().busy_reads = c.busy_reads;
    if (c.fail_access) {
      pcidouble::scenario().fail_at = static_cast<uint64_t>(pcidouble::calls().read_bar +
                                                            pcidouble::calls().write_bar) + c.fail_access;
      pcidouble::scenario().fail_code = 21;
    }
    EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
    EXPECT_NE(engine().read32(0x280) & kFirmwareOwns, 0u) << "given back after the failure";
    engine().config() = {};
    pcidouble::scenario().fail_at = 0;
    EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0x2468u);
    EXPECT_EQ(HW_Fail(), 0u);
    EXPECT_NE(engine().read32(0x280) & kFirmwareOwns, 0u) << "as before the first access";
  }
}

TEST_F(MdioEngine, FailedDataReadIsReported) {
  phy().poke(kMmd, kReg, 0x1111);
  // The 27th BAR access is the read of the data register.
  pcidouble::scenario().fail_at = static_cast<uint64_t>(pcidouble::calls().read_bar +
                                                        pcidouble::calls().write_bar) + 27;
  pcidouble::scenario().fail_code = 21;
  EXPECT_EQ(HW_Read(0, kPhy, kMmd, kReg), 0xFFFFu);
  EXPECT_EQ(HW_Fail(), 21u);
  EXPECT_EQ(error(), "Unable to read data from 0 in HW_Read_Abstracted()\n");
  EXPECT_EQ(trace().back(), W(0x3A0, 1)) << "released";
}

}  // namespace
