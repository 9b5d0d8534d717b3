// The adapter table: up to eight PCI functions of the controller vendor,
// named by address, opened (BAR 0 mapped) and closed; the default adapter.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "internal.h"
#include "lifecycle.h"
#include "messages.h"
#include "regbridge_vendor.h"

namespace regbridge {
namespace {

// Keeps the process-wide list of matching PCI functions and tracks which of them are open.
// HW_Initialize has to succeed first: it allocates one Storage block, scans the bus and publishes
// pointers into that block through the_table and HW_AdapterList. Later calls take an index, pass
// it through checkAdapterNumber and reach the PCI handle by way of bytes stored behind the
// adapter's name. Opening or closing an adapter also moves the default adapter, and HW_Close
// undoes everything so that initialisation can run again.
constexpr int kMainBar = 0;

// What HW_Initialize allocates and HW_Close frees.
struct Storage {
  // Each buffer holds the name text, then the handle index and the open flag at fixed offsets
  // behind it. String comparison stops at the NUL, so those bytes never affect a name lookup.
  std::array<std::array<char, HW_ADAPTER_NAME_BUFFER>, HW_MAX_ADAPTERS> buffers{};
  std::array<char*, HW_MAX_ADAPTERS> list{};
  std::array<PciDeviceHandle, HW_MAX_ADAPTERS> handles{};
};

AdapterTable the_table;
std::unique_ptr<Storage> storage;

// Writes "%04X-%02X:%02X.%1X" (always 12 characters) and its NUL.
void write_name(char* buffer, unsigned domain, unsigned bus, unsigned dev, unsigned func) {
  char name[32];
  // The masks keep each field at its fixed width: domain 0, bus 3, device 0, function 1 gives
  // "0000-03:00.1".
  std::snprintf(name, sizeof name, "%04X-%02X:%02X.%1X", domain & 0xFFFF, bus & 0xFF, dev & 0xFF,
                func & 0xF);
  // Stops before the index byte at HW_ADAPTER_NAME_ENTRY, which the caller fills in afterwards.
  std::memcpy(buffer, name, HW_ADAPTER_NAME_ENTRY);
}

// Sets a PCI access code with the access-denied text for 7, else `other`
// formatted with `value`.
void set_pci_error(int code, const char* other, int value) {
  if (code == PCI_ERR_ACCESS_DENIED)
    setError(static_cast<uint32_t>(code), "%s", text::kAccessDenied);
  else
    setError(static_cast<uint32_t>(code), other, value);
}

// Clears the published pointers along with the block they point into, and sets the count to 0 so
// that checkAdapterNumber refuses every index from here on. The default adapter and the
// initialised flag are left to the caller.
void release() {
  storage.reset();
  HW_AdapterList = nullptr;
  the_table.names = nullptr;
  the_table.count = 0;
}

// Copies the vendor's functions into the adapter records; false with the
// error state set when there are none or too many.
bool collect_adapters() {
  pci_id_match match{REGBRIDGE_VENDOR_ID, PCI_MATCH_ANY, PCI_MATCH_ANY, PCI_MATCH_ANY, 0, 0, 0};
  PciDeviceIterator* it = pci_id_match_iterator_create(&match);
  if (!it) {
    setError(HW_ERR_OUT_OF_MEMORY, "%s", text::kOutOfMemory);
    return false;
  }
  the_table.count = 0;
  while (PciDeviceRecord* record = pci_device_next(it)) {
    // Tested before storing, so a full table is accepted and only one function more is an error.
    if (the_table.count == HW_MAX_ADAPTERS) {
      setError(HW_ERR_TOO_MANY_ADAPTERS, "%s", text::kTooManyAdapters);
      pci_iterator_destroy(it);
      return false;
    }
    PciDeviceHandle& h = storage->handles[the_table.count++];
    h.device = *record;
    // Descriptor 0 is a valid one, so -1 has to mark a BAR that is not mapped.
    for (PciBarMapping& bar : h.bars) bar.fd = -1;
  }
  pci_iterator_destroy(it);
  if (the_table.count == 0) {
    setError(HW_ERR_NO_ADAPTER, "%s", text::kNoDevices);
    return false;
  }
  return true;
}

}  // namespace

AdapterTable& table() { return the_table; }

// The index must already have passed checkAdapterNumber, since neither the index nor the names
// pointer is tested here.
PciDeviceHandle* handle_of(uint32_t index) {
  auto entry = static_cast<signed char>(the_table.names[index][HW_ADAPTER_NAME_ENTRY]);
  return &HW_AdapterList[entry];
}

bool is_open(uint32_t index) { return the_table.names[index][HW_ADAPTER_NAME_OPENED] != 0; }

}  // namespace regbridge

using namespace regbridge;

extern "C" {

PciDeviceHandle* HW_AdapterList = nullptr;

uint32_t HW_Initialize(void) noexcept {
  if (the_table.initialised) {
    setError(HW_ERR_REINITIALISE, "%s", text::kReinitialise);
    return 0;
  }
  // From here on, each failure path must call pci_system_cleanup before returning.
  if (int code = pci_system_init()) {
    set_pci_error(code, text::kPciSystem, code);
    // A failed scan may leave an empty system behind; do not keep it.
    pci_system_cleanup();
    return 0;
  }
  try {
    storage = std::make_unique<Storage>();
  } catch (const std::bad_alloc&) {
    setError(HW_ERR_OUT_OF_MEMORY, "%s", text::kOutOfMemory);
    pci_system_cleanup();
    return 0;
  }
  for (size_t i = 0; i < HW_MAX_ADAPTERS; ++i) {
    storage->list[i] = storage->buffers[i].data();
    // Gives unused slots a readable name too, "FFFF-FF:FF.F"; the scan's results overwrite the
    // first ones.
    write_name(storage->list[i], 0xFFFF, 0xFF, 0xFF, 0xF);
  }
  HW_AdapterList = storage->handles.data();
  the_table.names = storage->list.data();
  if (!collect_adapters()) {
    release();
    pci_system_cleanup();
    return 0;
  }
  for (uint32_t i = 0; i < the_table.count; ++i) {
    const PciDeviceRecord& d = storage->handles[i].device;
    char* name = storage->list[i];
    write_name(name, d.domain, d.bus, d.dev, d.func);
    name[HW_ADAPTER_NAME_ENTRY] = static_cast<char>(i);
    name[HW_ADAPTER_NAME_OPENED] = 0;
  }
  clear_error();
  // Set before the hook runs, because HW_Close returns at once when the flag is clear and could
  // not undo a failed hook.
  the_table.initialised = true;
  the_table.default_adapter = 0;
  if (!on_initialised()) {
    // HW_Close ends by clearing the error state, so the hook's code and message are saved first
    // and set again afterwards.
    uint32_t code = HW_ErrorFlag;
    char message[HW_ERROR_MESSAGE_SIZE];
    std::memcpy(message, HW_ErrorMessage, sizeof message);
    HW_Close();
    setError(code, "%s", message);
    return 0;
  }
  return 1;
}

uint32_t HW_NumberOfDevices(void) noexcept { return the_table.count; }

char** HW_DeviceList(void) noexcept { return the_table.initialised ? the_table.names : nullptr; }

uint32_t checkAdapterNumber(uint32_t adapter, uint32_t must_be_open, const char* caller) noexcept {
  if (!caller) caller = "";
  // Also covers the time before initialisation and after HW_Close, when there are no names for
  // is_open to read.
  if (the_table.count == 0) {
    setError(HW_ERR_NO_ADAPTER, text::kNoAdapters, caller);
    return 0;
  }
  if (adapter >= the_table.count) {
    setError(HW_ERR_NO_ADAPTER, text::kNoSuchAdapter, caller);
    return 0;
  }
  if (must_be_open && !is_open(adapter)) {
    setError(HW_ERR_NOT_OPEN, text::kNotOpen, adapter, caller);
    return 0;
  }
  return 1;
}

char* HW_Device(uint32_t adapter) noexcept {
  if (!checkAdapterNumber(adapter, 0, "HW_Device")) return nullptr;
  clear_error();
  return the_table.names[adapter];
}

char* HW_Device_FullName(uint32_t adapter) noexcept { return HW_Device(adapter); }

char* HW_Device_Revision(uint32_t adapter) noexcept { return HW_Device(adapter); }

uint32_t HW_OpenAdapter(uint32_t adapter) noexcept {
  if (!checkAdapterNumber(adapter, 0, "HW_OpenAdapter")) return 0;
  if (is_open(adapter)) {
    // An adapter that is already open counts as success, yet the error state is set and the
    // default adapter stays as it was.
    setError(HW_ERR_ALREADY_OPEN, text::kAlreadyOpen, static_cast<int>(adapter));
    return 1;
  }
  PciDeviceHandle* h = handle_of(adapter);
  if (int code = pci_device_probe(&h->device)) {
    setError(static_cast<uint32_t>(code), text::kProbe, static_cast<int>(adapter));
    return 0;
  }
  if (int code = pci_open_device_handle(h, kMainBar)) {
    set_pci_error(code, text::kOpenDevice, code);
    return 0;
  }
  the_table.names[adapter][HW_ADAPTER_NAME_OPENED] = 1;
  the_table.default_adapter = adapter;
  clear_error();
  // Runs last, when the adapter is already marked open and is the default.
  on_adapter_opened(adapter);
  return 1;
}

uint32_t HW_Open(const char* name) noexcept {
  if (the_table.count == 0) {
    setError(HW_ERR_NO_ADAPTER, "%s", text::kNoAdaptersToOpen);
    return 0;
  }
  // An empty name means the default adapter; a null one skips the loop and ends as a name not in
  // the list.
  if (name && name[0] == '\0') return HW_OpenAdapter(the_table.default_adapter);
  for (uint32_t i = 0; name && i < the_table.count; ++i)
    if (std::strcmp(the_table.names[i], name) == 0) return HW_OpenAdapter(i);
  setError(HW_ERR_NO_ADAPTER, "%s", text::kNameNotInList);
  return 0;
}

uint32_t HW_CloseAdapter(uint32_t adapter) noexcept {
  // Returns 1 even when the check fails; only the error state tells the difference.
  if (!checkAdapterNumber(adapter, 1, "HW_CloseAdapter")) return 1;
  pci_close_device_handle(handle_of(adapter), kMainBar);
  the_table.names[adapter][HW_ADAPTER_NAME_OPENED] = 0;
  if (the_table.default_adapter == adapter) {
    // The scan does not stop at the first hit, so the highest open index wins: with 0, 2 and 5
    // open, closing default 5 selects 2. With none open it stays 0.
    the_table.default_adapter = 0;
    for (uint32_t i = 0; i < the_table.count; ++i)
      if (is_open(i)) the_table.default_adapter = i;
  }
  clear_error();
  return 1;
}

void HW_Close(void) noexcept {
  if (!the_table.initialised) return;
  // Adapters are closed while their handles still exist; release() frees them below.
  for (uint32_t i = 0; i < the_table.count; ++i)
    if (is_open(i)) HW_CloseAdapter(i);
  on_closed();
  pci_system_cleanup();
  release();
  the_table.default_adapter = 0;
  the_table.initialised = false;
  clear_error();
}

uint32_t HW_GetDefaultAdapter(void) noexcept { return the_table.default_adapter; }

uint32_t HW_SetDefaultAdapter(uint32_t adapter) noexcept {
  if (!checkAdapterNumber(adapter, 1, "HW_SetDefaultAdapter")) return 0;
  the_table.default_adapter = adapter;
  clear_error();
  return 1;
}

uint32_t HW_DeviceNumber(const char* name) noexcept {
  for (uint32_t i = 0; name && i < the_table.count; ++i) {
    if (std::strcmp(the_table.names[i], name) == 0) {
      clear_error();
      return i;
    }
  }
  setError(HW_ERR_NO_ADAPTER, "%s", text::kNoSuchName);
  // 0 is also a valid index, so callers must look at the error state to tell a failure from the
  // first adapter.
  return 0;
}

}  // extern "C"
