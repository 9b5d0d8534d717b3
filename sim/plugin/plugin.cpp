// The exported functions of the simulated hardware-interface plug-in, with the
// call forms of include/hw_plugin.h, over the Simulator.
#include <cstring>
#include <deque>

#include "hw_plugin.h"
#include "simulator.h"

using flashsim::Adapter;
using flashsim::simulator;
using flashsim::Simulator;

namespace {

Simulator& sim() { return simulator(); }

uint64_t mdio_key(uint32_t phy, uint32_t mmd, uint32_t reg) {
  // Packs the three numbers into one map key: PHY 7, MMD 0x1E, register 0xC831 give 0x7001EC831.
  // The PHY number must be widened before the shift, as shifting a 32-bit value by 32 is
  // undefined. Bits beyond each field are dropped, so PHY 0x27 shares the registers of PHY 7.
  return uint64_t{phy & 0x1F} << 32 | uint64_t{mmd & 0x1F} << 16 | (reg & 0xFFFF);
}

Adapter* default_adapter(const char* caller) {
  return sim().check(sim().default_adapter(), true, caller);
}

// Queued MDIO block operations of the default adapter.
struct BlockOp {
  bool write;
  uint32_t phy, mmd, reg, value;
};
// The queue and its results are shared by all callers, so results must be used before the next
// execute overwrites them.
std::deque<BlockOp> block_queue;
// The size must stay equal to kMaxBlockOperations, because the limit on queueing is what keeps the
// result index in range.
uint32_t block_results[64];
constexpr uint32_t kMaxBlockOperations = 64;

}  // namespace

extern "C" {

uint32_t HW_Initialize(void) noexcept {
  sim().context().trace("call HW_Initialize");
  return sim().initialise() ? 1 : 0;
}

uint32_t HW_NumberOfDevices(void) noexcept { return sim().initialised() ? sim().count() : 0; }

char** HW_DeviceList(void) noexcept { return sim().name_list(); }

char* HW_Device(uint32_t adapter) noexcept {
  if (!sim().check(adapter, false, "HW_Device")) return nullptr;
  // The error is cleared only on success.
  sim().clear_error();
  return sim().name_list()[adapter];
}

char* HW_Device_FullName(uint32_t adapter) noexcept { return HW_Device(adapter); }
char* HW_Device_Revision(uint32_t adapter) noexcept { return HW_Device(adapter); }

uint32_t HW_OpenAdapter(uint32_t adapter) noexcept {
  sim().context().trace("call HW_OpenAdapter %u", adapter);
  Adapter* a = sim().check(adapter, false, "HW_OpenAdapter");
  if (!a) return 0;
  // Opening twice still returns 1, but sets an error and leaves the default adapter as it was. A
  // caller that cares has to look at HW_Fail as well.
  if (a->open) {
    sim().set_error(flashsim::kErrAlreadyOpen, "Device %d is already opened on HW_OpenAdapter()",
                    static_cast<int>(adapter));
    return 1;
  }
  a->open = true;
  // Opening changes byte 14 of the listed name, so each name buffer needs at least 15 bytes.
  sim().name_list()[adapter][14] = 1;
  sim().set_default(adapter);
  sim().clear_error();
  return 1;
}

uint32_t HW_Open(const char* name) noexcept {
  if (!sim().initialised() || sim().count() == 0) {
    sim().set_error(flashsim::kErrNoAdapter, "No adapters present to open in HW_Open()");
    return 0;
  }
  // A null or empty name opens the default adapter; any other must match a listed name exactly,
  // and the first match wins.
  if (!name || !*name) return HW_OpenAdapter(sim().default_adapter());
  for (uint32_t i = 0; i < sim().count(); ++i)
    if (sim().check(i, false, "HW_Open")->name == name) return HW_OpenAdapter(i);
  sim().set_error(flashsim::kErrNoAdapter, "Adapter not found in list in HW_Open()");
  return 0;
}

uint32_t HW_CloseAdapter(uint32_t adapter) noexcept {
  sim().context().trace("call HW_CloseAdapter %u", adapter);
  // Returns 1 even when the check fails, so the return value does not tell whether anything was
  // closed.
  if (!sim().check(adapter, true, "HW_CloseAdapter")) return 1;
  sim().close_adapter(adapter);
  sim().clear_error();
  return 1;
}

void HW_Close(void) noexcept { sim().close(); }

void HW_SetDeviceParameters(uint32_t adapter, uint32_t type, uint32_t word) noexcept {
  if (Adapter* a = sim().check(adapter, false, "HW_SetDeviceParameters")) a->parameters[type] = word;
}

uint32_t HW_GetDeviceParameters(uint32_t adapter, uint32_t type) noexcept {
  Adapter* a = sim().check(adapter, false, "HW_GetDeviceParameters");
  if (!a) return 0;
  // find is used because operator[] would add an entry for a type that was only asked about.
  auto it = a->parameters.find(type);
  return it == a->parameters.end() ? 0 : it->second;
}

uint32_t HW_Fail(void) noexcept { return sim().error_code(); }
char* HW_Error(void) noexcept { return sim().error_text(); }

uint32_t HW_DeviceNumber(const char* name) noexcept {
  // A null name skips the loop and ends in the error below. The 0 returned there is also the
  // number of the first adapter, so only HW_Fail tells the two apart.
  for (uint32_t i = 0; name && i < sim().count(); ++i) {
    if (sim().check(i, false, "HW_DeviceNumber")->name == name) {
      sim().clear_error();
      return i;
    }
  }
  sim().set_error(flashsim::kErrNoAdapter,
                  "Attempting to reference a non-existent device name in HW_DeviceNumber()");
  return 0;
}

void HW_Write(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  if (Adapter* a = sim().check(adapter, true, "HW_Write")) a->mdio[mdio_key(phy, mmd, reg)] = value & 0xFFFF;
}

uint32_t HW_Read(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_Read");
  if (!a) return 0xFFFF;
  auto it = a->mdio.find(mdio_key(phy, mmd, reg));
  // A register that was never written reads as 0, while a failed adapter check gives 0xFFFF.
  return it == a->mdio.end() ? 0 : it->second;
}

void HW_Write32(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value) noexcept {
  if (Adapter* a = sim().check(adapter, true, "HW_Write32")) sim().write32(*a, port, reg, value);
}

uint32_t HW_Read32(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_Read32");
  return a ? sim().read32(*a, port, reg) : 0xFFFFFFFF;
}

void HW_Write64(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_Write64");
  if (!a) return;
  // The low word goes to reg and the high word to reg + 4: 0x1122334455667788 writes 0x55667788
  // first, then 0x11223344.
  sim().write32(*a, port, reg, static_cast<uint32_t>(value));
  sim().write32(*a, port, reg + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t HW_Read64(uint32_t adapter, uint32_t port, uint32_t reg) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_Read64");
  if (!a) return ~uint64_t{0};
  // The low word is read in a statement of its own because the order of two calls within one
  // expression is not fixed, and reads can depend on order.
  uint64_t lo = sim().read32(*a, port, reg);
  return lo | uint64_t{sim().read32(*a, port, reg + 4)} << 32;
}

void HW_ConfigSpaceWrite(uint32_t adapter, uint32_t offset, uint32_t mask, uint32_t value) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_ConfigSpaceWrite");
  if (!a) return;
  // The offset is rounded down to its 32-bit word, so 6 reaches the word at 4; a word not seen
  // before starts as 0.
  uint32_t& word = a->config[offset & ~3u];
  // Only bits set in the mask change: 0xAABBCCDD with mask 0xFF00 and value 0x1200 becomes
  // 0xAABB12DD.
  word = (word & ~mask) | (value & mask);
}

uint32_t HW_ConfigSpaceRead(uint32_t adapter, uint32_t offset) noexcept {
  Adapter* a = sim().check(adapter, true, "HW_ConfigSpaceRead");
  if (!a) return 0xFFFFFFFF;
  auto it = a->config.find(offset & ~3u);
  return it == a->config.end() ? 0 : it->second;
}

void HW_API_Write32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  if (Adapter* a = default_adapter("HW_API_Write32")) sim().write32(*a, port, reg, value);
}

uint32_t HW_API_Read32(uint32_t port, uint32_t reg) noexcept {
  Adapter* a = default_adapter("HW_API_Read32");
  return a ? sim().read32(*a, port, reg) : 0xFFFFFFFF;
}

uint32_t HW_SetDefaultAdapter(uint32_t adapter) noexcept {
  sim().context().trace("call HW_SetDefaultAdapter %u", adapter);
  if (!sim().check(adapter, true, "HW_SetDefaultAdapter")) return 0;
  sim().set_default(adapter);
  sim().clear_error();
  return 1;
}

uint32_t ZQ_API_MDIO_Read(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  // Goes through HW_Read, so a failed check returns 0xFFFF and is reported under that name.
  return HW_Read(sim().default_adapter(), phy, mmd, reg);
}

void ZQ_API_MDIO_Write(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  HW_Write(sim().default_adapter(), phy, mmd, reg, value);
}

void ZQ_API_MDIO_BlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  // An operation beyond the 64th is dropped without an error, so callers should keep to
  // ZQ_API_MDIO_MaxBlockOperations.
  if (block_queue.size() < kMaxBlockOperations) block_queue.push_back({true, phy, mmd, reg, value});
}

void ZQ_API_MDIO_BlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  if (block_queue.size() < kMaxBlockOperations) block_queue.push_back({false, phy, mmd, reg, 0});
}

uint32_t* ZQ_API_MDIO_BlockOperationExecute(uint32_t) noexcept {
  // The adapter is checked before anything runs, and a failure also empties the queue so that
  // stale operations do not run later.
  if (!default_adapter("ZQ_API_MDIO_BlockOperationExecute")) {
    block_queue.clear();
    return nullptr;
  }
  uint32_t n = 0;
  for (const BlockOp& op : block_queue) {
    if (op.write) ZQ_API_MDIO_Write(op.phy, op.mmd, op.reg, op.value);
    // Results keep the queue order, and a write fills its slot with the value passed in. A read
    // therefore sits at its own queue position and sees the writes queued before it.
    block_results[n++] = op.write ? op.value : ZQ_API_MDIO_Read(op.phy, op.mmd, op.reg);
  }
  block_queue.clear();
  return block_results;
}

uint32_t ZQ_API_MDIO_MaxBlockOperations(void) noexcept { return kMaxBlockOperations; }

// Network plug-in: servers are named by text; "bad" is a server that refuses.
uint32_t updateServerList(void) noexcept { return 1; }

uint32_t OpenTargetServer(const char* server, uint32_t* handle) noexcept {
  sim().context().trace("call OpenTargetServer %s", server ? server : "(null)");
  if (!server || !handle || std::strcmp(server, "bad") == 0) return 0;
  // Handles start at 1 because SetTargetServer and CloseTargetServer treat 0 as failure. A refused
  // open leaves the caller's handle untouched.
  static uint32_t next = 1;
  *handle = next++;
  return 1;
}

uint32_t SetTargetServer(uint32_t handle) noexcept {
  sim().context().trace("call SetTargetServer %u", handle);
  return handle != 0 ? 1 : 0;
}

uint32_t CloseTargetServer(uint32_t handle) noexcept { return handle != 0 ? 1 : 0; }

}  // extern "C"

// Every exported name has the call form the loader uses.
#include <type_traits>
// Each function's address must convert to the matching _fn type, so a changed signature stops the
// build and names the function. The second parameter is not used here but is needed to fit the
// entries of the name lists.
#define FLASHSIM_CHECK_FORM(name, required) \
  static_assert(std::is_convertible_v<decltype(&name), name##_fn>, #name);
HW_PLUGIN_NAMES(FLASHSIM_CHECK_FORM)
HW_PLUGIN_TCP_NAMES(FLASHSIM_CHECK_FORM)
