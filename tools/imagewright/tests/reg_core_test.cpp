// The register access core against a register file with an access log behind
// the context's callbacks; the indirect window is modelled as the hardware
// runs it (a command at 0x4400 moves data between 0x4404/0x4408 and the
// indirect space, and may keep the busy bit set for a while).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "reg_context.h"
#include "regfields/indirect_window.h"

namespace {

// Drives a direct and a recording register context over a simulated bus and checks which accesses
// reach it, in which order and with which values. The contexts call busRead and busWrite, which
// work on one global Bus, append each access to its log and carry out indirect window commands. A
// direct context passes accesses straight on, while a recording one holds writes in a cache until
// a flush. Since the bus is shared, it is reset before each test, and tests clear the log between
// steps to look at one step alone.
struct Access {
  char kind;  // 'r' or 'w'
  uint32_t reg;
  uint32_t value;
  bool operator==(const Access&) const = default;
};

struct Bus {
  std::map<uint32_t, uint32_t> regs;
  std::map<uint32_t, uint32_t> indirect;  // by word index
  std::vector<Access> log;
  int busyReads = 0;  // reads of 0x4400 that still show busy after a command
  uint32_t adapter = 0, port = 0;
} bus;

// Notes the adapter and port of the latest access so that a test can check them. A register that
// was never set reads as 0, because the map lookup creates it.
uint32_t busRead(uint32_t adapter, uint32_t port, uint32_t reg) {
  bus.adapter = adapter;
  bus.port = port;
  uint32_t value = bus.regs[reg];
  if (reg == 0x4400 && bus.busyReads > 0) {
    --bus.busyReads;
    // Busy is added only to the value returned and logged, not to the stored register, so it
    // disappears once the counter reaches 0.
    value |= 0x1000;
  }
  bus.log.push_back({'r', reg, value});
  return value;
}

// Stores the value, then runs a command at once if the register is 0x4400. For example, 0x204 has
// index 4 and the read bit 0x200, so indirect word 4 is copied to 0x4408; 0x104 copies 0x4404 into
// word 4. The data moves at once even while busyReads still makes the window look busy.
void busWrite(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) {
  bus.adapter = adapter;
  bus.port = port;
  bus.log.push_back({'w', reg, value});
  bus.regs[reg] = value;
  if (reg != 0x4400) return;
  uint32_t index = value & 0xFF;
  if (value & 0x200) bus.regs[0x4408] = bus.indirect[index];
  if (value & 0x100) bus.indirect[index] = bus.regs[0x4404];
}

class RegCore : public ::testing::Test {
 protected:
  // The contexts are members and so are created before this runs; the reset also clears anything
  // their creation might have logged.
  void SetUp() override { bus = Bus{}; }
  void TearDown() override {
    freeRegisterContext(direct);
    freeRegisterContext(recording);
  }
  MacRegisterContext* direct = createRegisterContext(3, 121, busRead, busWrite);
  MacRegisterContext* recording = createRecordingContext(3, 121, busRead, busWrite);
};

TEST_F(RegCore, ContextsCarryTheirKindAdapterAndPort) {
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(direct->kind, 48u);
  EXPECT_EQ(recording->kind, 12344u);
  bus.regs[0x3000] = 0xCAFE;
  EXPECT_EQ(macRegRead(direct, 0x3000), 0xCAFEu);
  EXPECT_EQ(bus.adapter, 3u);
  EXPECT_EQ(bus.port, 121u);
  macRegWrite(direct, 0x3004, 5);
  EXPECT_EQ(bus.log, (std::vector<Access>{{'r', 0x3000, 0xCAFE}, {'w', 0x3004, 5}}));
}

TEST_F(RegCore, NullContextReadsAllOnesAndTouchesNothing) {
  EXPECT_EQ(macRegRead(nullptr, 0x3000), 0xFFFFFFFFu);
  EXPECT_EQ(macBitRead(nullptr, 0x3000, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(indirectRegRead(nullptr, 0x10), 0xFFFFFFFFu);
  EXPECT_EQ(indirectBitRead(nullptr, 0x10, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(indirectWindowBusyGet(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(indirectWindowReadDataGet(nullptr), 0xFFFFFFFFu);
  macRegWrite(nullptr, 0x3000, 1);
  macBitWrite(nullptr, 0x3000, 1, 0, 1);
  indirectRegWrite(nullptr, 0x10, 1);
  indirectBitWrite(nullptr, 0x10, 1, 0, 1);
  indirectWindowCommandSet(nullptr, 0x204);
  indirectWindowWriteDataSet(nullptr, 1);
  waitIndirectWindow(nullptr);
  flushRecordingContext(nullptr);
  resetRecordingCache(nullptr);
  MacRegisterContext* none = nullptr;
  // Both forms of "nothing" are covered: a pointer to a null context and, on the next line, a null
  // pointer itself.
  destroyRegisterContext(&none);
  destroyRegisterContext(nullptr);
  EXPECT_TRUE(bus.log.empty());
}

TEST_F(RegCore, BusyBitReadsAsOneOrZero) {
  struct Case {
    uint32_t value, busy;
  };
  for (Case c : {Case{0x1000, 1}, Case{0x1200, 1}, Case{0xFFFFFFFF, 1}, Case{0x0FFF, 0},
                 Case{0x0200, 0}, Case{0, 0}}) {
    bus.regs[0x4400] = c.value;
    // The general field read and the dedicated getter must agree: 0x1200 & 0x1000 is 0x1000, and
    // shifted right by 12 it gives 1, whatever the other bits hold.
    EXPECT_EQ(macBitRead(direct, 0x4400, 0x1000, 12), c.busy) << std::hex << c.value;
    EXPECT_EQ(indirectWindowBusyGet(direct), c.busy) << std::hex << c.value;
  }
}

TEST_F(RegCore, BitWriteChangesOnlyItsField) {
  struct Case {
    uint32_t before, mask, shift, value, after;
  };
  // The value is shifted first and then cut to the mask. In the third row 2 << 31 overflows to 0,
  // so the top bit is cleared; in the fourth 0x5A in a four-bit field keeps only 0xA.
  for (Case c : {Case{0x12345678, 0x80000000, 31, 1, 0x92345678},
                 Case{0x12345678, 0x80000000, 31, 3, 0x92345678},
                 Case{0x92345678, 0x80000000, 31, 2, 0x12345678},
                 Case{0xFFFFFFFF, 0x00000F00, 8, 0x5A, 0xFFFFFAFF},
                 Case{0x00000000, 0x00000070, 4, 0xFFFFFFFF, 0x00000070}}) {
    bus = Bus{};
    bus.regs[0x3000] = c.before;
    macBitWrite(direct, 0x3000, c.mask, c.shift, c.value);
    // One read and one write, so the update is a read-modify-write and bits outside the mask come
    // from the value just read.
    EXPECT_EQ(bus.log, (std::vector<Access>{{'r', 0x3000, c.before}, {'w', 0x3000, c.after}}))
        << std::hex << c.before << " " << c.mask;
    EXPECT_EQ(macBitRead(direct, 0x3000, c.mask, c.shift), (c.after & c.mask) >> c.shift);
  }
}

TEST_F(RegCore, RecordingContextHoldsWritesUntilFlush) {
  macRegWrite(recording, 0x3000, 0x11);
  EXPECT_EQ(macRegRead(recording, 0x3000), 0x11u);
  macBitWrite(recording, 0x3000, 0xF00, 8, 7);
  EXPECT_EQ(macBitRead(recording, 0x3000, 0xF00, 8), 7u);
  EXPECT_TRUE(bus.log.empty()) << "served from the cache";
  flushRecordingContext(recording);
  // Two writes to one register leave as one: 0x11 with 7 placed in bits 8 to 11 gives 0x711.
  EXPECT_EQ(bus.log, (std::vector<Access>{{'w', 0x3000, 0x711}}));
  flushRecordingContext(recording);
  EXPECT_EQ(bus.log.size(), 1u) << "a flush clears the marks and keeps the entries";
  EXPECT_EQ(macRegRead(recording, 0x3000), 0x711u);
  EXPECT_EQ(bus.log.size(), 1u);
}

TEST_F(RegCore, RecordingReadMarksForWriteBackButBitReadDoesNot) {
  bus.regs[0x3000] = 0xAA;
  bus.regs[0x3004] = 0xBB;
  EXPECT_EQ(macRegRead(recording, 0x3000), 0xAAu);
  EXPECT_EQ(macBitRead(recording, 0x3004, 0xF0, 4), 0xBu);
  bus.log.clear();
  flushRecordingContext(recording);
  // A plain read followed by a flush writes the register back with the value it read, even though
  // nothing changed it. Only the field read avoids this.
  EXPECT_EQ(bus.log, (std::vector<Access>{{'w', 0x3000, 0xAA}}));
}

TEST_F(RegCore, ResetEmptiesTheCache) {
  macRegWrite(recording, 0x3000, 1);
  resetRecordingCache(recording);
  // The pending write of 1 was dropped with the cache, not sent, so the flush has nothing to write
  // and the next read must go to the bus.
  flushRecordingContext(recording);
  EXPECT_TRUE(bus.log.empty());
  bus.regs[0x3000] = 9;
  EXPECT_EQ(macRegRead(recording, 0x3000), 9u);
  EXPECT_EQ(bus.log, (std::vector<Access>{{'r', 0x3000, 9}}));
}

// A full cache does not lose a write: the held writes go out first, in order,
// then the new one.
TEST_F(RegCore, WriteThroughFullRecordingContextKeepsOrder) {
  // Fills each entry with a different register. The addresses have to stay below 0x8000 for the
  // next read to be a new one, so this test holds only for up to 0x2000 entries.
  for (uint32_t i = 0; i < MAC_REG_CACHE_ENTRIES; ++i) macRegWrite(recording, 4 * i, i);
  EXPECT_TRUE(bus.log.empty());
  bus.regs[0x8000] = 0x55;
  EXPECT_EQ(macRegRead(recording, 0x8000), 0x55u) << "a new register still reads the hardware";
  bus.log.clear();
  macRegWrite(recording, 0x9000, 0x77);
  // An assertion, not an expectation, because the loop below indexes the log by position.
  ASSERT_EQ(bus.log.size(), MAC_REG_CACHE_ENTRIES + 1);
  for (uint32_t i = 0; i < MAC_REG_CACHE_ENTRIES; ++i)
    ASSERT_EQ(bus.log[i], (Access{'w', 4 * i, i}));
  EXPECT_EQ(bus.log.back(), (Access{'w', 0x9000, 0x77}));
  bus.log.clear();
  // The earlier flush cleared the marks but the entries still fill the cache, so 0x9004 finds no
  // room: its read and write go straight to the bus, and no held writes go out before them.
  macBitWrite(recording, 0x9004, 0xFF, 0, 0x12);  // also a field write
  EXPECT_EQ(bus.log, (std::vector<Access>{{'r', 0x9004, 0}, {'w', 0x9004, 0x12}}));
  macRegWrite(recording, 0, 0xAB);  // a cached register is still held
  // Still the two accesses from the field write: register 0 kept its entry, so its new value waits
  // there.
  EXPECT_EQ(bus.log.size(), 2u);
}

TEST_F(RegCore, IndirectReadAndWriteSequences) {
  bus.indirect[0x10 >> 2] = 0xDEADBEEF;
  EXPECT_EQ(indirectRegRead(direct, 0x10), 0xDEADBEEFu);
  // Command, poll, then data: byte address 0x10 becomes word index 4, which gives command 0x204.
  // The data register is read only after the wait.
  EXPECT_EQ(bus.log, (std::vector<Access>{{'w', 0x4400, 0x204},
                                          {'r', 0x4400, 0x204},
                                          {'r', 0x4408, 0xDEADBEEF}}));
  bus.log.clear();
  indirectRegWrite(direct, 0x10, 0x1234);
  // The data has to be in 0x4404 before the command is written, because the command is what moves
  // it.
  EXPECT_EQ(bus.log, (std::vector<Access>{{'w', 0x4404, 0x1234},
                                          {'w', 0x4400, 0x104},
                                          {'r', 0x4400, 0x104}}));
  EXPECT_EQ(bus.indirect[4], 0x1234u);
}

TEST_F(RegCore, IndirectBitOperationsWorkOnTheIndirectValue) {
  bus.indirect[0x20 >> 2] = 0x12345678;
  EXPECT_EQ(indirectBitRead(direct, 0x20, 0xF0, 4), 0x7u);
  indirectBitWrite(direct, 0x20, 0xF0, 4, 0xA);
  // Only the 7 in bits 4 to 7 becomes 0xA; the neighbouring digits survive because the old
  // indirect value is read first.
  EXPECT_EQ(bus.indirect[0x20 >> 2], 0x123456A8u);
}

TEST_F(RegCore, IndirectWaitPollsUntilIdle) {
  bus.indirect[1] = 42;
  bus.busyReads = 3;
  EXPECT_EQ(indirectRegRead(direct, 4), 42u);
  int polls = 0;
  for (const Access& a : bus.log) polls += a.kind == 'r' && a.reg == 0x4400;
  // Three polls that show busy and a fourth that finds the window idle.
  EXPECT_EQ(polls, 4);
}

TEST_F(RegCore, IndirectWaitGivesUpAfterAHundredBusyPolls) {
  bus.indirect[1] = 42;
  // Far more than the wait will poll, so the busy bit never clears during it.
  bus.busyReads = 1000;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(indirectRegRead(direct, 4), 42u) << "the access goes on";
  auto elapsed = std::chrono::steady_clock::now() - start;
  // 1000 less 900 is exactly 100 polls. With the time check below, the polls must be spaced out to
  // at least a millisecond each on average.
  EXPECT_EQ(bus.busyReads, 900);
  EXPECT_GE(elapsed, std::chrono::milliseconds(100));
  EXPECT_EQ(bus.log.back(), (Access{'r', 0x4408, 42}));
}

}  // namespace
