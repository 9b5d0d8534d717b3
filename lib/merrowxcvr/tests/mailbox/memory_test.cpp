// PHY processor memory reads and writes through the exported functions,
// against the simulated PHY's memory.
#include <random>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/testing.h"

namespace {

using simphy::Op;

constexpr std::uint32_t kAddr = 0x05;
constexpr std::uint32_t kBase = 0x3FFE0100;  // word aligned
// The alignment sweep writes at most up to kBase + 11 (align 3, length 9), which leaves 8
// untouched bytes below and 12 above to show a stray write.
constexpr std::uint32_t kWindow = 32;        // bytes from kBase - 8 on, compared whole
constexpr std::uint32_t kWindowStart = kBase - 8;

class Memory : public simphy::BusTest {
 protected:
  Memory() {
    // The fixed seed gives the same contents on each run. The same bytes go into the PHY's memory,
    // so reference equals window() when a test starts.
    std::mt19937 rng(2024);
    reference.resize(kWindow);
    for (auto& b : reference) b = static_cast<std::uint8_t>(rng());
    phy.memory().write(kWindowStart, reference);
  }

  std::vector<std::uint8_t> window() { return phy.memory().read(kWindowStart, kWindow); }
  // Counts writes of one value to 1E.0200, the command register: 0x8000 reads a word, 0xC000
  // writes one.
  std::size_t commands(std::uint32_t value) {
    return bus.recorder().countWrites(0x1E, 0x0200, value);
  }
  std::size_t addressWrites(std::uint32_t reg) {
    return bus.recorder().count(Op::Write, 0x1E, reg);
  }

  simphy::Phy& phy = bus.add(kAddr);
  std::vector<std::uint8_t> reference;
};

// Words the range [start, start + length) touches, and those of them it only
// partly covers.  Independent of how the library splits the range.
std::size_t wordsTouched(std::uint32_t start, std::uint32_t length) {
  // Needed for unaligned starts: with start 5 and length 0 the formula below would give 4/4 - 5/4
  // + 1 = 1.
  if (length == 0) return 0;
  // Last word index minus first, plus one: start 3, length 6 covers bytes 3 to 8, so 8/4 - 3/4 + 1
  // = 3 words.
  return (start + length - 1) / 4 - start / 4 + 1;
}
std::size_t wordsPartlyCovered(std::uint32_t start, std::uint32_t length) {
  std::size_t n = 0;
  // With start 3 and length 6, word 0 is cut at its front, word 1 is whole and word 2 is cut at
  // its end, so the result is 2. Testing length in the condition keeps start + length - 1 from
  // being used for an empty range.
  for (std::uint32_t w = start / 4; length && w <= (start + length - 1) / 4; ++w)
    if (start > 4 * w || start + length < 4 * w + 4) ++n;
  return n;
}

// Runs f(align, length) for every start alignment 0-3 and length 0-9, with a
// fresh recorder each time.
template <typename F>
void forEveryRange(simphy::Bus& bus, F f) {
  // Only the recorder is cleared between ranges. Memory keeps what earlier ranges wrote, so a test
  // that writes must carry its expected contents along.
  for (std::uint32_t align = 0; align < 4; ++align) {
    for (std::uint32_t length = 0; length <= 9; ++length) {
      SCOPED_TRACE(::testing::Message() << "align " << align << " length " << length);
      bus.recorder().clear();
      f(align, length);
    }
  }
}

TEST_F(Memory, WriteEveryAlignmentAndLengthKeepsNeighbours) {
  forEveryRange(bus, [&](std::uint32_t align, std::uint32_t length) {
    const std::uint32_t start = kBase + align;
    std::vector<std::uint8_t> data(length);
    // Values start at 0xA0 for align 0 and at 0xD0 for align 3, so a byte left by an earlier
    // alignment never equals the one now due at the same address.
    for (std::uint32_t i = 0; i < length; ++i)
      data[i] = static_cast<std::uint8_t>(0xA0 + 16 * align + i);
    // The reference takes the same change as the PHY and accumulates over the sweep; comparing the
    // whole window then also catches a changed neighbour.
    for (std::uint32_t i = 0; i < length; ++i) reference[start - kWindowStart + i] = data[i];

    const ZQ_PortHandle h{ZQ_PIRN, kAddr};
    EXPECT_EQ(ZQ_API_MemoryWrite(&h, data.data(), length, start), ZQ_SUCCESS);
    EXPECT_EQ(window(), reference) << trace();

    // Each touched word is written once; a word only partly covered is read
    // first.  A zero-length write at an unaligned address rewrites its word.
    const std::size_t rewrite = (length == 0 && align != 0) ? 1 : 0;
    // For align 3 and length 7 this expects three word writes and two reads: one byte of the first
    // word, a whole word, then two bytes of the third.
    EXPECT_EQ(commands(0xC000), wordsTouched(start, length) + rewrite) << trace();
    EXPECT_EQ(commands(0x8000), wordsPartlyCovered(start, length) + rewrite) << trace();
    EXPECT_EQ(bus.recorder().count(Op::Wait), 0u);
  });
}

TEST_F(Memory, ReadEveryAlignmentAndLength) {
  forEveryRange(bus, [&](std::uint32_t align, std::uint32_t length) {
    const std::uint32_t start = kBase + align;
    // Three spare bytes after the range show whether a read stores more of its last word than was
    // asked for.
    std::vector<std::uint8_t> buffer(length + 3, 0xEE);

    const ZQ_PortHandle h{ZQ_KESH, kAddr};
    EXPECT_EQ(ZQ_API_MemoryRead(&h, buffer.data(), length, start), ZQ_SUCCESS);
    std::vector<std::uint8_t> expected(reference.begin() + (start - kWindowStart),
                                       reference.begin() + (start - kWindowStart) + length);
    expected.resize(length + 3, 0xEE);
    EXPECT_EQ(buffer, expected) << trace();
    EXPECT_EQ(commands(0x8000), wordsTouched(start, length)) << trace();
    EXPECT_EQ(commands(0xC000), 0u);
    // The address is set once however many words follow, and also for an empty read, which issues
    // no read command.
    EXPECT_EQ(addressWrites(0x0202), 1u);
    EXPECT_EQ(addressWrites(0x0203), 1u);
    EXPECT_EQ(window(), reference);
  });
}

TEST_F(Memory, WriteThenReadBackOnEveryFamily) {
  const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Relies on the kind constants from ZQ_TARVO to ZQ_DOVA being consecutive.
  for (std::uint32_t kind = ZQ_TARVO; kind <= ZQ_DOVA; ++kind) {
    const ZQ_PortHandle h{kind, kAddr};
    // The start moves one byte per kind, which varies the alignment. It also means that a write
    // that did nothing would leave the previous kind's data one byte off and fail the comparison.
    const std::uint32_t start = kBase + 1 + kind;
    ZQ_API_MemoryWrite(&h, data.data(), static_cast<std::uint32_t>(data.size()), start);
    std::vector<std::uint8_t> back(data.size());
    ZQ_API_MemoryRead(&h, back.data(), static_cast<std::uint32_t>(back.size()), start);
    EXPECT_EQ(back, data) << "kind " << kind;
  }
}

// The command and address-register counts of a few ranges, each with the
// reason it is what it is.
struct CountCase {
  bool write;
  std::uint32_t align, length;
  // addressWrites is the count expected at each of 1E.0202 and 1E.0203, not their sum.
  std::size_t readCommands, writeCommands, addressWrites;
  const char* why;
};

TEST_F(Memory, CommandCounts) {
  // A read sets the address once. A write sets it once plus once more after each word it has to
  // read first, so align 3 with length 7 gives 1 + 2 = 3.
  const CountCase cases[] = {
      {false, 2, 2, 1, 0, 1, "two bytes in one word"},
      {false, 2, 4, 2, 0, 1, "two bytes from each of two words"},
      {false, 1, 0, 0, 0, 1, "empty read: address only"},
      {true, 1, 1, 1, 1, 2, "head only; address written again after the head read"},
      {true, 0, 3, 1, 1, 2, "tail only; address restored after the tail read"},
      {true, 3, 7, 2, 3, 3, "head 1, one whole word, tail 2"},
      {true, 0, 8, 0, 2, 1, "two whole words"},
      {true, 2, 0, 1, 1, 2, "empty at an unaligned address rewrites its word"},
      {true, 0, 0, 0, 0, 1, "empty at an aligned address: address only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    bus.recorder().clear();
    const ZQ_PortHandle h{ZQ_ULMA, kAddr};
    // In the empty cases the vector has no elements and data() may be null, so the pointer must
    // not be dereferenced there.
    std::vector<std::uint8_t> buf(c.length, 0x5A);
    const std::uint32_t start = kBase + c.align;
    if (c.write)
      ZQ_API_MemoryWrite(&h, buf.data(), c.length, start);
    else
      ZQ_API_MemoryRead(&h, buf.data(), c.length, start);
    EXPECT_EQ(commands(0x8000), c.readCommands) << trace();
    EXPECT_EQ(commands(0xC000), c.writeCommands) << trace();
    EXPECT_EQ(addressWrites(0x0202), c.addressWrites) << trace();
    EXPECT_EQ(addressWrites(0x0203), c.addressWrites) << trace();
  }
}

TEST_F(Memory, ReadBytesComeLowHalfFirst) {
  // Bytes 0 and 1 of a word are the low and high byte of 1E.0205, bytes 2
  // and 3 those of 1E.0204.
  phy.memory().setWord(kBase, 0x44332211);
  phy.memory().setWord(kBase + 4, 0x88776655);
  const ZQ_PortHandle h{ZQ_TARVO, kAddr};
  std::uint8_t b[4];
  ZQ_API_MemoryRead(&h, b, 2, kBase + 2);
  EXPECT_EQ(b[0], 0x33);
  EXPECT_EQ(b[1], 0x44);
  // Starting at byte 2, the range takes 0x33 and 0x44 from the first word and goes on with the low
  // bytes 0x55 and 0x66 of the next.
  ZQ_API_MemoryRead(&h, b, 4, kBase + 2);
  EXPECT_EQ((std::vector<std::uint8_t>(b, b + 4)),
            (std::vector<std::uint8_t>{0x33, 0x44, 0x55, 0x66}));
}

TEST_F(Memory, SingleByteWriteSequence) {
  phy.memory().setWord(kBase, 0x44332211);
  const ZQ_PortHandle h{ZQ_DOVA, kAddr};
  const std::uint8_t b = 0xEE;
  ZQ_API_MemoryWrite(&h, &b, 1, kBase + 1);
  EXPECT_EQ(phy.memory().word(kBase), 0x4433EE11u);
  // Byte 1 is the high half of 1E.0205, so 2211 becomes EE11 while 4433 goes back as it was read.
  // The address registers hold the word's address, not kBase + 1, and are set again between the
  // read and the write. Both data halves must be in place before the C000 command.
  EXPECT_EQ(trace(),
            "W 05 1E.0202 <- 3FFE\n"
            "W 05 1E.0203 <- 0100\n"
            "W 05 1E.0200 <- 8000\n"
            "R 05 1E.0204 -> 4433\n"
            "R 05 1E.0205 -> 2211\n"
            "W 05 1E.0202 <- 3FFE\n"
            "W 05 1E.0203 <- 0100\n"
            "W 05 1E.0204 <- 4433\n"
            "W 05 1E.0205 <- EE11\n"
            "W 05 1E.0200 <- C000\n");
}

// For these kinds a read still succeeds and fills the requested bytes with zeros, and a write
// succeeds without effect. Neither touches the bus.
TEST_F(Memory, KindAboveFourMakesNoHookCall) {
  for (std::uint32_t kind : {5u, 6u, 200u}) {
    SCOPED_TRACE(kind);
    bus.recorder().clear();
    const ZQ_PortHandle h{kind, kAddr};
    std::vector<std::uint8_t> buffer(12, 0xEE);
    EXPECT_EQ(ZQ_API_MemoryRead(&h, buffer.data(), 9, kBase + 1), ZQ_SUCCESS);
    std::vector<std::uint8_t> expected(12, 0);
    // Nine bytes were asked for, so the last three keep their fill and the zeroing is shown to
    // stop at the length.
    expected[9] = expected[10] = expected[11] = 0xEE;
    EXPECT_EQ(buffer, expected);

    const std::vector<std::uint8_t> data(9, 0x77);
    EXPECT_EQ(ZQ_API_MemoryWrite(&h, data.data(), 9, kBase + 3), ZQ_SUCCESS);
    EXPECT_EQ(window(), reference);
    EXPECT_EQ(bus.recorder().calls().size(), 0u) << trace();
  }
}

TEST_F(Memory, WriteWrapsAtTheTopOfTheAddressSpace) {
  const ZQ_PortHandle h{ZQ_PIRN, kAddr};
  const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // The range wraps past 32 bits: two bytes land at 0xFFFFFFFE and four at address 0. Here start +
  // length is 4, which is below start, so an end address computed that way cannot be compared with
  // the start.
  ZQ_API_MemoryWrite(&h, data, 6, 0xFFFFFFFE);
  EXPECT_EQ(phy.memory().read(0xFFFFFFFE, 2), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(phy.memory().read(0, 4), (std::vector<std::uint8_t>{3, 4, 5, 6}));
}

}  // namespace
