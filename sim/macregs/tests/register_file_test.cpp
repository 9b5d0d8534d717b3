// The register file and its indirect window, driven by bus accesses as a
// context's callbacks make them, and through the register access core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macregs/register_file.h"
#include "macregs/virtual_sleep.h"

namespace macregs {
namespace {

// The register file is one object for the whole process, so each test starts by resetting it. The
// reset assigns in place, which is why file_ can be bound once and still refer to the fresh state.
class RegisterFileTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRegisterFile(); }
  RegisterFile& file_ = registerFile();
};

TEST_F(RegisterFileTest, UnwrittenRegistersReadDistinctPatternsInEachSpace) {
  EXPECT_NE(file_.peek(0x0000), 0u);
  EXPECT_NE(file_.indirect().peek(0x000), 0u);
  EXPECT_NE(file_.peek(0x0000), file_.indirect().peek(0x000));
  EXPECT_NE(file_.peek(0x0004), file_.peek(0x0008));
  EXPECT_EQ(file_.read(0x0100), file_.peek(0x0100)) << "a read changes nothing";
  file_.write(0x0100, 7);
  EXPECT_EQ(file_.read(0x0100), 7u);
  // The first value is copied from the log itself because the pattern is not spelled out here. The
  // exact match also shows that the peeks above left no entries.
  EXPECT_EQ(file_.log(), (std::vector<Access>{{'R', 0x0100, file_.log()[0].value},
                                              {'W', 0x0100, 7},
                                              {'R', 0x0100, 7}}));
}

TEST_F(RegisterFileTest, WithoutTheWindowTheWindowRegistersArePlain) {
  file_.write(kWindowCommand, 0xFFFFFFFF);
  EXPECT_EQ(file_.read(kWindowCommand), 0xFFFFFFFFu);
  EXPECT_TRUE(file_.ruleBreaks().empty());
}

TEST_F(RegisterFileTest, AReadCommandLoadsTheReadDataWhenTheBusyTimeIsOver) {
  file_.enableWindow();
  file_.indirect().poke(0x350, 0xCAFEF00D);
  // Zero polls completes the command inside the write itself; one and three complete it in the
  // last busy poll.
  for (uint32_t polls : {0u, 1u, 3u}) {
    SCOPED_TRACE(polls);
    file_.setBusyPolls(polls);
    // Clears what the previous pass loaded, so that a stale 0xCAFEF00D cannot satisfy the check
    // below.
    file_.poke(kWindowReadData, 0);
    // 0x200 asks for a read and 0xD4 * 4 is 0x350, the address filled above.
    file_.write(kWindowCommand, 0x2D4);
    for (uint32_t i = 0; i < polls; ++i) {
      EXPECT_EQ(file_.read(kWindowCommand), 0x2D4u | kWindowBusy);
      // The last busy poll is left out: it still returns the busy bit, but the data has been
      // loaded by the time it returns.
      if (i + 1 < polls) {
        EXPECT_EQ(file_.peek(kWindowReadData), 0u) << "not before the end";
      }
    }
    EXPECT_EQ(file_.read(kWindowCommand), 0x2D4u);
    EXPECT_EQ(file_.read(kWindowReadData), 0xCAFEF00Du);
  }
  EXPECT_TRUE(file_.ruleBreaks().empty());
}

TEST_F(RegisterFileTest, AWriteCommandStoresTheLastWriteData) {
  file_.enableWindow();
  file_.write(kWindowWriteData, 1);
  file_.write(kWindowWriteData, 0x12345678);
  file_.write(kWindowCommand, 0x1D4);
  EXPECT_NE(file_.indirect().peek(0x350), 0x12345678u) << "busy for one poll";
  // This poll returns busy and also performs the store, so the indirect register holds the new
  // value on the next line.
  EXPECT_EQ(file_.read(kWindowCommand), 0x1D4u | kWindowBusy);
  EXPECT_EQ(file_.indirect().peek(0x350), 0x12345678u);
  EXPECT_EQ(file_.read(kWindowCommand), 0x1D4u);
  EXPECT_TRUE(file_.ruleBreaks().empty());
}

// Each case must cause exactly one rule break, so its accesses avoid tripping a second rule. For
// example, 0x1200 has the read bit set, which leaves bit 12 as its only fault.
TEST_F(RegisterFileTest, EveryRuleBreakIsRecorded) {
  struct Case {
    const char* what;
    std::vector<Access> accesses;  // with the window busy forever after a command
    std::string ruleBreak;
  };
  const Case cases[] = {
      {"neither read nor write", {{'W', kWindowCommand, 0x054}}, "is neither a read nor a write"},
      {"both read and write", {{'W', kWindowCommand, 0x315}}, "is neither a read nor a write"},
      {"a bit outside 9:8 and 7:0", {{'W', kWindowCommand, 0x1200}},
       "has bits outside 9:8 and 7:0"},
      {"a write command without write data", {{'W', kWindowCommand, 0x101}},
       "with no write data since the last command"},
      {"a command while busy", {{'W', kWindowCommand, 0x201}, {'W', kWindowCommand, 0x202}},
       "command 0x202 while busy with 0x201"},
      {"write data while busy", {{'W', kWindowCommand, 0x201}, {'W', kWindowWriteData, 5}},
       "write data 0x4404 written while busy"},
      {"read data while busy", {{'W', kWindowCommand, 0x201}, {'R', kWindowReadData, 0}},
       "read data 0x4408 read while busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset also drops the window and the busy setting, so both have to be set again after it.
    resetRegisterFile();
    file_.enableWindow();
    file_.setBusyPolls(kBusyForever);
    for (const Access& a : c.accesses) {
      if (a.op == 'W') file_.write(a.reg, a.value);
      else file_.read(a.reg);
    }
    ASSERT_EQ(file_.ruleBreaks().size(), 1u);
    EXPECT_NE(file_.ruleBreaks()[0].find(c.ruleBreak), std::string::npos) << file_.ruleBreaks()[0];
  }
}

TEST_F(RegisterFileTest, IgnoredCommandsLeaveTheWindowIdle) {
  file_.enableWindow();
  // 0x305 has both the read and the write bit, and 0x1205 has bit 12 set. Neither is stored, so
  // the command register still reads 0.
  file_.write(kWindowCommand, 0x305);
  file_.write(kWindowCommand, 0x1205);
  EXPECT_FALSE(file_.busy());
  EXPECT_EQ(file_.read(kWindowCommand), 0u);
  EXPECT_EQ(file_.ruleBreaks().size(), 2u);
}

TEST_F(RegisterFileTest, TheCoreWaitsOutTheBusyTimeOnTheVirtualClock) {
  file_.enableWindow();
  file_.setBusyPolls(3);
  file_.indirect().poke(0x010, 42);
  ContextPtr context = directContext();
  // The counter runs for the whole program and is not reset between tests, so only the difference
  // counts.
  uint64_t before = sleptNanoseconds();
  EXPECT_EQ(indirectRegRead(context.get(), 0x010), 42u);
  EXPECT_EQ(sleptNanoseconds() - before, 3000000u) << "1 ms after each busy poll";
  // One command write, four polls (three busy and one idle) and one read of the data.
  EXPECT_EQ(file_.log().size(), 1u + 4u + 1u);
  EXPECT_TRUE(file_.ruleBreaks().empty());
}

}  // namespace
}  // namespace macregs
