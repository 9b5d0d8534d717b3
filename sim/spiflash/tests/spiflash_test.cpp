// The part models driven directly through chip select.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "spiflash/spi_part.h"
#include "testsupport.h"

namespace flashsim {
namespace {

// A part with its own context and store. The name must be in the part table, as the result of
// find_part is dereferenced unchecked. The part is declared last and so is destroyed before the
// store and context it was made from.
struct Rig {
  explicit Rig(const char* name, StoreOptions options = {}) : part_spec(*find_part(name)) {
    std::string error;
    store = Store::open(part_spec, options, &error);
    EXPECT_TRUE(store) << error;
    part = make_part(part_spec, *store, ctx);
  }
  const PartSpec& part_spec;
  SimContext ctx;
  std::unique_ptr<Store> store;
  std::unique_ptr<SpiPart> part;
};

StoreOptions file(const std::string& path) {
  StoreOptions o;
  o.path = path;
  return o;
}

// Least significant byte first: 53 46 44 50 gives 0x50444653. There is no bounds check, so at + 3
// must lie inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

TEST(SpiFlash, EveryPartHasAUniqueNameAndSaneGeometry) {
  for (const PartSpec& p : part_table()) {
    // Compares addresses, not names: of two entries sharing a name, a lookup can return only one,
    // and the other fails here.
    EXPECT_EQ(find_part(p.name), &p);
    if (p.family == Family::absent) continue;
    EXPECT_GT(p.capacity, 0u) << p.name;
    EXPECT_LE(p.page_size, 4096u) << p.name;
    if (p.family == Family::dataflash) {
      // Widened to 64 bits before the multiplication, so a large part cannot wrap to a matching
      // product.
      EXPECT_EQ(uint64_t{p.dataflash.pages} * p.dataflash.binary_page, p.capacity) << p.name;
    }
  }
}

TEST(SpiFlash, ReadsWrapAtTheCapacity) {
  Rig r("M25P40");
  r.store->array()[0] = 0x5A;
  r.store->array()[r.part_spec.capacity - 1] = 0xA5;
  // Address 0x07FFFF is the last byte of the part, so the second byte read has to come from
  // address 0.
  EXPECT_EQ(r.part->command({0x03, 0x07, 0xFF, 0xFF}, 2), (std::vector<uint8_t>{0xA5, 0x5A}));
}

// The basic flash parameter table as the flash tool decodes it (JESD216).
TEST(SpiFlash, SfdpTablesDescribeTheirParts) {
  struct Want {
    const char* part;
    uint32_t dwords;
    uint32_t dword1_bits_4_3;
    bool flag_status;
  } wants[] = {{"W25Q128FV", 9, 2, false}, {"MT25QU128", 16, 2, true}, {"SFDP-VSR", 9, 1, false}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.part);
    const PartSpec& p = *find_part(w.part);
    std::vector<uint8_t> t = build_sfdp(p);
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(le32(t, 0), 0x50444653u);
    // The header count is stored less one: 0 means one header.
    uint32_t headers = t[6] + 1u;
    uint32_t table = 0, length = 0;
    for (uint32_t i = 0; i < headers; ++i) {
      uint32_t a = le32(t, 8 + 8 * i), b = le32(t, 12 + 8 * i);
      // Headers are 8 bytes each, from offset 8. The table's ID is split, low byte at the bottom
      // of the first dword and high byte at the top of the second; 0xFF00 is the basic table. The
      // rest gives its length in dwords and its byte offset.
      if ((a & 0xFF) == 0 && (b >> 24) == 0xFF) {
        table = b & 0xFFFFFF;
        length = a >> 24;
      }
    }
    // Without a matching header length is still 0, and the test stops here before it reads dwords
    // from offset 0.
    ASSERT_EQ(length, w.dwords);
    ASSERT_LE(table + 4 * length, t.size());
    // Dwords are numbered from 1, as in the standard, hence n - 1.
    auto dword = [&](unsigned n) { return le32(t, table + 4 * (n - 1)); };
    EXPECT_EQ(dword(1) & 3, 1u);                  // 4 KiB erase
    EXPECT_EQ((dword(1) >> 8) & 0xFF, 0x20u);     // with 20h
    EXPECT_EQ((dword(1) >> 3) & 3, w.dword1_bits_4_3);
    // Dword 2 holds the size in bits less one: 0x07FFFFFF is 134217728 bits, or 16 MiB. The 1ull
    // keeps the addition from wrapping in 32 bits.
    EXPECT_EQ((dword(2) + 1ull) / 8, p.capacity);
    // Erase types: 4 KiB 20h, 32 KiB 52h, 64 KiB D8h.
    EXPECT_EQ(dword(8), 0x520F200Cu);
    // An erase type is a size exponent with its opcode above it: 0xD810 is 2^16 bytes by D8h, and
    // 0x200C in dword 8 is 2^12 bytes by 20h.
    EXPECT_EQ(dword(9) & 0xFFFF, 0xD810u);
    // The 9-dword tables end before these fields, so reading them there would run past the table.
    // The page size is an exponent too: 8 stands for 256 bytes.
    if (length >= 16) {
      EXPECT_EQ((dword(14) >> 3) & 1, w.flag_status ? 1u : 0u);
      EXPECT_EQ(1u << ((dword(11) >> 4) & 0xF), p.page_size);
      EXPECT_EQ((dword(16) >> 2) & 1, 0u);
    }
  }
}

TEST(SpiFlash, ContentsAndStatusSurviveReopeningTheStore) {
  std::string dir = testsupport::make_temp_dir("store");
  std::string path = dir + "/flash.bin";
  {
    Rig r("W25Q32JV", file(path));
    r.part->command({0x06});
    r.part->command({0x01, 0x00});
    // Lets the status write finish, so that the part is ready for the next write enable.
    r.ctx.clock.advance(1'000'000'000);
    r.part->command({0x06});
    // The clock is not advanced after this program: its data must be in the store already when the
    // block ends and the rig unmaps the file.
    r.part->command({0x02, 0x00, 0x01, 0x00, 0xDE, 0xAD});
    EXPECT_TRUE(r.ctx.violations().empty());
  }
  {
    Rig r("W25Q32JV", file(path));
    // The new rig has its own context and clock; the part comes up idle, with the status written
    // before.
    EXPECT_EQ(r.part->command({0x05}, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(r.part->command({0x03, 0x00, 0x01, 0x00}, 3), (std::vector<uint8_t>{0xDE, 0xAD, 0xFF}));
  }
  std::string file = testsupport::read_file(path);
  ASSERT_EQ(file.size(), 4u << 20);
  // char may be signed, and 0xDE would then compare as a negative number without the cast.
  EXPECT_EQ(static_cast<uint8_t>(file[0x100]), 0xDE);
  // Only 0x100 and 0x101 were programmed; from 0x102 to the end the file still holds the 0xFF it
  // was filled with.
  EXPECT_EQ(file.find_first_not_of('\xFF', 0x102), std::string::npos);
  testsupport::remove_tree(dir);
}

TEST(SpiFlash, StoreOfTheWrongSizeIsRefused) {
  std::string dir = testsupport::make_temp_dir("store");
  testsupport::write_file(dir + "/f.bin", "short");
  std::string error;
  // The five bytes of "short" are neither an empty file, which would be taken as new, nor the
  // capacity of the part.
  EXPECT_FALSE(Store::open(*find_part("M25P40"), file(dir + "/f.bin"), &error));
  EXPECT_NE(error.find("5 bytes"), std::string::npos) << error;
  testsupport::remove_tree(dir);
}

TEST(SpiFlash, InjectedReadFaults) {
  Rig r("M25P40");
  r.ctx.faults = *parse_faults("flip@0x10,crcpreserve@0x20");
  // The erased byte 0xFF comes back with its lowest bit flipped.
  EXPECT_EQ(r.part->command({0x03, 0, 0, 0x10}, 1), std::vector<uint8_t>{0xFE});
  // Starts one byte before 0x20 and ends one after the fault: 0x20 to 0x22 differ from 0xFF by 01,
  // 10 and 21, and both neighbours read unchanged.
  EXPECT_EQ(r.part->command({0x03, 0, 0, 0x1F}, 5),
            (std::vector<uint8_t>{0xFF, 0xFE, 0xEF, 0xDE, 0xFF}));
  EXPECT_FALSE(parse_faults("flip"));
  EXPECT_FALSE(parse_faults("stuck-busy@3"));
  EXPECT_FALSE(parse_faults("nonsense"));
  EXPECT_TRUE(parse_faults("")->flip_at == std::nullopt);
}

TEST(SpiFlash, WipStuckNeverFinishes) {
  Rig r("GD25Q64C");
  r.ctx.faults.wip_stuck = true;
  // The fault alone does not make the part busy; it takes the erase below to raise the bit that
  // then stays.
  EXPECT_EQ(r.part->command({0x05}, 1), std::vector<uint8_t>{0x00});
  r.part->command({0x06});
  r.part->command({0x20, 0, 0, 0});
  r.ctx.clock.advance(uint64_t{1} << 50);
  EXPECT_EQ(r.part->command({0x05}, 1)[0] & 1, 1);
  // Two status reads were made, but the first found the part idle and is not counted.
  EXPECT_EQ(r.ctx.counters.busy_status_reads, 1u);
}

// With binary pages the address bytes sent equal offsets in the array: 00 01 10 is byte 0x110.
StoreOptions binaryPages() {
  StoreOptions o;
  o.df_binary_pages = true;
  return o;
}

// What the real part ignores or refuses is recorded as a violation, and the
// model ignores it too: 02h and 01h on a D part, 58h (auto page rewrite)
// with data, an opcode a NOR part does not decode.  The identification
// reads that a driver sends to every part are the exception.
TEST(SpiFlash, CommandsThePartDoesNotTakeAreRecorded) {
  struct Case {
    const char* part;
    std::vector<uint8_t> bytes;
    // Empty when the part must take the command without a violation.
    std::optional<Rule> rule;
  };
  const Case cases[] = {
      {"AT45DB041D", {0x02, 0x00, 0x01, 0x00, 0x12}, Rule::unknown_command},
      {"AT45DB041D", {0x01, 0x00, 0x01, 0x00}, Rule::unknown_command},
      {"AT45DB041D", {0x58, 0x00, 0x01, 0x00, 0x12}, Rule::malformed_command},
      {"AT45DB041E", {0x58, 0x00, 0x01, 0x00, 0x12}, Rule::malformed_command},
      {"AT45DB041E", {0x00}, Rule::unknown_command},
      {"W25Q32JV", {0x7C, 0x00, 0x01, 0x00}, Rule::unknown_command},
      {"M25P40", {0x35}, Rule::unknown_command},  // no second status register
      {"AT45DB041E", {0x02, 0x00, 0x01, 0x00, 0x12}, std::nullopt},
      {"AT45DB041D", {0x58, 0x00, 0x01, 0x00}, std::nullopt},
      {"AT45DB041D", {0x15}, std::nullopt},
      {"AT45DB041E", {0x5A, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
      {"M25P40", {0x15}, std::nullopt},
      {"AT25F512A", {0x9F}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << " " << std::hex << int{c.bytes[0]} << "h");
    Rig r(c.part, binaryPages());
    // A copy, because array() gives access to the live bytes that the command might change.
    const std::vector<uint8_t> before(r.store->array().begin(), r.store->array().end());
    r.part->command(c.bytes, identification_opcode(c.bytes[0]) ? 2 : 0);
    if (c.rule) {
      ASSERT_EQ(r.ctx.violations().size(), 1u);
      EXPECT_EQ(r.ctx.violations()[0].rule, *c.rule) << r.ctx.violations()[0].text;
      // A refused command must leave no trace but its one violation: the array is unchanged and no
      // operation is running.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), r.store->array().begin()));
      EXPECT_FALSE(r.part->busy());
    } else {
      // The streamed text is evaluated only when the check fails, so [0] is not reached on an
      // empty list.
      EXPECT_TRUE(r.ctx.violations().empty()) << r.ctx.violations()[0].text;
    }
  }
}

// 53h puts a page into buffer 1; 82h then takes the bytes sent over it,
// erases the page and programs the whole buffer back: the other bytes of
// the page stay.  58h rewrites a page with its own data.
TEST(SpiFlash, DataflashPageRewriteThroughTheBuffer) {
  for (const char* part : {"AT45DB041D", "AT45DB041E"}) {
    SCOPED_TRACE(part);
    Rig r(part, binaryPages());
    const auto a = r.store->array();
    // 7 is odd, so the 256 bytes of a page all differ and a byte that lands at the wrong offset
    // within its page shows.
    for (uint32_t i = 0; i < 0x300; ++i) a[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before(a.begin(), a.begin() + 0x300);
    r.part->command({0x53, 0x00, 0x01, 0x00});
    // Each operation gets time to finish before the next command is sent.
    r.ctx.clock.advance(1'000'000);
    r.part->command({0x82, 0x00, 0x01, 0x10, 0xAA, 0xBB});
    r.ctx.clock.advance(100'000'000);
    r.part->command({0x58, 0x00, 0x02, 0x00});
    r.ctx.clock.advance(100'000'000);
    std::vector<uint8_t> want = before;
    want[0x110] = 0xAA;
    want[0x111] = 0xBB;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), a.begin()));
    EXPECT_TRUE(r.ctx.violations().empty());
  }
}

TEST(SpiFlash, InjectedWriteFaults) {
  // Without a mask all eight bits stay unprogrammed. A mask of 0 or one wider than a byte is
  // refused below, as is a mask on flip.
  EXPECT_EQ(parse_faults("unprogrammed@0x10")->unprogrammed_mask, 0xFF);
  EXPECT_EQ(parse_faults("unprogrammed@0x10:0x81")->unprogrammed_mask, 0x81);
  EXPECT_EQ(parse_faults("unerased@4096")->unerased_at, 4096u);
  EXPECT_FALSE(parse_faults("unprogrammed@0x10:0"));
  EXPECT_FALSE(parse_faults("unprogrammed@0x10:0x100"));
  EXPECT_FALSE(parse_faults("flip@0x10:1"));
  EXPECT_FALSE(parse_faults("unerased"));
  {
    // A NOR part: the masked bits of the byte keep their value; the erase
    // leaves the 4 KiB sector alone.
    Rig r("GD25Q64C");
    r.ctx.faults = *parse_faults("unprogrammed@0x10:0x81,unerased@0x1234");
    r.part->command({0x06});
    r.part->command({0x02, 0x00, 0x00, 0x10, 0x00, 0x00});
    // Programming 0x00 over 0xFF clears all bits but those of the mask: 0x81 keeps bits 7 and 0.
    EXPECT_EQ(r.store->array()[0x10], 0x81);
    EXPECT_EQ(r.store->array()[0x11], 0x00);
    r.ctx.clock.advance(1'000'000'000);
    const auto a = r.store->array();
    // Zeroes written straight into the array, so that erased bytes can be told from those the
    // erase skipped.
    std::fill(a.begin(), a.begin() + 0x3000, 0x00);
    r.part->command({0x06});
    r.part->command({0x52, 0x00, 0x00, 0x00});
    // 52h erases 0x8000 bytes; 0x1234 lies in the sector from 0x1000 to 0x1FFF, so 0x8000 - 0x1000
    // = 0x7000 become 0xFF.
    EXPECT_EQ(std::count(a.begin(), a.begin() + 0x8000, 0xFF), 0x7000);
    EXPECT_EQ(std::count(a.begin() + 0x1000, a.begin() + 0x2000, 0x00), 0x1000);
  }
  // A DataFlash part: the same through the built-in erase of 82h and 50h.
  Rig r("AT45DB041E", binaryPages());
  r.ctx.faults = *parse_faults("unprogrammed@0x105:0x01,unerased@0x2000");
  r.part->command({0x82, 0x00, 0x01, 0x04, 0x00, 0x00});
  EXPECT_EQ(r.store->array()[0x104], 0x00);
  // The page is erased to 0xFF first and then programmed with 0x00, which leaves just the masked
  // bit 0 set.
  EXPECT_EQ(r.store->array()[0x105], 0x01);
  r.ctx.clock.advance(1'000'000'000);
  const auto a = r.store->array();
  std::fill(a.begin() + 0x2000, a.begin() + 0x2800, 0x00);
  r.part->command({0x50, 0x00, 0x20, 0x00});
  // The whole 0x800-byte block keeps its zeroes, and the skipped erase is not recorded as a
  // violation.
  EXPECT_EQ(std::count(a.begin() + 0x2000, a.begin() + 0x2800, 0x00), 0x800);
  EXPECT_TRUE(r.ctx.violations().empty());
}

}  // namespace
}  // namespace flashsim
