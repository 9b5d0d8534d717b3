// The serial flash parts the engine knows: identifiers, opcodes, page size,
// erase units, time-out and capacity of each, as data.  Which type number a
// part carries is set by each build's profile (Profile::parts, profile.h).
#pragma once

#include <cstdint>

namespace flash {

// How the fourth identifier byte takes part in a match.
enum class Byte4 : uint8_t { Any, Zero, NonZero };

struct PartId {
  uint8_t manufacturer;
  uint16_t device;          // b2 << 8 | b3; b2 alone for manufacturer 0x1F
  Byte4 byte4 = Byte4::Any;
  bool firstRead = false;   // answers the 0x15 read (2 bytes: 1F 65)
};

struct EraseUnit {
  uint8_t opcode = 0;
  uint16_t pages = 0;       // 0 = none
};

struct PartSpec {
  const char *name;         // as printed after "FLASH type = "
  PartId id;
  uint32_t capacity;
  uint16_t pageSize;
  uint8_t chipEraseOpcode;
  uint8_t readStatusOpcode;
  uint8_t readyMask;
  uint8_t readyPolarity;
  EraseUnit erase1{}, erase2{}, erase3{};  // none: opcode 0, 0 pages
  uint16_t timeoutSeconds;
  bool dataflash = false;              // AT45: no write enable, page-size modes
  bool powerCycleAfterPageSize = false;  // takes the new page size only after a power cycle
  uint32_t dieSize = 0;                // chip-erase opcode erases one die at an address
  // Bound of the chip (or die) erase when the part's time-out is shorter than
  // its datasheet erase time; 0: the time-out bounds it.
  uint16_t chipEraseTimeoutSeconds = 0;
  // A DataFlash part without a program that skips the erase (02h is an E
  // series command): it programs through buffer 1 with the built-in page
  // erase (82h).
  bool programsWithBuiltInErase = false;
};

// DataFlash commands the engine sends besides the part's own opcodes.
namespace dataflash {
inline constexpr uint16_t kProgramWithoutErase = 0x02;  // through buffer 1, the bytes sent only
inline constexpr uint16_t kProgramWithErase = 0x82;     // through buffer 1, the whole page
inline constexpr uint16_t kPageToBuffer = 0x53;         // main memory page into buffer 1
}  // namespace dataflash

namespace parts {

constexpr EraseUnit k4K{0x20, 16}, k32K{0x52, 128}, k64K{0xD8, 256}, kIssi4K{0xD7, 16};
constexpr EraseUnit kAt45Block{0x50, 8};

// The parts by maker, each row naming its fields; a field left out keeps its
// default (no erase unit, not a DataFlash part, no die, the part's time-out
// bounds the chip erase).
// clang-format off
// Atmel
inline constexpr PartSpec AT25F512A{
    .name = "Atmel AT25F512A", .id = {.manufacturer = 0x1F, .device = 0x65, .firstRead = true},
    .capacity = 0x10000, .pageSize = 128, .chipEraseOpcode = 0x62,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .timeoutSeconds = 10};
inline constexpr PartSpec AT45DB041D{
    .name = "Atmel AT45DB041D",
    .id = {.manufacturer = 0x1F, .device = 0x24, .byte4 = Byte4::Zero},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0xD7, .readyMask = 0x80, .readyPolarity = 1,
    .erase1 = kAt45Block, .erase3 = {.opcode = 0x7C, .pages = 256},
    .timeoutSeconds = 17, .dataflash = true, .powerCycleAfterPageSize = true,
    .programsWithBuiltInErase = true};
inline constexpr PartSpec AT45DB041E{
    .name = "Atmel AT45DB041E",
    .id = {.manufacturer = 0x1F, .device = 0x24, .byte4 = Byte4::NonZero},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0xD7, .readyMask = 0x80, .readyPolarity = 1,
    .erase1 = kAt45Block, .erase3 = {.opcode = 0x7C, .pages = 256},
    .timeoutSeconds = 17, .dataflash = true};
inline constexpr PartSpec AT25DF021A{
    .name = "Atmel AT25DF021A", .id = {.manufacturer = 0x1F, .device = 0x43},
    .capacity = 0x40000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .timeoutSeconds = 10};
inline constexpr PartSpec AT25DF041A{
    .name = "Atmel AT25DF041A", .id = {.manufacturer = 0x1F, .device = 0x44},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec AT45DB321E{
    .name = "Atmel AT45DB321E", .id = {.manufacturer = 0x1F, .device = 0x27},
    .capacity = 0x400000, .pageSize = 512, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0xD7, .readyMask = 0x80, .readyPolarity = 1,
    .erase1 = kAt45Block, .erase3 = {.opcode = 0x7C, .pages = 128},
    .timeoutSeconds = 80, .dataflash = true};
inline constexpr PartSpec AT45DB641E{
    .name = "Atmel AT45DB641E", .id = {.manufacturer = 0x1F, .device = 0x28},
    .capacity = 0x800000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0xD7, .readyMask = 0x80, .readyPolarity = 1,
    .erase1 = kAt45Block, .erase3 = {.opcode = 0x7C, .pages = 1024},
    .timeoutSeconds = 17, .dataflash = true, .chipEraseTimeoutSeconds = 240};

// Cypress
inline constexpr PartSpec S25FL132K{
    .name = "Cypress S25FL132K", .id = {.manufacturer = 0x01, .device = 0x4016},
    .capacity = 0x400000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase3 = k64K,
    .timeoutSeconds = 50};

// ELM
inline constexpr PartSpec GD25Q64C{
    .name = "ELM GD25Q64C", .id = {.manufacturer = 0xC8, .device = 0x4017},
    .capacity = 0x800000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10, .chipEraseTimeoutSeconds = 100};

// ISSI
inline constexpr PartSpec IS25LP032D{
    .name = "ISSI IS25LP032D", .id = {.manufacturer = 0x9D, .device = 0x6016},
    .capacity = 0x400000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = kIssi4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec IS25LQ040B{
    .name = "ISSI IS25LQ040B", .id = {.manufacturer = 0x9D, .device = 0x4013},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = kIssi4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10};

// Macronix
inline constexpr PartSpec MX25V400XX{
    .name = "Macronix MX25V400XX", .id = {.manufacturer = 0xC2, .device = 0x2013},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec MX25V4035F{
    .name = "Macronix MX25V4035F", .id = {.manufacturer = 0xC2, .device = 0x2313},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec MX25L32{
    .name = "Macronix MX25L32", .id = {.manufacturer = 0xC2, .device = 0x2016},
    .capacity = 0x400000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase3 = k64K,
    .timeoutSeconds = 50};

// Micron
inline constexpr PartSpec MT25QL{
    .name = "Micron MT25QL", .id = {.manufacturer = 0x20, .device = 0xBA18},
    .capacity = 0x1000000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10, .chipEraseTimeoutSeconds = 240};
// Two 64 MiB dies; 0xC4 erases the die that holds the address sent with it.
inline constexpr PartSpec MT25QU{
    .name = "Micron MT25QU", .id = {.manufacturer = 0x20, .device = 0xBB21},
    .capacity = 0x8000000, .pageSize = 256, .chipEraseOpcode = 0xC4,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 30, .dieSize = 0x4000000, .chipEraseTimeoutSeconds = 480};

// Numonyx
inline constexpr PartSpec M25P05A{
    .name = "Numonyx M25P05-A", .id = {.manufacturer = 0x20, .device = 0x2010},
    .capacity = 0x10000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .timeoutSeconds = 10};
inline constexpr PartSpec M25P40{
    .name = "Numonyx M25P40", .id = {.manufacturer = 0x20, .device = 0x2013},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase3 = k64K,
    .timeoutSeconds = 10};

// Winbond
inline constexpr PartSpec W25Q32{
    .name = "Winbond W25Q32", .id = {.manufacturer = 0xEF, .device = 0x4016},
    .capacity = 0x400000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 50};
inline constexpr PartSpec W25Q16DW{
    .name = "Winbond W25Q16DW", .id = {.manufacturer = 0xEF, .device = 0x6015},
    .capacity = 0x200000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec W25X40{
    .name = "Winbond W25X40", .id = {.manufacturer = 0xEF, .device = 0x3013},
    .capacity = 0x80000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase3 = k64K,
    .timeoutSeconds = 10};
inline constexpr PartSpec W25Q32JV{
    .name = "Winbond W25Q32JV", .id = {.manufacturer = 0xEF, .device = 0x7016},
    .capacity = 0x400000, .pageSize = 256, .chipEraseOpcode = 0xC7,
    .readStatusOpcode = 0x05, .readyMask = 0x01, .readyPolarity = 0,
    .erase1 = k4K, .erase2 = k32K, .erase3 = k64K,
    .timeoutSeconds = 50};
// clang-format on

}  // namespace parts

// One entry of a profile's part numbering.
struct NumberedPart {
  uint32_t type;
  const PartSpec *part;
};

}  // namespace flash
