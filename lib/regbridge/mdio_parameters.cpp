// The MDIO descriptor table: one for the whole library, set and read as
// packed parameter words, and its defaults.

#include "internal.h"
#include "mdio.h"

namespace regbridge::mdio {
namespace {

Table the_table;

bool is_descriptor(uint32_t type) {
  return (type >= kSemaphoreAcquire && type <= kWriteData) || type == kEnable || type == kDisable;
}

// The width of the fields the 3-bit mask of the word cannot express.
uint32_t forced_mask(uint32_t type, uint32_t mask) {
  if (type == kPhyAddress || type == kMmd) return 0x1F;
  if (type == kAddressData || type == kReadData || type == kWriteData) return 0xFFFF;
  return mask;
}

// A descriptor the sequences cannot run without.  Besides the op codes, the
// MMD and the data registers, this takes in the address op code, start, busy
// and PHY address: without them the engine would never start, or would
// modify MAC register 0.
constexpr uint32_t kRequired[] = {kReadOp,     kWriteOp, kAddressOp, kStart,   kBusy,
                                  kPhyAddress, kMmd,     kReadData,  kWriteData};

struct Default {
  uint32_t type;
  uint32_t word;
};
// In the order they are set.
constexpr Default kDefaults[] = {
    {kEnable, 0x02E00280},      {kDisable, 0x12E00280},  {kSemaphoreAcquire, 0x120003A0},
    {kSemaphoreRelease, 0x120003A0}, {kMode, 0x12000280}, {kReadOp, 0x16C00284},
    {kWriteOp, 0x26C00284},     {kAddressOp, 0x36C00284}, {kStart, 0x12F00284},
    {kBusy, 0x03F00284},        {kPhyAddress, 0x00500284}, {kMmd, 0x00000284},
    {kAddressData, 0x0000028C}, {kReadData, 0x00000290}, {kWriteData, 0x00000288},
    {kTimeLimit, 0x03E80001},
};

}  // namespace

Table& table() { return the_table; }

uint64_t time_limit_us() {
  return uint64_t{the_table.limit_low} * the_table.limit_high * 1000;
}

}  // namespace regbridge::mdio

using namespace regbridge::mdio;

extern "C" {

void SetMdioDeviceParameters(PciDeviceHandle*, uint32_t type, uint32_t word) noexcept {
  Table& t = the_table;
  if (is_descriptor(type)) {
    MdioFieldDescriptor& d = t.field[type];
    d.fieldValue = (word >> 28) & 0x7;
    d.fieldMask = forced_mask(type, (word >> 25) & 0x7);
    d.fieldShift = (word >> 20) & 0x1F;
    d.macRegister = word & 0xFFFFF;
  } else if (type == kTimeLimit) {
    t.limit_low = static_cast<uint16_t>(word);
    t.limit_high = static_cast<uint16_t>(word >> 16);
  }
  t.incomplete = false;
  for (uint32_t r : kRequired) t.incomplete = t.incomplete || t.field[r].macRegister == 0;
}

uint32_t GetMdioParameter(PciDeviceHandle*, uint32_t type) noexcept {
  const Table& t = the_table;
  if (type == kTimeLimit) return t.limit_low;
  if (!is_descriptor(type)) return 0xFFFFFFFF;
  const MdioFieldDescriptor& d = t.field[type];
  return (d.fieldValue & 0x7) << 28 | (d.fieldMask & 0x7) << 25 | (d.fieldShift & 0x1F) << 20 |
         (d.macRegister & 0xFFFFF);
}

void HW_SetDeviceParameters(uint32_t adapter, uint32_t type, uint32_t word) noexcept {
  if (!checkAdapterNumber(adapter, 0, "HW_SetDeviceParameters")) return;
  if (type >= kSemaphoreAcquire && type <= kDisable)
    SetMdioDeviceParameters(regbridge::handle_of(adapter), type, word);
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t type) noexcept {
  if (!checkAdapterNumber(adapter, 0, "HW_GetDeviceParameters")) return 0xFFFFFFFF;
  if (type < kSemaphoreAcquire || type > kDisable) return 0xFFFFFFFF;
  return GetMdioParameter(regbridge::handle_of(adapter), type);
}

void SetDefaultMdioParameters(uint32_t adapter) noexcept {
  for (const Default& d : kDefaults) HW_SetDeviceParameters(adapter, d.type, d.word);
}

}  // extern "C"
