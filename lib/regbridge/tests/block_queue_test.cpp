// Block queues over the pci_* double: queue selection, order, results,
// capacity, failures; and single configuration-space accesses.
#include <cstdlib>
#include <string>

#include "mdio_fixture.h"

namespace {

using pcidouble::Access;
using regtest::kPhy;

// Each test queues register, MDIO or configuration-space operations, runs them through execute()
// and compares the returned words with the access trace, the failure code and, in some tests, the
// register log. SetUp() stores 0x110 in register 0x534 and then clears the trace, so an untouched
// read gives 0x110 and the trace holds only the test's own accesses. log_on() has to come before
// the calls whose lines are wanted, and log_text() ends the capture, so it can be called once per
// log_on().
class BlockQueue : public regtest::Mdio {
 protected:
  void SetUp() override {
    Mdio::SetUp();
    HW_SetDefault_PHY_ID(0);
    HW_Write32(0, 0, 0x534, 0x110);
    trace().clear();
  }
  // Starts capturing the register log.
  void log_on() {
    log_ = open_memstream(&text_, &size_);
    HW_EnableLogging(log_);
  }
  std::string log_text() {
    HW_DisableLogging(0);
    // fclose() brings text_ and size_ up to date, so the copy has to come after it. The buffer was
    // allocated by open_memstream() and belongs to the caller, hence the free().
    std::fclose(log_);
    std::string out(text_, size_);
    std::free(text_);
    // The column header is cut off, so a log without entries compares equal to "". A text shorter
    // than the header would make substr() throw.
    return out.substr(std::string("adapter,phy,op,mmd,address,value,\n\n").size());
  }
  static std::vector<uint32_t> execute(uint32_t adapter, uint32_t n) {
    uint32_t* r = HW_BlockOperationExecuteAdapter(adapter, n);
    // A null result becomes the single word 0xDEAD, so a failed run cannot be mistaken for a run
    // without results, which gives an empty vector.
    if (!r) return {0xDEAD};
    return std::vector<uint32_t>(r, r + HW_BlockReadQueueSize());
  }

 private:
  FILE* log_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
};

TEST_F(BlockQueue, Capacity) {
  EXPECT_EQ(ZQ_API_MDIO_MaxBlockOperations(), 512u);
  EXPECT_EQ(ZQ_API_MDIO_SupportsBlockOperations(), 1u);
  for (int i = 0; i < 512; ++i) HW_BlockRead32Adapter_Abstracted(0, 5, 0x534);
  EXPECT_EQ(HW_Fail(), 0u);
  // 69 & 63 = 5, so this read lands in the queue that already holds 512 entries and is refused.
  HW_BlockRead32Adapter_Abstracted(0, 5 + 64, 0x534);
  EXPECT_EQ(HW_Fail(), 37u);
  EXPECT_EQ(error(), "Overrun of buffer in HW_BlockRead32Adapter_Abstracted()");
  HW_BlockReadAdapter_Abstracted(0, 5, 0x1E, 0x20);
  EXPECT_EQ(error(), "Overrun of buffer in HW_BlockReadAdapter_Abstracted()");
  HW_BlockConfigSpaceReadAdapter_Abstracted(0, 4);  // queue 0 has room
  EXPECT_EQ(HW_Fail(), 0u);
  // The refused entries left nothing behind: exactly 512 results come back, from 512 accesses.
  EXPECT_EQ(execute(0, 5), std::vector<uint32_t>(512, 0x110));
  EXPECT_EQ(trace().size(), 512u);
  EXPECT_TRUE(HW_BlockOperationExecuteAdapter(0, 5) != nullptr);
  EXPECT_EQ(HW_BlockReadQueueSize(), 0u) << "emptied by the run";
}

TEST_F(BlockQueue, QueueIsTheLowSixBitsButEntriesRunWithTheCallersNumber) {
  bus().add(1);
  HW_BlockWriteAdapter(0, 1, 0x1E, 0x10, 0xA);
  // 65 & 63 = 1, so this write joins queue 1 behind the first. Its PHY number stays 65 until the
  // frame is built, where 65 & 31 = 1 addresses PHY 1 again.
  HW_BlockWriteAdapter(0, 65, 0x1E, 0x11, 0xB);
  HW_BlockReadAdapter(0, 1, 0x1E, 0x10);
  EXPECT_EQ(execute(0, 65), (std::vector<uint32_t>{0xA}));
  EXPECT_EQ(bus().phy(1).peek(0x1E, 0x10), 0xA);
  EXPECT_EQ(bus().phy(1).peek(0x1E, 0x11), 0xB);
  for (const macsim::Frame& f : engine().frames()) EXPECT_EQ(f.phy, 1u) << "65 in a 5-bit field";
}

TEST_F(BlockQueue, ConfigurationEntriesRunInOrderInQueueZero) {
  HW_ConfigSpaceWrite(0, 4, 0xFFFFFFFF, 0x00100000);
  // 64 and, further down, 128 both have zero in the low six bits, so these register reads share
  // queue 0 with the configuration entries.
  HW_BlockRead32Adapter(0, 64, 0x534);
  HW_BlockConfigSpaceReadAdapter(0, 4);
  HW_BlockWrite32Adapter(0, 0, 0x534, 0x77);
  HW_BlockConfigSpaceWriteAdapter(0, 4, 0xFFFF, 6);
  HW_BlockConfigSpaceRead(4);
  HW_BlockRead32(128, 0x534);
  // Only reads yield results. The masked write turns 0x00100000 into 0x00100006 between the two
  // configuration reads, and the last read sees the 0x77 written after the first one.
  EXPECT_EQ(execute(0, 0), (std::vector<uint32_t>{0x110, 0x00100000, 0x00100006, 0x77}));
  EXPECT_EQ(HW_Fail(), 0u);
}

// A new initialisation starts without the results of the last one.
TEST_F(BlockQueue, InitialiseClearsTheResults) {
  HW_BlockRead32(0, 0x534);
  HW_BlockRead32(0, 0x534);
  EXPECT_EQ(execute(0, 0), (std::vector<uint32_t>{0x110, 0x110}));
  HW_Close();
  ASSERT_EQ(HW_Initialize(), 1u) << HW_Error();
  EXPECT_EQ(HW_BlockReadQueueSize(), 0u);
  ASSERT_EQ(HW_OpenAdapter(0), 1u);
  const uint32_t* r = HW_BlockOperationExecuteAdapter(0, 0);  // empty: writes no result
  ASSERT_NE(r, nullptr);
  // The count is 0, yet the array behind the pointer is still readable. Both words would show
  // 0x110 if the old results had survived.
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
}

TEST_F(BlockQueue, EmptyQueue) {
  // The preset code shows that running an empty queue counts as a success and resets the failure
  // code to 0.
  setError(77, "old");
  EXPECT_EQ(execute(0, 9), std::vector<uint32_t>{});
  EXPECT_EQ(HW_Fail(), 0u);
}

TEST_F(BlockQueue, FailedEntryKeepsTheQueue) {
  HW_BlockRead32(0, 0x534);
  EXPECT_EQ(execute(0, 0).size(), 1u);
  HW_BlockRead32(0, 0x534);
  HW_BlockConfigSpaceRead(0x1000);  // accepted when queued
  EXPECT_EQ(HW_Fail(), 0u);
  HW_BlockRead32(0, 0x534);
  // The offset is checked only when the entry runs. One bad entry makes the whole run return null,
  // even though the read before it is valid.
  EXPECT_EQ(HW_BlockOperationExecute(0), nullptr);
  EXPECT_EQ(HW_Fail(), 38u);
  EXPECT_EQ(error(), "Invalid offset in HW_ConfigSpaceRead_Abstracted()");
  EXPECT_EQ(HW_BlockReadQueueSize(), 1u) << "count of the previous run";
  // All three entries are still there: 509 more fill the queue.
  for (int i = 0; i < 509; ++i) HW_BlockRead32_Abstracted(0, 0x534);
  EXPECT_EQ(HW_Fail(), 0u);
  // 3 + 509 = 512, so this is entry 513 and the first to be refused.
  ZQ_API_BlockRead32(0, 0x534);
  EXPECT_EQ(HW_Fail(), 37u);
}

TEST_F(BlockQueue, SixtyFourBitFormsRunAsThirtyTwoBits) {
  log_on();
  HW_BlockWrite64Adapter(0, 3, 0x534, 0x100000110ull);
  HW_BlockRead64Adapter(0, 3, 0x534);
  ZQ_API_BlockWrite64(3, 0x538, 0xFFFFFFFF00000002ull);
  // The log is closed before the queue runs, so these lines were written at queuing time. They
  // show the full 64-bit values.
  EXPECT_EQ(log_text(),
            "0,3,AW,000534,0000000100000110\n0,3,AR,,534,\n0,3,AW,000538,FFFFFFFF00000002\n");
  EXPECT_EQ(execute(0, 3), (std::vector<uint32_t>{0x110}));
  // Only the low half reaches the device: 0x100000110 is written as 0x110 and 0xFFFFFFFF00000002
  // as 2, each in one 4-byte access.
  EXPECT_EQ(trace(), (std::vector<Access>{{'W', 0, 0x534, 4, 0x110},
                                          {'R', 0, 0x534, 4, 0x110},
                                          {'W', 0, 0x538, 4, 2}}));
}

TEST_F(BlockQueue, MdioEntriesGoStraightToTheEngineAndLogNothing) {
  phy().poke(0x1F, 0x8037, 0x4321);
  log_on();
  ZQ_API_MDIO_BlockWrite(kPhy, 0x1F, 0x8037, 5);
  ZQ_API_MDIO_BlockRead(kPhy, 0x1F, 0x8037);
  HW_SetDefault_PHY_ID(kPhy);
  HW_BlockRead_Default_PHY_ID(0x1E, 0x20);
  ZQ_API_MDIO_BlockWrite_Default_PHY_ID(0x1E, 0x20, 9);
  ZQ_API_MDIO_BlockRead_Default_PHY_ID(0x1E, 0x20);
  HW_BlockWrite_Default_PHY_ID(0x1E, 0x21, 3);
  // The first read returns the queued 5 and not the poked 0x4321. The second runs before the write
  // of 9 and gives 0, the third runs after it.
  EXPECT_EQ(execute(0, kPhy), (std::vector<uint32_t>{5, 0, 9}));
  // The log is read after the run and still has one line for each of the six queuing calls, so the
  // run itself added none.
  EXPECT_EQ(log_text(),
            "0,2,AW,1F,8037,0005\n0,2,AR,1F,8037,\n0,2,AR,1E,0020,\n0,2,AW,1E,0020,0009\n"
            "0,2,AR,1E,0020,\n0,2,AW,1E,0021,0003\n");
  EXPECT_EQ(bus().recorder().count(simphy::Op::Write, 0x1E, 0xC47E), 0u) << "no mailbox";
  EXPECT_EQ(phy().peek(0x1E, 0x21), 3);
  HW_SetDefault_PHY_ID(0);
}

TEST_F(BlockQueue, MmdTenAndTwentyEightAreRefusedAtTheEntryPoints) {
  log_on();
  setError(77, "kept");
  ZQ_API_MDIO_BlockWrite(kPhy, 10, 0, 1);
  ZQ_API_MDIO_BlockWrite(kPhy, 28, 0, 1);
  ZQ_API_MDIO_BlockRead(kPhy, 10, 0);
  HW_BlockRead(kPhy, 28, 0);
  HW_BlockWrite(kPhy, 28, 0, 1);
  HW_BlockReadAdapter(0, kPhy, 10, 0);
  HW_BlockWriteAdapter(0, kPhy, 10, 0, 1);
  // A refused call neither sets nor resets the failure code, so a caller cannot detect the refusal
  // through HW_Fail().
  EXPECT_EQ(HW_Fail(), 77u);
  EXPECT_EQ(log_text(), "");
  EXPECT_EQ(execute(0, kPhy), std::vector<uint32_t>{});
}

TEST_F(BlockQueue, QueuingNeedsAnOpenAdapter) {
  HW_CloseAdapter(0);
  HW_BlockRead32Adapter(0, 1, 0x534);
  EXPECT_EQ(HW_Fail(), 34u);
  EXPECT_EQ(error(), "Adapter 0 is not opened for access in HW_BlockRead32Adapter_Abstracted()");
  // Queuing a configuration read needs an open adapter, although HW_ConfigSpaceRead() works on a
  // closed one.
  HW_BlockConfigSpaceReadAdapter(0, 4);
  EXPECT_EQ(HW_Fail(), 34u);
  EXPECT_EQ(HW_BlockOperationExecuteAdapter(0, 1), nullptr);
  EXPECT_EQ(HW_Fail(), 34u);
  // Code 34 means that the adapter exists but is closed, 35 that there is no adapter with this
  // number.
  HW_BlockRead32Adapter(4, 1, 0x534);
  EXPECT_EQ(HW_Fail(), 35u);
}

TEST_F(BlockQueue, ConfigurationSpaceSingleAccess) {
  HW_ConfigSpaceWrite(0, 4, 0xFFFFFFFF, 0x00100000);
  HW_ConfigSpaceWrite(0, 4, 0x0000FFFF, 0x00000006);
  EXPECT_EQ(HW_ConfigSpaceRead(0, 4), 0x00100006u);
  // The value is confined to the mask.
  HW_ConfigSpaceWrite(0, 0x40, 0xFFFFFFFF, 0x11223344);
  HW_ConfigSpaceWrite(0, 0x40, 0x0000FF00, 0xFFFFFFFF);
  // (0x11223344 & ~0xFF00) | (0xFFFFFFFF & 0xFF00) = 0x1122FF44.
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0x40), 0x1122FF44u);
  EXPECT_EQ(HW_Fail(), 0u);
  // Beyond configuration space.
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0x1000), 0u);
  EXPECT_EQ(HW_Fail(), 38u);
  HW_ConfigSpaceWrite(0, 0x1000, 0xFFFFFFFF, 1);
  EXPECT_EQ(HW_Fail(), 38u);
  EXPECT_EQ(error(), "Invalid offset in HW_ConfigSpaceWrite_Abstracted()");
  // A word the device refuses to read: the masked write writes nothing.
  HW_ConfigSpaceWrite(0, 0xFFE, 0xFF, 1);
  // 0xFFE passes the library's own offset check, which would give 38. The masked write has to read
  // the old word first, so the code is that of the failed read.
  EXPECT_EQ(HW_Fail(), static_cast<uint32_t>(PCI_ERR_CONFIG_READ));
  EXPECT_EQ(error(), "Unable to write data in HW_ConfigSpaceWrite_Abstracted()");
  EXPECT_EQ(HW_ConfigSpaceRead(0, 0xFFE), 0u);
  EXPECT_EQ(error(), "Unable to read data from 0 in HW_ConfigSpaceRead_Abstracted()\n");
  // The adapter need not be open.
  HW_CloseAdapter(0);
  EXPECT_EQ(HW_ConfigSpaceRead(0, 4), 0x00100006u);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(HW_ConfigSpaceRead(1, 4), 0u);
  EXPECT_EQ(HW_Fail(), 35u);
  EXPECT_TRUE(trace().empty());
}

}  // namespace
