// Writes report success only with their effect on the part: the modify, the
// range program and the range erase read back what they changed, AT45 parts
// are written only with commands that they execute (and in their power-of-two
// page mode), and injected write faults come back as failures.  Every
// outcome is checked against the simulated part's contents.
#include <gtest/gtest.h>

#include <optional>

#include "sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flashtest::SimFlash;

struct Part {
  const char *name;
  std::optional<bool> binaryPages;  // DataFlash page mode; 264/528 bytes as shipped
  uint32_t type;
  uint32_t sector;  // bytes of the small erase unit
};

enum class Op { Modify0, Modify1, WholePart, ProgramRange, EraseRange };

const char *name(Op op) {
  switch (op) {
    case Op::Modify0: return "modify mode 0";
    case Op::Modify1: return "modify mode 1";
    case Op::WholePart: return "whole-part modify";
    case Op::ProgramRange: return "range program";
    case Op::EraseRange: return "range erase";
  }
  return "?";
}

// The range the modify rewrites: across a page end, inside one small erase
// unit of every part here.
constexpr uint32_t kModifyStart = 0x17F0, kModifyLength = 0x120;
constexpr uint32_t kEraseStart = 0x2800, kEraseLength = 0x1100;

uint64_t roundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

struct Outcome {
  int result;
  Bytes want;  // the contents the part must hold when the result is 0
};

Outcome apply(SimFlash &sim, const Part &part, Op op) {
  Bytes want(sim.array().begin(), sim.array().end());
  switch (op) {
    case Op::Modify0:
    case Op::Modify1: {
      const Bytes data = flashtest::randomBytes(kModifyLength, 31);
      const auto m = flashtest::modify(sim, part.type, kModifyStart, data, op == Op::Modify1);
      EXPECT_EQ(m.written, m.result ? 0 : kModifyLength) << m.out;
      std::copy(data.begin(), data.end(), want.begin() + kModifyStart);
      return {m.result, want};
    }
    case Op::WholePart: {
      const Bytes data = flashtest::randomBytes(want.size(), 32);
      const auto m = flashtest::modify(sim, part.type, 0, data);
      EXPECT_EQ(m.written, m.result ? 0 : data.size()) << m.out;
      return {m.result, data};
    }
    case Op::ProgramRange: {
      flashtest::OpenFlash o(sim);
      EXPECT_EQ(o.result, 0);
      uint32_t first = 0, erased = 0;
      if (int r = flashEraseRange(0x3000, 0x1000, &first, &erased, &o.context)) return {r, want};
      std::fill_n(want.begin() + 0x3000, 0x1000, 0xFF);
      const Bytes data = flashtest::randomBytes(0x345, 33);
      std::copy(data.begin(), data.end(), want.begin() + 0x3100);
      flashtest::CaptureOutput quiet;
      return {flashProgramRange(0x3100, data.data(), 0x345, &o.context), want};
    }
    case Op::EraseRange: {
      flashtest::OpenFlash o(sim);
      EXPECT_EQ(o.result, 0);
      uint32_t first = 0, erased = 0;
      const int r = flashEraseRange(kEraseStart, kEraseLength, &first, &erased, &o.context);
      // No whole block: the sectors from the first boundary at or after the
      // start up to the end.
      const uint64_t lo = roundUp(kEraseStart, part.sector);
      const uint64_t hi = roundUp(kEraseStart + kEraseLength, part.sector);
      if (r == 0) {
        EXPECT_EQ(first, lo);
        EXPECT_EQ(erased, hi - lo);
      }
      std::fill(want.begin() + lo, want.begin() + hi, 0xFF);
      return {r, want};
    }
  }
  return {-1, want};
}

void PrintTo(const Part &part, std::ostream *os) {
  *os << part.name << (part.binaryPages == false ? " in 264-byte pages" : "");
}

class EveryWrite : public testing::TestWithParam<Part> {};

TEST_P(EveryWrite, HoldsItsEffectOrChangesNothing) {
  const Part &part = GetParam();
  for (Op op : {Op::Modify0, Op::Modify1, Op::WholePart, Op::ProgramRange, Op::EraseRange}) {
    SCOPED_TRACE(name(op));
    SimFlash sim(part.name, {.dataflashBinaryPages = part.binaryPages});
    flashtest::fillPattern(sim);
    const Bytes before(sim.array().begin(), sim.array().end());
    const Outcome o = apply(sim, part, op);
    // The AT45DB041D has no program without erase, which mode 0 rewrites
    // with; in 264/528-byte pages nothing is written.
    int want = 0;
    if (part.binaryPages == false)
      want = ZQ_FLASH_PAGE_NOT_POWER2;
    else if (part.type == 1 && op == Op::Modify0)
      want = ZQ_FLASH_TYPE_UNUSABLE;
    EXPECT_EQ(o.result, want);
    const Bytes &holds = o.result == 0 ? o.want : before;
    const auto a = sim.array();
    const auto diff = std::mismatch(holds.begin(), holds.end(), a.begin());
    EXPECT_EQ(diff.first, holds.end())
        << "first difference at 0x" << std::hex << (diff.first - holds.begin());
    if (part.binaryPages == false) {
      EXPECT_FALSE(sim.erasedAnything());
    }
  }
}

// AT45 D and E parts in both page modes, and a NOR part.
INSTANTIATE_TEST_SUITE_P(Parts, EveryWrite,
                         testing::Values(Part{"AT45DB041D", true, 1, 0x800},
                                         Part{"AT45DB041D", false, 1, 0x800},
                                         Part{"AT45DB041E", true, 2, 0x800},
                                         Part{"AT45DB041E", false, 2, 0x800},
                                         Part{"W25Q16DW", std::nullopt, 12, 0x1000}),
                         [](const testing::TestParamInfo<Part> &info) {
                           std::string n = info.param.name;
                           if (info.param.binaryPages == false) n += "_264";
                           return n;
                         });

// Mode 1 on an AT45 part rewrites each page through its buffer: the page is
// read into the buffer (53h) where it is written only in part, and the
// buffer goes back with the built-in erase (82h).  58h, the auto page
// rewrite, takes no data and is never sent.
TEST(Effect, DataflashModeOneRewritesPagesThroughTheBuffer) {
  for (const char *part : {"AT45DB041D", "AT45DB041E"}) {
    SCOPED_TRACE(part);
    SimFlash sim(part, {.dataflashBinaryPages = true});
    flashtest::fillPattern(sim);
    const uint32_t type = std::string(part) == "AT45DB041D" ? 1 : 2;
    ASSERT_EQ(flashtest::modify(sim, type, 0x1F0, Bytes(0x220, 0x5A), 1).result, 0);
    using Commands = std::vector<Bytes>;
    EXPECT_EQ(sim.commandsWith(0x53), (Commands{{0x53, 0, 0x01, 0}, {0x53, 0, 0x04, 0}}));
    Bytes programs;
    for (const auto &c : sim.commandsWith(0x82)) programs.push_back(c[2]);
    EXPECT_EQ(programs, (Bytes{0x01, 0x02, 0x03, 0x04}));  // pages 1 to 4
    EXPECT_TRUE(sim.commandsWith(0x58).empty());
    EXPECT_FALSE(sim.erasedAnything());
  }
}

// The burn of a D part programs with 82h after its chip erase; mode 0 of an
// E part programs with 02h.  The model refuses 02h on a D part.
TEST(Effect, DataflashProgramOpcodes) {
  {
    SimFlash sim("AT45DB041D", {.dataflashBinaryPages = true});
    auto image = flashtest::withTrailer(flashtest::randomBytes(3000, 34));
    uint32_t size = static_cast<uint32_t>(image.size());
    flashtest::CaptureOutput out;
    ASSERT_EQ(burnImage(&sim.target, &size, image.data(), 16, 1), 0) << out.text();
    EXPECT_EQ(sim.commandsWith(0x82).size(), 12u);  // 3000 bytes: 12 pages
    EXPECT_EQ(sim.commandsWith(0x53).size(), 1u);   // the last one in part
    EXPECT_TRUE(sim.commandsWith(0x02).empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end() - 2, sim.array().begin()));
    EXPECT_TRUE(std::all_of(sim.array().begin() + 3000, sim.array().end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }
  {
    SimFlash sim("AT45DB041E", {.dataflashBinaryPages = true});
    ASSERT_EQ(flashtest::modify(sim, 2, 0x1010, Bytes(16, 0x11)).result, 0);
    EXPECT_FALSE(sim.commandsWith(0x02).empty());
    EXPECT_TRUE(sim.commandsWith(0x82).empty());
  }
  SimFlash sim("AT45DB041D", {.dataflashBinaryPages = true});
  sim.expectViolations();
  uint16_t saved[4];
  ZQ_TakeControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3], 1, 16);
  FlashParameters p{};
  ASSERT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&sim.target, 1, &p), 0);
  EXPECT_EQ(p.programOpcode, 0x82);
  const uint16_t e02 = 0x02;
  const Bytes data(8, 0x00);
  uint32_t written = 0;
  EXPECT_EQ(ZQ_API_ProgramKnownFLASH(&sim.target, &p, &e02, 0x100, 8, data.data(), &written), 0);
  ZQ_ReturnControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3]);
  EXPECT_TRUE(sim.context.violated(flashsim::Rule::unknown_command)) << sim.violations();
  EXPECT_EQ(sim.array()[0x100], 0xFF);  // the part ignored it
}

// A bit that does not program, a sector that does not erase: the operation
// that wrote or erased there fails with 209 and counts the good bytes.
TEST(Effect, InjectedWriteFaultsAreReported) {
  const auto faults = [](const char *list) {
    return flashtest::SimOptions{.faults = *flashsim::parse_faults(list),
                                 .dataflashBinaryPages = true};
  };
  Bytes data = flashtest::randomBytes(0x200, 35);
  data[0x123] = 0x00;  // lands on 0x1133, whose bit 3 does not program
  for (const char *part : {"AT45DB041E", "W25Q32JV"}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << part << " mode " << mode);
      SimFlash sim(part, faults("unprogrammed@0x1133:0x08"));
      flashtest::fillPattern(sim);
      const auto m =
          flashtest::modify(sim, std::string(part) == "W25Q32JV" ? 17 : 2, 0x1010, data, mode);
      EXPECT_EQ(m.result, ZQ_FLASH_VERIFY_FAILED) << m.out;
      EXPECT_EQ(m.written, 0x123u);
      EXPECT_EQ(sim.array()[0x1133], 0x08);
    }
  }
  {
    SimFlash sim("W25Q32JV", faults("unprogrammed@0x1133:0x08"));
    auto image = flashtest::withTrailer(Bytes(0x2000, 0x00));
    uint32_t size = static_cast<uint32_t>(image.size());
    flashtest::CaptureOutput out;
    EXPECT_EQ(burnImage(&sim.target, &size, image.data(), 16, 1), ZQ_FLASH_VERIFY_FAILED);
    EXPECT_NE(out.text().find("  Mismatch on byte 0x1133: Read 0x8 - Should be: 0x0\n"),
              std::string::npos)
        << out.text();
  }
  SimFlash sim("W25Q32JV", faults("unerased@0x5000"));
  flashtest::fillPattern(sim);
  flashtest::OpenFlash o(sim);
  uint32_t first = 0, erased = 0;
  EXPECT_EQ(flashEraseRange(0x3000, 0x4000, &first, &erased, &o.context),
            ZQ_FLASH_VERIFY_FAILED);
  EXPECT_EQ(first, 0x3000u);
  EXPECT_EQ(erased, 0x2000u);  // 0x3000 to 0x4FFF read erased
}

}  // namespace
