// The MAC register workers: check the adapter, access the register, keep the
// error state.  8- and 16-bit accesses are views of the 32-bit register.
#include "internal.h"

using regbridge::clear_error;
using regbridge::handle_of;

namespace {

// The worker names and texts of a width (32 or 64 bits) and its primitives.
template <typename T>
struct Width {
  // Selects everything below at compile time, so T must be uint32_t or uint64_t; any other 4-byte
  // type would not match the primitives' pointer type.
  static constexpr bool kWide = sizeof(T) == 8;
  static constexpr const char* kReadName = kWide ? "HW_Read64_Abstracted" : "HW_Read32_Abstracted";
  static constexpr const char* kWriteName = kWide ? "HW_Write64_Abstracted" : "HW_Write32_Abstracted";
  static constexpr const char* kReadFailed =
      kWide ? "Unable to read data from %d in HW_Read64_Abstracted()\n"
            : "Unable to read data from %d in HW_Read32_Abstracted()\n";
  static constexpr const char* kWriteFailed =
      kWide ? "Unable to write data to %d in HW_Write64_Abstracted()\n"
            : "Unable to write data to %d in HW_Write32_Abstracted()\n";
  // if constexpr drops the branch of the other width from the instantiation. A plain if would not
  // compile, as a uint32_t* does not convert to uint64_t* or back.
  static int read(PciDeviceHandle* h, uint32_t port, uint32_t reg, T* v) {
    if constexpr (kWide) return ReadMacRegister64(h, port, reg, v);
    else return ReadMacRegister32(h, port, reg, v);
  }
  static int write(PciDeviceHandle* h, uint32_t port, uint32_t reg, T v) {
    if constexpr (kWide) return WriteMacRegister64(h, port, reg, v);
    else return WriteMacRegister32(h, port, reg, v);
  }
};

// Common path of all reads, including the 8- and 16-bit ones. Each way out leaves the error state
// set or cleared, which write_view() relies on.
template <typename T>
T read_register(uint32_t adapter, uint32_t port, uint32_t reg) {
  // All ones is the result when the adapter is rejected. Cut down by the narrow reads it becomes
  // 0xFF or 0xFFFF.
  T value = ~T{0};
  if (!checkAdapterNumber(adapter, 1, Width<T>::kReadName)) return value;
  // The handle is fetched only after the check above, as handle_of() requires. The library's
  // nonzero code is passed on as the error code.
  if (int code = Width<T>::read(handle_of(adapter), port, reg, &value))
    setError(static_cast<uint32_t>(code), Width<T>::kReadFailed, static_cast<int>(adapter));
  else
    clear_error();
  return value;
}

// On rejection the register is not touched and the error state from the check stays.
template <typename T>
void write_register(uint32_t adapter, uint32_t port, uint32_t reg, T value) {
  if (!checkAdapterNumber(adapter, 1, Width<T>::kWriteName)) return;
  if (int code = Width<T>::write(handle_of(adapter), port, reg, value))
    setError(static_cast<uint32_t>(code), Width<T>::kWriteFailed, static_cast<int>(adapter));
  else
    clear_error();
}

// Read-modify-write of the low bits `keep` leaves out; nothing is written
// when the read failed.
void write_view(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t keep, uint32_t value) {
  // This is a real bus read, so an 8- or 16-bit write also triggers whatever reading the register
  // does in the device.
  uint32_t old = read_register<uint32_t>(adapter, port, reg);
  // The flag has to decide, because all ones can be genuine register content. It is current: a
  // successful read has just cleared it.
  if (HW_ErrorFlag != 0) return;
  // Writing byte 0x5A over 0x11223344 with keep 0xFFFFFF00 stores 0x1122335A. The value is not
  // masked here, so it must have no bits inside keep; the callers' uint8_t and uint16_t parameters
  // ensure that.
  write_register<uint32_t>(adapter, port, reg, (old & keep) | value);
}

}  // namespace

extern "C" {

uint32_t HW_Read32_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  return read_register<uint32_t>(adapter, port, reg);
}

uint64_t HW_Read64_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  return read_register<uint64_t>(adapter, port, reg);
}

// Returns bits 7:0 of the 32-bit register at reg: 0x11223344 gives 0x44. The offset goes to the
// 32-bit access unchanged.
uint8_t HW_Read8_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  return static_cast<uint8_t>(read_register<uint32_t>(adapter, port, reg));
}

uint16_t HW_Read16_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  return static_cast<uint16_t>(read_register<uint32_t>(adapter, port, reg));
}

void HW_Write32_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  write_register<uint32_t>(adapter, port, reg, value);
}

void HW_Write64_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  write_register<uint64_t>(adapter, port, reg, value);
}

// The mask keeps bits 31:8 of the old word.
void HW_Write8_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg, uint8_t value) noexcept {
  write_view(adapter, port, reg, 0xFFFFFF00u, value);
}

// The mask keeps bits 31:16: 0xBEEF over 0x11223344 stores 0x1122BEEF.
void HW_Write16_Abstracted(uint32_t adapter, uint32_t port, uint32_t reg, uint16_t value) noexcept {
  write_view(adapter, port, reg, 0xFFFF0000u, value);
}

// The same on the default adapter.

uint8_t ZQ_API_Read8_Abstracted(uint32_t port, uint32_t reg) noexcept {
  return HW_Read8_Abstracted(HW_GetDefaultAdapter(), port, reg);
}

uint16_t ZQ_API_Read16_Abstracted(uint32_t port, uint32_t reg) noexcept {
  return HW_Read16_Abstracted(HW_GetDefaultAdapter(), port, reg);
}

uint32_t ZQ_API_Read32_Abstracted(uint32_t port, uint32_t reg) noexcept {
  return HW_Read32_Abstracted(HW_GetDefaultAdapter(), port, reg);
}

// Unlogged, like the other functions of this group; the HW_API_ forms are the logged counterparts.
uint64_t ZQ_API_Read64_Abstracted(uint32_t port, uint32_t reg) noexcept {
  return HW_Read64_Abstracted(HW_GetDefaultAdapter(), port, reg);
}

void ZQ_API_Write8_Abstracted(uint32_t port, uint32_t reg, uint8_t value) noexcept {
  HW_Write8_Abstracted(HW_GetDefaultAdapter(), port, reg, value);
}

void ZQ_API_Write16_Abstracted(uint32_t port, uint32_t reg, uint16_t value) noexcept {
  HW_Write16_Abstracted(HW_GetDefaultAdapter(), port, reg, value);
}

void ZQ_API_Write32_Abstracted(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  HW_Write32_Abstracted(HW_GetDefaultAdapter(), port, reg, value);
}

void ZQ_API_Write64_Abstracted(uint32_t port, uint32_t reg, uint64_t value) noexcept {
  HW_Write64_Abstracted(HW_GetDefaultAdapter(), port, reg, value);
}

}  // extern "C"
