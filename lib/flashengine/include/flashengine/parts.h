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
  EraseUnit erase1, erase2, erase3;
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

// clang-format off
inline constexpr PartSpec AT25F512A {"Atmel AT25F512A",   {0x1F, 0x65, Byte4::Any, true}, 0x10000,  128, 0x62, 0x05, 0x01, 0, {}, {}, {}, 10};
inline constexpr PartSpec AT45DB041D{"Atmel AT45DB041D",  {0x1F, 0x24, Byte4::Zero},      0x80000,  256, 0xC7, 0xD7, 0x80, 1, kAt45Block, {}, {0x7C, 256}, 17, true, true, 0, 0, true};
inline constexpr PartSpec AT45DB041E{"Atmel AT45DB041E",  {0x1F, 0x24, Byte4::NonZero},   0x80000,  256, 0xC7, 0xD7, 0x80, 1, kAt45Block, {}, {0x7C, 256}, 17, true};
inline constexpr PartSpec M25P05A   {"Numonyx M25P05-A",  {0x20, 0x2010},                 0x10000,  256, 0xC7, 0x05, 0x01, 0, {}, {}, {}, 10};
inline constexpr PartSpec AT25DF021A{"Atmel AT25DF021A",  {0x1F, 0x43},                   0x40000,  256, 0xC7, 0x05, 0x01, 0, {}, {}, {}, 10};
inline constexpr PartSpec AT25DF041A{"Atmel AT25DF041A",  {0x1F, 0x44},                   0x80000,  256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 10};
inline constexpr PartSpec M25P40    {"Numonyx M25P40",    {0x20, 0x2013},                 0x80000,  256, 0xC7, 0x05, 0x01, 0, {}, {}, k64K, 10};
inline constexpr PartSpec MX25V400XX{"Macronix MX25V400XX", {0xC2, 0x2013},               0x80000,  256, 0xC7, 0x05, 0x01, 0, k4K, {}, k64K, 10};
inline constexpr PartSpec MX25V4035F{"Macronix MX25V4035F", {0xC2, 0x2313},               0x80000,  256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 10};
inline constexpr PartSpec AT45DB321E{"Atmel AT45DB321E",  {0x1F, 0x27},                   0x400000, 512, 0xC7, 0xD7, 0x80, 1, kAt45Block, {}, {0x7C, 128}, 80, true};
inline constexpr PartSpec MX25L32   {"Macronix MX25L32",  {0xC2, 0x2016},                 0x400000, 256, 0xC7, 0x05, 0x01, 0, k4K, {}, k64K, 50};
inline constexpr PartSpec W25Q32    {"Winbond W25Q32",    {0xEF, 0x4016},                 0x400000, 256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 50};
inline constexpr PartSpec W25Q16DW  {"Winbond W25Q16DW",  {0xEF, 0x6015},                 0x200000, 256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 10};
inline constexpr PartSpec W25X40    {"Winbond W25X40",    {0xEF, 0x3013},                 0x80000,  256, 0xC7, 0x05, 0x01, 0, k4K, {}, k64K, 10};
inline constexpr PartSpec S25FL132K {"Cypress S25FL132K", {0x01, 0x4016},                 0x400000, 256, 0xC7, 0x05, 0x01, 0, k4K, {}, k64K, 50};
inline constexpr PartSpec IS25LP032D{"ISSI IS25LP032D",   {0x9D, 0x6016},                 0x400000, 256, 0xC7, 0x05, 0x01, 0, kIssi4K, k32K, k64K, 10};
inline constexpr PartSpec GD25Q64C  {"ELM GD25Q64C",      {0xC8, 0x4017},                 0x800000, 256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 10, false, false, 0, 100};
inline constexpr PartSpec W25Q32JV  {"Winbond W25Q32JV",  {0xEF, 0x7016},                 0x400000, 256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 50};
inline constexpr PartSpec MT25QL    {"Micron MT25QL",     {0x20, 0xBA18},                 0x1000000, 256, 0xC7, 0x05, 0x01, 0, k4K, k32K, k64K, 10, false, false, 0, 240};
// Two 64 MiB dies; 0xC4 erases the die that holds the address sent with it.
inline constexpr PartSpec MT25QU    {"Micron MT25QU",     {0x20, 0xBB21},                 0x8000000, 256, 0xC4, 0x05, 0x01, 0, k4K, k32K, k64K, 30, false, false, 0x4000000, 480};
inline constexpr PartSpec AT45DB641E{"Atmel AT45DB641E",  {0x1F, 0x28},                   0x800000, 256, 0xC7, 0xD7, 0x80, 1, kAt45Block, {}, {0x7C, 1024}, 17, true, false, 0, 240};
inline constexpr PartSpec IS25LQ040B{"ISSI IS25LQ040B",   {0x9D, 0x4013},                 0x80000,  256, 0xC7, 0x05, 0x01, 0, kIssi4K, k32K, k64K, 10};
// clang-format on

}  // namespace parts

// One entry of a profile's part numbering.
struct NumberedPart {
  uint32_t type;
  const PartSpec *part;
};

}  // namespace flash
