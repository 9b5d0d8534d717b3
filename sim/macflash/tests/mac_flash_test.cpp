// Raw register scripts against the MAC flash interface model over each part:
// what a driver writes, what the registers and the part's contents show, and
// which rules the model reports broken.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "macflash/mac_flash.h"

namespace flashsim {
namespace {

// Script steps, separated by ';':
//   W off val          register write (hex)
//   R off = val        register read compared with val
//   R off & mask = val the masked read
//   mem addr = b b ... array bytes at addr (hex)
//   poke addr = b b .. array bytes set directly (contents from elsewhere)
//   idle               1000 s of virtual time pass
//   cycle              power cycle of the part
//   fault list         inject faults (FLASHSIM_FAULT syntax)
//   violation name     this rule must have been reported (checked at the end)
struct Case {
  const char* name;
  const char* part;
  const char* script;
  MacFlashConfig config = {};
};

constexpr MacFlashConfig kind6() {
  MacFlashConfig c;
  c.variant = MacVariant::kind6;
  return c;
}
constexpr MacFlashConfig busy_reads(uint32_t n) {
  MacFlashConfig c;
  c.busy_reads = n;
  return c;
}
constexpr MacFlashConfig halted() {
  MacFlashConfig c;
  c.require_halt = true;
  return c;
}

// Control taken on a variant-5 interface: 0x0538 bit 1, clock divider 16.
#define TAKE "W 538 2; W 534 110; "
#define WREN "W 530 0; W 100 8006; "
#define WRSR0 "W 530 1; W 108 0; W 100 8001; "
#define PROGRAM4(addr, data) "W 530 403; W 108 " addr "; W 10C " data "; W 100 C002; "
#define READ4(addr) "W 530 403; W 108 " addr "; W 100 8003; "

const Case cases[] = {
    {"W25Q32JV_id", "W25Q32JV", TAKE "W 530 400; W 100 809F; R 10C = 001670EF"},
    {"W25Q16DW_id", "W25Q16DW", TAKE "W 530 400; W 100 809F; R 10C = 001560EF"},
    {"SFDP_only_id", "W25Q128FV", TAKE "W 530 400; W 100 809F; R 10C = 001840EF"},
    {"MT25QU128_id", "MT25QU128", TAKE "W 530 400; W 100 809F; R 10C = 1018BB20"},
    {"MT25QU01G_id", "MT25QU01G", TAKE "W 530 400; W 100 809F; R 10C = 1021BB20"},
    {"GD25Q64C_id", "GD25Q64C", TAKE "W 530 400; W 100 809F; R 10C = 001740C8"},
    {"M25P40_id", "M25P40", TAKE "W 530 400; W 100 809F; R 10C = 00132020"},
    {"AT45DB041D_id", "AT45DB041D", TAKE "W 530 400; W 100 809F; R 10C = 0000241F"},
    {"AT45DB041E_id", "AT45DB041E", TAKE "W 530 400; W 100 809F; R 10C = 0100241F"},
    {"AT45DB321E_id", "AT45DB321E", TAKE "W 530 400; W 100 809F; R 10C = 0101271F"},
    {"AT45DB641E_id", "AT45DB641E", TAKE "W 530 400; W 100 809F; R 10C = 0100281F"},
    {"absent_reads_all_ones", "absent", TAKE "W 530 400; W 100 809F; R 10C = FFFFFFFF"},
    // The older identification read: only the AT25F512A answers 1F 65.
    {"AT25F512A_old_id", "AT25F512A",
     TAKE "W 530 200; W 100 8015; R 10C = 0000651F; W 530 400; W 100 809F; R 10C = FFFFFFFF"},
    {"W25Q32JV_15h_is_status_3", "W25Q32JV", TAKE "W 530 200; W 100 8015; R 10C = 00006060"},
    // SFDP header: signature, revision 1.0, one parameter header, then the
    // basic table's header {00, minor, major, length, pointer, FF}.
    {"SFDP_1_0_header", "W25Q128FV",
     TAKE "W 530 413; W 108 0; W 100 805A; R 10C = 50444653; "
          "W 108 4; W 100 805A; R 10C = FF000100; "
          "W 108 8; W 100 805A; R 10C = 09010000; W 108 C; W 100 805A; R 10C = FF000030; "
          "W 108 2000; W 100 805A; R 10C = FFFFFFFF"},
    {"SFDP_1_6_header", "MT25QU128",
     TAKE "W 530 413; W 108 0; W 100 805A; R 10C = 50444653; "
          "W 108 4; W 100 805A; R 10C = FF010106; "
          "W 108 8; W 100 805A; R 10C = 10010600"},
    {"no_SFDP_on_M25P40", "M25P40", TAKE "W 530 413; W 108 0; W 100 805A; R 10C = FFFFFFFF"},
    // Program: only clears bits; without 06h nothing changes and it is flagged.
    {"program_without_write_enable", "GD25Q64C",
     TAKE PROGRAM4("100", "12345678") "idle; mem 100 = FF FF FF FF; violation no_write_enable"},
    {"program_clears_bits_only", "GD25Q64C",
     TAKE WREN PROGRAM4("100", "F0F00F0F") "idle; " WREN PROGRAM4("100", "FF00FFFF")
          "idle; mem 100 = 0F 0F 00 F0; " READ4("100") "R 10C = F0000F0F"},
    // A page program whose bytes run past the page end: flagged, and the part
    // wraps to the page start as a real one does.
    {"page_crossing_program", "GD25Q64C",
     TAKE WREN "W 530 403; W 108 1FE; W 10C 44332211; W 100 C002; idle; "
          "mem 1FE = 11 22; mem 100 = 33 44 FF; violation page_crossing"},
    {"held_burst_within_page", "GD25Q64C",
     TAKE WREN "W 530 403; W 108 1F4; W 10C 44332211; W 100 C402; R 100 & 8000 = 0; "
          "W 10C 88776655; W 100 C402; W 10C 99; W 100 4002; W 530 103; "
          "W 100 C002; idle; mem 1F4 = 11 22 33 44 55 66 77 88 99 FF; mem 200 = FF"},
    // Protection bits set at power-up: an erase without a status write does
    // nothing; after 06h 01h 00h it erases.
    {"protected_erase_does_nothing", "W25Q32JV",
     "poke 0 = 00 00; " TAKE "W 530 100; W 100 8005; R 10C & FF = 1C; "
          WREN PROGRAM4("10", "00000000") "idle; mem 10 = FF FF FF FF; "
          WREN "W 530 3; W 108 0; W 100 8020; idle; mem 0 = 00 00; "
          WREN "W 530 0; W 100 80C7; idle; mem 0 = 00 00; W 530 100; W 100 8005; R 10C & FF = 1C"},
    {"status_write_unprotects", "W25Q32JV",
     TAKE WREN WRSR0 "idle; W 530 100; W 100 8005; R 10C & FF = 0; " WREN
          PROGRAM4("1000", "00000000") "idle; mem 1000 = 00 00 00 00; "
          WREN "W 530 3; W 108 1234; W 100 8020; idle; mem 1000 = FF FF FF FF"},
    {"busy_part_refuses_commands", "GD25Q64C",
     TAKE WREN "W 530 0; W 100 80C7; W 530 100; W 100 8005; R 10C & 3 = 3; "
          WREN "violation command_while_busy; idle; W 530 100; W 100 8005; R 10C & 3 = 0"},
    {"M25P40_has_no_4k_erase", "M25P40",
     TAKE WREN PROGRAM4("10000", "00000000") "idle; " WREN "W 530 3; W 108 10000; W 100 8020; idle; "
          "mem 10000 = 00; " WREN "W 530 3; W 108 1FFFF; W 100 80D8; idle; mem 10000 = FF; "
          "violation unknown_command"},
    // The volatile status-register enable 50h does not set WEL.
    {"volatile_enable_is_not_write_enable", "SFDP-VSR",
     TAKE "W 530 0; W 100 8050; " PROGRAM4("0", "00000000")
          "idle; mem 0 = FF; violation no_write_enable"},
    {"volatile_enable_then_status_write", "SFDP-VSR",
     TAKE "W 530 0; W 100 8050; " WRSR0 "W 530 100; W 100 8005; R 10C & FF = 0; cycle; "
          "W 530 100; W 100 8005; R 10C & FF = 1C"},
    {"flag_status_register", "MT25QU128",
     TAKE WREN "W 530 0; W 100 80C7; W 530 100; W 100 8070; R 10C & 80 = 0; idle; "
          "W 100 8070; R 10C & 80 = 80"},
    {"die_erase_takes_the_address", "MT25QU01G",
     TAKE WREN PROGRAM4("0", "00000000") "idle; " WREN "W 530 0; W 100 80C7; idle; mem 0 = 00; "
          WREN "W 530 3; W 108 0; W 100 80C4; idle; mem 0 = FF; violation unknown_command"},
    // DataFlash page size: E parts switch at once, D parts after a power cycle.
    {"AT45DB041E_page_size_switch_at_once", "AT45DB041E",
     TAKE "W 530 100; W 100 80D7; R 10C & FF = 9C; "
          "W 530 3; W 108 2A80A6; W 100 803D; idle; W 530 100; W 100 80D7; R 10C & FF = 9D"},
    {"AT45DB041D_page_size_after_power_cycle", "AT45DB041D",
     TAKE "W 530 100; W 100 80D7; R 10C & FF = 9C; "
          "W 530 3; W 108 2A80A6; W 100 803D; idle; W 530 100; W 100 80D7; R 10C & FF = 9C; "
          "cycle; W 100 80D7; R 10C & FF = 9D"},
    {"AT45DB321E_status_density", "AT45DB321E", TAKE "W 530 100; W 100 80D7; R 10C & FF = B4"},
    {"AT45DB641E_status_density", "AT45DB641E", TAKE "W 530 100; W 100 80D7; R 10C & FF = BC"},
    // Standard 264-byte pages: address = page << 9 | byte.
    {"AT45_standard_page_addressing", "AT45DB041E",
     TAKE "W 530 403; W 108 200; W 10C 44332211; W 100 C002; idle; mem 100 = 11 22 33 44; "
          "W 530 403; W 108 300; W 100 8003; R 10C = FFFFFFFF; "
          "W 108 200; W 100 8003; R 10C = 44332211"},
    // 528-byte pages: address = page << 10 | byte; bytes 512 to 527 are the extra ones.
    {"AT45DB321E_528_byte_pages", "AT45DB321E",
     TAKE "W 530 403; W 108 600; W 10C 44332211; W 100 C002; idle; W 108 400; W 10C 0; "
          "W 530 103; W 100 C002; idle; mem 200 = 00 FF; mem 400 = FF; "
          "W 530 403; W 108 600; W 100 8003; R 10C = 44332211; "
          "W 108 5FE; W 100 8003; R 10C = 2211FFFF"},
    // Sector 0 is 0a (pages 0-7) and 0b (pages 8-255); sector 1 starts at page 256.
    {"AT45_sector_0_is_split", "AT45DB041E",
     "poke 0 = 00; poke 800 = 00; poke 10000 = 00; " TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; "
     "W 108 0; W 100 807C; idle; mem 0 = FF; mem 800 = 00; W 108 800; W 100 807C; idle; "
     "mem 800 = FF; mem 10000 = 00; W 108 FFF8; W 100 8050; idle; mem 10000 = 00; "
     "W 108 10000; W 100 8081; idle; mem 10000 = FF"},
    // 82h: through buffer 1 with the page erased first (the buffer holds FF at power-up).
    {"AT45_program_through_buffer_erases_the_page", "AT45DB641E",
     "poke 200 = 00 00 00 00 00; " TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; "
     "W 530 403; W 108 200; W 10C 44332211; W 100 C082; idle; mem 200 = 11 22 33 44 FF"},
    // A page rewritten in part: 53h reads it into buffer 1, 82h puts the
    // bytes sent over the buffer and erases and programs the page from it.
    {"AT45_read_modify_write", "AT45DB041E",
     "poke 300 = AA BB CC DD; " TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; "
     "W 530 3; W 108 300; W 100 8053; idle; W 530 103; W 108 301; W 10C EE; W 100 C082; idle; "
     "mem 300 = AA EE CC DD"},
    // 58h, the auto page rewrite, takes no data; 02h is an E-series command.
    {"AT45_rewrite_takes_no_data", "AT45DB041E",
     "poke 300 = AA BB CC DD; " TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; "
     "W 530 103; W 108 301; W 10C FF; W 100 C058; idle; mem 300 = AA BB CC DD; "
     "violation malformed_command"},
    {"AT45DB041D_has_no_02h", "AT45DB041D",
     TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; cycle; "
     "W 530 103; W 108 300; W 10C 00; W 100 C002; idle; mem 300 = FF; violation unknown_command"},
    {"AT45_chip_erase", "AT45DB041E",
     TAKE "W 530 3; W 108 2A80A6; W 100 803D; idle; "
          "W 530 403; W 108 0; W 10C 0; W 100 C002; idle; W 108 7FFFC; W 10C 0; W 100 C002; idle; "
          "mem 0 = 00; mem 7FFFC = 00 00 00 00; W 530 3; W 108 94809A; W 100 80C7; "
          "W 530 100; W 100 80D7; R 10C & 80 = 0; idle; W 100 80D7; R 10C & 80 = 80; "
          "mem 0 = FF; mem 7FFFC = FF FF FF FF"},
    {"AT45_chip_erase_needs_its_bytes", "AT45DB041E",
     TAKE "W 530 0; W 100 80C7; violation malformed_command"},
    {"AT45_has_no_write_enable", "AT45DB641E", TAKE WREN "violation write_enable_on_dataflash"},
    // The interface: more than 4 data bytes, a start while busy, and
    // transfers outside the control bracket.
    {"five_data_bytes", "GD25Q64C", TAKE "W 530 500; W 100 809F; violation data_count"},
    {"transfer_without_control", "GD25Q64C",
     "W 534 110; W 530 400; W 100 809F; R 10C = 0; violation outside_bracket"},
    {"transfer_without_clock", "GD25Q64C",
     "W 538 2; W 530 400; W 100 809F; R 10C = 0; violation outside_bracket"},
    {"crc_of_programmed_words", "GD25Q64C",
     TAKE "W 100 1000; R 100 & 1000 = 1000; " WREN "W 530 403; W 108 0; W 10C 34333231; W 100 C402; "
          "W 10C 38373635; W 100 C402; W 10C 39; W 530 103; W 100 C002; R 104 = EA17"},
    {"busy_for_two_reads", "GD25Q64C",
     TAKE "W 530 400; W 100 809F; R 100 & 100 = 100; W 100 809F; R 100 & 100 = 100; "
          "R 100 & 100 = 0; R 10C = 001740C8; violation transfer_while_busy", busy_reads(2)},
    // Variant 6 has no 0x0538: its bracket is the clock divider alone.
    {"kind6_bracket", "GD25Q64C", "W 534 10; W 530 400; W 100 809F; R 10C = 001740C8", kind6()},
    {"kind6_clock_off", "GD25Q64C", "W 530 400; W 100 809F; R 10C = 0; violation outside_bracket",
     kind6()},
    // A burn halts the processor: with that required, a transfer without it is flagged.
    {"burn_needs_halt", "GD25Q64C",
     TAKE "W 530 400; W 100 809F; R 10C = 0; W 404 1; W 100 809F; R 10C = 001740C8; "
          "violation outside_bracket", halted()},
    // Injected faults.
    {"stuck_busy", "GD25Q64C",
     "fault stuck-busy; " TAKE "R 100 & 100 = 100; W 438 3FFFF; W 53C 10; W 53C 0; "
     "R 100 & 100 = 100; W 530 400; W 100 809F; R 10C = 0; violation transfer_while_busy"},
    {"busy_until_reset", "GD25Q64C",
     "fault busy-until-reset; " TAKE "R 100 & 100 = 100; R 100 & 100 = 100; "
     "W 438 3FFFF; W 53C 10; W 53C 0; R 100 & 100 = 0; W 530 400; W 100 809F; R 10C = 001740C8"},
    {"wip_stuck", "GD25Q64C",
     "fault wip-stuck; " TAKE "W 530 100; W 100 8005; R 10C & 1 = 0; " WREN
     "W 530 3; W 108 0; W 100 8020; idle; W 530 100; W 100 8005; R 10C & 1 = 1"},
    {"flip_and_crc_preserving_corruption", "GD25Q64C",
     "fault flip@0x101,crcpreserve@0x104; " TAKE READ4("100") "R 10C = FFFFFEFF; "
     READ4("104") "R 10C = FFDEEFFE"},
    {"interface_reset_closes_the_transaction", "GD25Q64C",
     TAKE "W 530 403; W 108 0; W 100 8403; W 438 3FFFF; W 53C 10; W 53C 0; "
          "W 530 400; W 100 809F; R 10C = 001740C8"},
};

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

class RegisterScript : public ::testing::TestWithParam<Case> {};

TEST_P(RegisterScript, Runs) {
  const Case& c = GetParam();
  const PartSpec* part_spec = find_part(c.part);
  ASSERT_NE(part_spec, nullptr) << c.part;
  SimContext ctx;
  std::string error;
  auto store = Store::open(*part_spec, {}, &error);
  ASSERT_TRUE(store) << error;
  auto part = make_part(*part_spec, *store, ctx);
  MacFlash mac(ctx, *part, c.config);

  std::vector<Rule> expected;
  std::stringstream steps(c.script);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::istringstream in(step);
    std::string op;
    if (!(in >> op)) continue;
    SCOPED_TRACE(step);
    if (op == "W") {
      std::string off, val;
      in >> off >> val;
      mac.write32(hex(off), hex(val));
    } else if (op == "R") {
      std::string off, tok, a, b;
      in >> off >> tok >> a;
      uint32_t mask = 0xFFFFFFFF, want = hex(a);
      if (tok == "&") {
        in >> b >> b;
        mask = hex(a);
        want = hex(b);
      }
      EXPECT_EQ(mac.read32(hex(off)) & mask, want);
    } else if (op == "mem") {
      std::string addr, eq, byte;
      in >> addr >> eq;
      uint64_t at = hex(addr);
      while (in >> byte) EXPECT_EQ(store->array()[at++], hex(byte)) << "at 0x" << std::hex << at - 1;
    } else if (op == "poke") {
      std::string addr, eq, byte;
      in >> addr >> eq;
      uint64_t at = hex(addr);
      while (in >> byte) store->array()[at++] = static_cast<uint8_t>(hex(byte));
    } else if (op == "idle") {
      ctx.clock.advance(1000ull * 1'000'000'000ull);
    } else if (op == "fault") {
      std::string list;
      in >> list;
      auto faults = parse_faults(list);
      ASSERT_TRUE(faults) << list;
      ctx.faults = *faults;
    } else if (op == "cycle") {
      part->power_cycle();
    } else if (op == "violation") {
      std::string name;
      in >> name;
      std::optional<Rule> rule = rule_from_key(name);
      ASSERT_TRUE(rule) << name;
      expected.push_back(*rule);
    } else {
      FAIL() << "unknown step " << op;
    }
  }
  for (Rule r : expected) EXPECT_TRUE(ctx.violated(r)) << rule_name(r);
  for (const Violation& v : ctx.violations())
    EXPECT_NE(std::find(expected.begin(), expected.end(), v.rule), expected.end())
        << "unexpected violation: " << v.text;
}

INSTANTIATE_TEST_SUITE_P(Scripts, RegisterScript, ::testing::ValuesIn(cases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace flashsim
