// Single commands on the simulated parts: program page parts, unit erases,
// status reads and the DataFlash page size.
#include <gtest/gtest.h>

#include "sim_flash.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flashtest::SimFlash;

// A simulated part with control of the interface taken and its parameters.
struct Held {
  // Identification has to come before the parameter lookup, which needs the type it finds. The
  // command log is cleared last, so a test sees only the commands it causes itself.
  explicit Held(const char *part, flashtest::SimOptions options = {}) : sim(part, options) {
    ZQ_TakeControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3], 1, 16);
    uint32_t type = 0;
    // Lives only until the constructor returns: GoogleTest allows one stdout capture at a time,
    // and tests start their own afterwards.
    flashtest::CaptureOutput quiet;
    EXPECT_EQ(ZQ_API_DetermineFLASH_Type(&sim.target, &type, nullptr), 0);
    EXPECT_EQ(ZQ_API_GetFlashParametersForKnownFLASH(&sim.target, type, &p), 0);
    sim.context.clear_commands();
  }
  ~Held() { ZQ_ReturnControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3]); }

  int program(uint32_t start, const Bytes &data) {
    uint32_t written = 0;
    flashtest::CaptureOutput quiet;
    const int r = ZQ_API_ProgramKnownFLASH(&sim.target, &p, nullptr, start,
                                           static_cast<uint32_t>(data.size()), data.data(),
                                           &written);
    // The count is all or nothing: the full size on success, 0 after any error.
    EXPECT_EQ(written, r == 0 ? data.size() : 0);
    return r;
  }
  // Program commands as (address, bytes sent).
  std::vector<std::pair<uint32_t, uint64_t>> programCommands() const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    // The address follows the opcode, high byte first: 02 00 01 FE gives 0x1FE. The length still
    // includes those four bytes.
    for (const auto &c : sim.context.commands())
      if (c.opcode() == 0x02)
        out.push_back({uint32_t(c.head[1] << 16 | c.head[2] << 8 | c.head[3]), c.length});
    return out;
  }

  SimFlash sim;
  uint16_t saved[4] = {};
  FlashParameters p{};
};

TEST(Program, PagePartsAndLastTransfers) {
  struct Case {
    uint32_t start, length;
    // Address and bytes sent (opcode, 3 address bytes, data): the data count
    // of each page's last transfer shows in the length.
    std::vector<std::pair<uint32_t, uint64_t>> commands;
  };
  // Expected lengths are the data in each 256-byte page plus 4. For 600 bytes at 0x3FD, 3 bytes
  // reach the page end at 0x400, two full pages take 512 and 85 remain, giving 7, 260, 260 and 89.
  const Case cases[] = {
      {0, 10, {{0, 14}}},
      {0, 254, {{0, 258}}},
      {0, 256, {{0, 260}}},
      {0x1FE, 4, {{0x1FE, 6}, {0x200, 6}}},
      {0x3FD, 600, {{0x3FD, 7}, {0x400, 260}, {0x500, 260}, {0x600, 89}}},
      {0x50, 1, {{0x50, 5}}},
  };
  for (const Case &c : cases) {
    // A new part for each case, so bytes programmed by an earlier one can't upset the 0xFF check
    // past the end.
    Held h("GD25Q64C");
    const Bytes data = flashtest::randomBytes(c.length, c.start);
    ASSERT_EQ(h.program(c.start, data), 0);
    EXPECT_EQ(h.programCommands(), c.commands) << c.start << "+" << c.length;
    const auto a = h.sim.array();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), a.begin() + c.start));
    EXPECT_EQ(a[c.start + c.length], 0xFF);  // never beyond the data
    EXPECT_EQ(h.sim.violations(), "");
  }
}

TEST(Program, ReplacementOpcode) {
  Held h("AT45DB041E", {.dataflashBinaryPages = true});
  ASSERT_EQ(h.p.programOpcode, 0x02);
  // Differs from the part's own 0x02, so the log shows which of the two was sent. The call is made
  // directly because Held::program() passes no replacement.
  const uint16_t opcode = 0x82;
  uint32_t written = 0;
  const Bytes data(8, 0xA5);
  ZQ_API_ProgramKnownFLASH(&h.sim.target, &h.p, &opcode, 0, 8, data.data(), &written);
  EXPECT_EQ(h.sim.commandsWith(0x82).size(), 1u);
  EXPECT_TRUE(h.sim.commandsWith(0x02).empty());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), h.sim.array().begin()));
}

TEST(Erase, DataflashSectorZeroInTwoParts) {
  Held h("AT45DB041D", {.dataflashBinaryPages = true});
  EXPECT_EQ(ZQ_API_Erase(&h.sim.target, &h.p, 0x7C, 0), 0);
  // One call for address 0 must send two erases, the second at 0x000800, which is 2048 bytes or
  // eight 256-byte pages further on. No write enable (0x06) may precede them.
  EXPECT_EQ(h.sim.commandsWith(0x7C), (std::vector<Bytes>{{0x7C, 0, 0, 0}, {0x7C, 0, 0x08, 0}}));
  EXPECT_TRUE(h.sim.commandsWith(0x06).empty());
}

TEST(Erase, UnitEraseClearsProtectionFirst) {
  Held h("W25Q32JV");
  const auto a = h.sim.array();
  // Zeroes three 4 KB units through the view of the part's memory, so the checks below can show
  // that the middle one was erased and both neighbours kept their data.
  std::fill(a.begin(), a.begin() + 0x3000, 0x00);
  EXPECT_EQ(ZQ_API_Erase(&h.sim.target, &h.p, 0x20, 0x1000), 0);
  std::vector<uint8_t> ops;
  // Status reads (0x05) are left out because their number depends on how long the part stays busy.
  for (uint8_t op : h.sim.opcodes())
    if (op != 0x05) ops.push_back(op);
  // Two status register writes (0x01) come before the erase (0x20), and each of the three needs
  // its own write enable (0x06).
  EXPECT_EQ(ops, (Bytes{0x06, 0x01, 0x06, 0x01, 0x06, 0x20}));
  EXPECT_EQ(a[0xFFF], 0x00);
  EXPECT_EQ(a[0x1000], 0xFF);
  EXPECT_EQ(a[0x1FFF], 0xFF);
  EXPECT_EQ(a[0x2000], 0x00);
}

TEST(Status, PageSizeOfDataflash) {
  {
    Held h("AT45DB041E");  // shipped with 264-byte pages
    EXPECT_EQ(ZQ_API_IsPageSizePower2(&h.sim.target, &h.p), ZQ_FLASH_PAGE_NOT_POWER2);
    flashtest::CaptureOutput out;
    EXPECT_EQ(ZQ_API_SetPageSizePower2(&h.sim.target, &h.p), ZQ_FLASH_NEEDS_POWER_CYCLE);
    EXPECT_EQ(out.text(), "Device page size is now set to 256 /512 bytes\n");
    EXPECT_EQ(h.sim.commandsWith(0x3D), (std::vector<Bytes>{{0x3D, 0x2A, 0x80, 0xA6}}));
    EXPECT_EQ(ZQ_API_IsPageSizePower2(&h.sim.target, &h.p), 0);  // E parts switch at once
  }
  // The block above must have closed by now, since its capture would still be running when Held
  // starts another.
  Held h("AT45DB041D");
  flashtest::CaptureOutput out;
  EXPECT_EQ(ZQ_API_SetPageSizePower2(&h.sim.target, &h.p), ZQ_FLASH_NEEDS_POWER_CYCLE);
  EXPECT_NE(out.text().find("cycling the FLASH power supply"), std::string::npos);
  // Unlike the E part, this one keeps its old page size until power is cycled, so the query still
  // reports it.
  EXPECT_EQ(ZQ_API_IsPageSizePower2(&h.sim.target, &h.p), ZQ_FLASH_PAGE_NOT_POWER2);
}

TEST(Status, TwoStatusBytes) {
  Held h("AT45DB041E", {.dataflashBinaryPages = true});
  uint16_t status = 0;
  EXPECT_EQ(ZQ_API_GetStatusRegister_16(&h.sim.target, &h.p, &status), 0);
  // The mask drops bits 6 and 1. In 0x9D, bit 7 is ready, bits 5 to 2 hold 0111 and bit 0 marks
  // binary pages.
  EXPECT_EQ(status & 0xBD, 0x9D);  // ready, density 0111, binary pages
  ASSERT_EQ(h.sim.commandsWith(0xD7).size(), 1u);
  // Three bytes in a single command: the opcode and both status bytes.
  EXPECT_EQ(h.sim.context.commands().back().length, 3u);
}

}  // namespace
