// The MDIO engine sequences: field read-modify-writes and waits on the MAC's
// MDIO registers, driven by the descriptor table.
#include <time.h>

#include <cstdio>

#include "mdio.h"

using namespace regbridge::mdio;

namespace {

uint64_t microseconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// The waits measure on the monotonic clock, which a change of the system
// time does not move.
uint64_t elapsed_since(uint64_t start) { return microseconds(CLOCK_MONOTONIC) - start; }

MdioFieldDescriptor with_value(const MdioFieldDescriptor& d, uint32_t value) {
  MdioFieldDescriptor copy = d;
  copy.fieldValue = value;
  return copy;
}

bool present(uint32_t type) { return table().field[type].macRegister != 0; }

const MdioFieldDescriptor* field(uint32_t type) { return &table().field[type]; }

// The operands of one access, as working copies of their descriptors.
struct Operands {
  MdioFieldDescriptor phy, mmd, address;
};

Operands operands(uint32_t phy, uint32_t mmd, uint32_t reg) {
  const Table& t = table();
  return {with_value(t.field[kPhyAddress], phy), with_value(t.field[kMmd], mmd),
          with_value(t.field[kAddressData], t.field[kMode].fieldValue != 0 ? reg : 0)};
}

// Waits for the engine to go idle, then runs the address cycle.
uint32_t address_cycle(PciDeviceHandle* h, const Operands& o) {
  if (MdioWaitField(h, field(kBusy))) return MDIO_TIMEOUT;
  MdioWriteField(h, field(kMode));
  MdioWriteField(h, field(kAddressOp));
  MdioWriteField(h, &o.address);
  MdioWriteField(h, &o.phy);
  MdioWriteField(h, &o.mmd);
  MdioWriteField(h, field(kStart));
  return MdioWaitField(h, field(kBusy)) ? MDIO_TIMEOUT : MDIO_DONE;
}

// The read or write cycle after the address cycle; `data` is the write
// cycle's data descriptor, null for a read.
uint32_t second_cycle(PciDeviceHandle* h, const Operands& o, uint32_t op,
                      const MdioFieldDescriptor* data) {
  MdioWriteField(h, field(op));
  MdioWriteField(h, &o.phy);
  MdioWriteField(h, &o.mmd);
  if (data) MdioWriteField(h, data);
  MdioWriteField(h, field(kStart));
  return MdioWaitField(h, field(kBusy)) ? MDIO_TIMEOUT : MDIO_DONE;
}

// Writes the enable field's kept value back through the disable descriptor.
void restore_enable(PciDeviceHandle* h, uint32_t kept) {
  MdioFieldDescriptor d = with_value(table().field[kDisable], kept);
  MdioWriteField(h, &d);
}

uint32_t disable(PciDeviceHandle* h, uint32_t kept) {
  if (!present(kDisable)) {
    std::fputs("Error: No MDIO dis control", stdout);
    return MDIO_NO_ENABLE;
  }
  restore_enable(h, kept);
  return MDIO_DONE;
}

// The common frame: semaphore, enable, idle wait and address cycle, then
// `rest` (the second cycle and data read), disable, then release.
template <typename Rest>
uint32_t run(PciDeviceHandle* h, uint32_t phy, uint32_t mmd, uint32_t reg, Rest rest) {
  if (table().incomplete) return MDIO_INCOMPLETE;
  if (present(kSemaphoreAcquire) && MdioWaitField(h, field(kSemaphoreAcquire)))
    return MDIO_NO_SEMAPHORE;
  uint32_t code;
  if (!present(kEnable)) {
    std::fputs("Error: No MDIO en control", stdout);
    code = MDIO_NO_ENABLE;
  } else {
    uint32_t kept = MdioWriteField(h, field(kEnable));
    Operands o = operands(phy, mmd, reg);
    code = address_cycle(h, o);
    if (code == MDIO_DONE) code = rest(o);
    // The enable bit hands the master between software and the controller's
    // firmware: it goes back to what it was after a failed cycle too (a
    // time-out, a refused data read), or the firmware would never get the
    // master back, since the next access would keep and restore the
    // software's value.  The failure keeps its own code.
    if (code == MDIO_DONE) code = disable(h, kept);
    else if (present(kDisable)) restore_enable(h, kept);
  }
  if (present(kSemaphoreRelease)) MdioWriteField(h, field(kSemaphoreRelease));
  return code;
}

}  // namespace

extern "C" {

uint64_t getTimeUs(void) noexcept { return microseconds(CLOCK_REALTIME); }

uint32_t MdioWriteField(PciDeviceHandle* h, const MdioFieldDescriptor* d) noexcept {
  if (!d || d->macRegister == 0) return 0;
  uint32_t old = 0;
  ReadMacRegister32(h, 0, d->macRegister, &old);
  const uint32_t mask = d->fieldMask << d->fieldShift;
  const uint32_t value = ((d->fieldValue & d->fieldMask) << d->fieldShift) & mask;
  WriteMacRegister32(h, 0, d->macRegister, (old & ~mask) | value);
  return (old >> d->fieldShift) & d->fieldMask;
}

uint32_t MdioWaitField(PciDeviceHandle* h, const MdioFieldDescriptor* d) noexcept {
  if (!d || d->macRegister == 0) return MDIO_TIMEOUT;
  const uint64_t limit = time_limit_us();
  const uint64_t start = microseconds(CLOCK_MONOTONIC);
  for (;;) {
    uint32_t v = 0;
    ReadMacRegister32(h, 0, d->macRegister, &v);
    if (((v >> d->fieldShift) & d->fieldMask) == d->fieldValue) return MDIO_DONE;
    if (elapsed_since(start) >= limit) return MDIO_TIMEOUT;
  }
}

uint32_t MdioReadData(PciDeviceHandle* h, uint32_t phy, uint32_t mmd, uint32_t reg,
                      uint32_t* result) noexcept {
  return run(h, phy, mmd, reg, [&](const Operands& o) -> uint32_t {
    if (uint32_t code = second_cycle(h, o, kReadOp, nullptr)) return code;
    uint32_t value = 0;
    if (int code = ReadMacRegister32(h, 0, table().field[kReadData].macRegister, &value))
      return static_cast<uint32_t>(code);
    if (result) *result = value;
    return MDIO_DONE;
  });
}

uint32_t MdioWriteData(PciDeviceHandle* h, uint32_t phy, uint32_t mmd, uint32_t reg,
                       uint32_t data) noexcept {
  return run(h, phy, mmd, reg, [&](const Operands& o) -> uint32_t {
    MdioFieldDescriptor d = with_value(table().field[kWriteData], data & 0xFFFF);
    return second_cycle(h, o, kWriteOp, &d);
  });
}

}  // extern "C"
