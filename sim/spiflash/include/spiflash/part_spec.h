// The simulated flash parts: a table of real parts described by their
// datasheets (identifiers, sizes, opcodes, status registers, typical times,
// SFDP contents and DataFlash page modes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace flashsim {

enum class Family : uint8_t {
  nor,        // a standard SPI NOR flash (status register 05h, WIP bit 0, WEL bit 1)
  dataflash,  // an AT45 DataFlash (status D7h, ready bit 7, page buffers, no write enable)
  absent,     // nothing on the bus: every byte reads all ones
};

struct EraseOp {
  uint8_t opcode = 0;
  uint32_t size = 0;        // bytes erased, aligned down to this size
  uint32_t typical_us = 0;  // typical duration
};

// What the part's SFDP area holds (JESD216).  major/minor 0 = no SFDP.
struct SfdpSpec {
  uint8_t major = 0, minor = 0;
  uint8_t dwords = 9;                 // length of the basic flash parameter table
  uint8_t dword1_wren_bits = 0x2;     // DWORD 1 bits 4:3 (bit 3 volatile SR, bit 4 06h for volatile writes)
  bool flag_status_poll = false;      // DWORD 14 bit 3: poll 70h bit 7
  bool legacy_status_poll = true;     // DWORD 14 bit 2: poll 05h bit 0
  uint8_t dword16_sr_bits = 0x01;     // DWORD 16 bits 6:0 (bit 0 non-volatile SR written after 06h)
  uint8_t erase_multiplier = 1;       // DWORD 10 bits 3:0 (maximum = 2 x (n + 1) x typical)
  bool vendor_table = false;          // a second, non-basic parameter header (4-byte address table)
};

struct DataFlashSpec {
  uint32_t pages = 0;
  uint16_t binary_page = 256;  // power-of-two page size; the standard size adds 1/32
  uint8_t density_bits = 0;    // status bits 5:2
  bool e_series = false;       // E parts: 01h/02h, a second status byte, page size switch at once
  uint32_t sector_pages = 0;   // pages of a 7Ch sector (sector 0 = 0a of 8 pages + 0b)
  uint32_t page_program_us = 0, page_erase_us = 0, block_erase_us = 0, sector_erase_us = 0,
           chip_erase_us = 0;
  uint32_t transfer_us = 200;  // main memory page to buffer transfer (53h/55h)
};

struct PartSpec {
  std::string_view name;
  Family family = Family::nor;
  std::array<uint8_t, 5> id{};  // answer to 9Fh, in the order sent
  uint8_t id_length = 0;        // 0: the part does not answer 9Fh (the bus floats high)
  std::array<uint8_t, 2> answer15{};  // answer to 15h (repeated); length 0 = not decoded
  uint8_t answer15_length = 0;
  uint64_t capacity = 0;
  uint32_t page_size = 256;
  std::array<EraseOp, 4> erases{};  // unit erases (opcode 0 = none)
  std::array<uint8_t, 2> chip_erase_opcodes{};  // 0 = none
  uint32_t chip_erase_us = 0;
  uint64_t die_size = 0;        // C4h die erase with an address when not 0
  uint32_t page_program_us = 0;
  uint32_t status_write_us = 0;
  uint8_t sr1_factory = 0;      // status register 1 as shipped (block-protect bits)
  uint8_t bp_mask = 0x1C;       // block-protect bits of status register 1
  uint8_t sr_writable = 0xFC;   // bits of status register 1 a status write changes
  bool has_sr2 = false;         // 35h reads status register 2
  bool flag_status = false;     // 70h reads the flag status register (bit 7 ready)
  bool volatile_sr_enable = false;  // 50h enables a volatile status-register write
  bool extended_address = false;    // C5h/C8h extended address register (parts over 16 MiB)
  SfdpSpec sfdp{};
  // The SFDP area as the part answers 5Ah, byte for byte, in place of the one
  // built from `sfdp` (a test's own table); empty: built from `sfdp`.
  std::span<const uint8_t> sfdp_area{};
  DataFlashSpec dataflash{};
};

// Every simulated part.
std::span<const PartSpec> part_table();
// The part of that name (case-sensitive), or nullptr.
const PartSpec* find_part(std::string_view name);

}  // namespace flashsim
