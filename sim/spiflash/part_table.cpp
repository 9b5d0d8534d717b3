// The simulated parts.  Identifiers, sizes, opcodes, status bits and typical
// times are the parts' public datasheet values; the SFDP-described parts that
// the flash tool does not know by name are modelled on real parts of the same
// class.
#include "spiflash/part_spec.h"

namespace flashsim {
namespace {

constexpr uint32_t ms = 1000;
constexpr uint32_t s = 1000 * ms;
constexpr uint64_t KiB = 1024, MiB = 1024 * KiB;

// The common 4 KiB / 32 KiB / 64 KiB erase set of current SPI NOR parts.
constexpr std::array<EraseOp, 4> erases_4k_32k_64k(uint32_t t4, uint32_t t32, uint32_t t64) {
  return {EraseOp{0x20, 4 * KiB, t4}, EraseOp{0x52, 32 * KiB, t32},
          EraseOp{0xD8, 64 * KiB, t64}, EraseOp{}};
}

constexpr SfdpSpec sfdp_1_0() { return SfdpSpec{.major = 1, .minor = 0, .dwords = 9}; }

constexpr SfdpSpec sfdp_1_6_flag_status() {
  return SfdpSpec{.major = 1, .minor = 6, .dwords = 16, .flag_status_poll = true,
                  .vendor_table = true};
}

constexpr PartSpec parts[] = {
    {.name = "W25Q32JV",
     .id = {0xEF, 0x70, 0x16}, .id_length = 3,
     .answer15 = {0x60, 0x60}, .answer15_length = 1,  // status register 3
     .capacity = 4 * MiB,
     .erases = erases_4k_32k_64k(45 * ms, 120 * ms, 150 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 10 * s,
     .page_program_us = 400, .status_write_us = 10 * ms,
     .sr1_factory = 0x1C,  // BP2:0 set: the whole array is protected
     .has_sr2 = true,
     .sfdp = sfdp_1_0()},
    {.name = "W25Q16DW",
     .id = {0xEF, 0x60, 0x15}, .id_length = 3,
     .answer15 = {0x60, 0x60}, .answer15_length = 1,
     .capacity = 2 * MiB,
     .erases = erases_4k_32k_64k(45 * ms, 120 * ms, 150 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 6 * s,
     .page_program_us = 700, .status_write_us = 10 * ms,
     .has_sr2 = true,
     .sfdp = sfdp_1_0()},
    // Not in the flash tool's table: found through SFDP (JESD216 1.0).
    {.name = "W25Q128FV",
     .id = {0xEF, 0x40, 0x18}, .id_length = 3,
     .answer15 = {0x60, 0x60}, .answer15_length = 1,
     .capacity = 16 * MiB,
     .erases = erases_4k_32k_64k(45 * ms, 120 * ms, 150 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 40 * s,
     .page_program_us = 700, .status_write_us = 10 * ms,
     .has_sr2 = true,
     .sfdp = sfdp_1_0()},
    // Not in the flash tool's table: SFDP 1.6 with the flag status register.
    {.name = "MT25QU128",
     .id = {0x20, 0xBB, 0x18, 0x10}, .id_length = 4,
     .capacity = 16 * MiB,
     .erases = erases_4k_32k_64k(50 * ms, 100 * ms, 150 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 38 * s,
     .page_program_us = 120, .status_write_us = 1300,
     .bp_mask = 0x5C,  // BP3 is bit 6
     .flag_status = true,
     .sfdp = sfdp_1_6_flag_status()},
    // Not in the flash tool's table: SFDP 1.0 whose status register is written
    // volatile after 50h (DWORD 1 bits 4:3 = 01); 50h does not set WEL.
    {.name = "SFDP-VSR",
     .id = {0xC8, 0x40, 0x15}, .id_length = 3,
     .capacity = 2 * MiB,
     .erases = erases_4k_32k_64k(45 * ms, 150 * ms, 200 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 7 * s,
     .page_program_us = 600, .status_write_us = 5 * ms,
     .sr1_factory = 0x1C,
     .volatile_sr_enable = true,
     .sfdp = SfdpSpec{.major = 1, .minor = 0, .dwords = 9, .dword1_wren_bits = 0x1}},
    // 64 KiB sector erase only.
    {.name = "M25P40",
     .id = {0x20, 0x20, 0x13}, .id_length = 3,
     .capacity = 512 * KiB,
     .erases = {EraseOp{0xD8, 64 * KiB, 600 * ms}},
     .chip_erase_opcodes = {0xC7}, .chip_erase_us = 4500 * ms,
     .page_program_us = 800, .status_write_us = 5 * ms,
     .sr_writable = 0x9C},
    // Answers only its own identification read 15h; 128-byte pages.
    {.name = "AT25F512A",
     .answer15 = {0x1F, 0x65}, .answer15_length = 2,
     .capacity = 64 * KiB, .page_size = 128,
     .erases = {EraseOp{0x52, 32 * KiB, 1100 * ms}},
     .chip_erase_opcodes = {0x62}, .chip_erase_us = 2200 * ms,
     .page_program_us = 2 * ms, .status_write_us = 10 * ms,
     .bp_mask = 0x0C, .sr_writable = 0x8C},
    // 1 Gbit in two 512 Mbit dies: no chip erase, die erase C4h with an address;
    // addresses above 16 MiB through the extended address register.
    {.name = "MT25QU01G",
     .id = {0x20, 0xBB, 0x21, 0x10}, .id_length = 4,
     .capacity = 128 * MiB,
     .erases = erases_4k_32k_64k(50 * ms, 100 * ms, 150 * ms),
     .chip_erase_us = 153 * s, .die_size = 64 * MiB,
     .page_program_us = 120, .status_write_us = 1300,
     .bp_mask = 0x5C,
     .flag_status = true, .extended_address = true,
     .sfdp = sfdp_1_6_flag_status()},
    {.name = "GD25Q64C",
     .id = {0xC8, 0x40, 0x17}, .id_length = 3,
     .capacity = 8 * MiB,
     .erases = erases_4k_32k_64k(50 * ms, 160 * ms, 300 * ms),
     .chip_erase_opcodes = {0xC7, 0x60}, .chip_erase_us = 20 * s,
     .page_program_us = 600, .status_write_us = 5 * ms,
     .has_sr2 = true,
     .sfdp = sfdp_1_0()},
    {.name = "AT45DB041D", .family = Family::dataflash,
     .id = {0x1F, 0x24, 0x00, 0x00}, .id_length = 4,
     .capacity = 512 * KiB,
     .dataflash = {.pages = 2048, .binary_page = 256, .density_bits = 0x7, .e_series = false,
                   .sector_pages = 256, .page_program_us = 3 * ms, .page_erase_us = 15 * ms,
                   .block_erase_us = 45 * ms, .sector_erase_us = 1600 * ms,
                   .chip_erase_us = 7 * s}},
    {.name = "AT45DB041E", .family = Family::dataflash,
     .id = {0x1F, 0x24, 0x00, 0x01, 0x00}, .id_length = 5,
     .capacity = 512 * KiB,
     .dataflash = {.pages = 2048, .binary_page = 256, .density_bits = 0x7, .e_series = true,
                   .sector_pages = 256, .page_program_us = 1500, .page_erase_us = 8 * ms,
                   .block_erase_us = 35 * ms, .sector_erase_us = 600 * ms,
                   .chip_erase_us = 6 * s}},
    {.name = "AT45DB321E", .family = Family::dataflash,
     .id = {0x1F, 0x27, 0x01, 0x01, 0x00}, .id_length = 5,
     .capacity = 4 * MiB,
     .dataflash = {.pages = 8192, .binary_page = 512, .density_bits = 0xD, .e_series = true,
                   .sector_pages = 128, .page_program_us = 2 * ms, .page_erase_us = 15 * ms,
                   .block_erase_us = 50 * ms, .sector_erase_us = 1300 * ms,
                   .chip_erase_us = 30 * s}},
    {.name = "AT45DB641E", .family = Family::dataflash,
     .id = {0x1F, 0x28, 0x00, 0x01, 0x00}, .id_length = 5,
     .capacity = 8 * MiB,
     .dataflash = {.pages = 32768, .binary_page = 256, .density_bits = 0xF, .e_series = true,
                   .sector_pages = 1024, .page_program_us = 1500, .page_erase_us = 8 * ms,
                   .block_erase_us = 35 * ms, .sector_erase_us = 2500 * ms,
                   .chip_erase_us = 80 * s}},
    {.name = "absent", .family = Family::absent},
};

}  // namespace

std::span<const PartSpec> part_table() { return parts; }

const PartSpec* find_part(std::string_view name) {
  for (const PartSpec& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace flashsim
