// Loading, resolving, initialising and unloading the hardware-interface
// plug-in, and the forwarding functions to its resolved slots.
#include <dlfcn.h>

#include <array>
#include <cstdio>

#include "hw_loader.h"

namespace {

// The one plug-in of the process and its resolved functions.
void* gPlugin = nullptr;
// A null slot means not resolved. hwInterfaceTable hands out this object's address, so a kept
// pointer stays valid across loads while its slots change.
HW_InterfaceTable gTable{};
HW_TcpServerTable gTcpTable{};

// Ties a symbol name to the slot it fills. The slots have differing function types, so each entry
// carries a captureless lambda that casts the symbol to the right one, which still lets the arrays
// be constexpr.
template <typename Table>
struct Binding {
  const char* name;
  bool required;
  void (*assign)(Table& table, void* symbol);
};

// One token gives the dlsym string, the slot's member name and, with _fn added, its type, so the
// three cannot drift apart.
#define HW_BINDING(table, name, required)                                         \
  Binding<table>{#name, (required) != 0, [](table& t, void* symbol) {               \
                   t.name = reinterpret_cast<name##_fn>(symbol);                    \
                 }},
#define HW_INTERFACE_BINDING(name, required) HW_BINDING(HW_InterfaceTable, name, required)
#define HW_TCP_BINDING(name, required) HW_BINDING(HW_TcpServerTable, name, required)

// In resolution order.
constexpr std::array kInterfaceBindings = {HW_PLUGIN_NAMES(HW_INTERFACE_BINDING)};
constexpr std::array kTcpBindings = {HW_PLUGIN_TCP_NAMES(HW_TCP_BINDING)};
static_assert(kInterfaceBindings.size() == HW_PLUGIN_NAME_COUNT);
static_assert(kTcpBindings.size() == HW_PLUGIN_TCP_NAME_COUNT);

#undef HW_TCP_BINDING
#undef HW_INTERFACE_BINDING
#undef HW_BINDING

// Fills the slots in order; at the first missing required name prints its
// message and stops with 63 (the slots resolved so far stay filled).
template <typename Table, size_t N>
int32_t resolve(const std::array<Binding<Table>, N>& bindings, Table& table) {
  for (const auto& binding : bindings) {
    void* symbol = dlsym(gPlugin, binding.name);
    if (!symbol && binding.required) {
      std::printf("Error: Failed to load function %s from library\n", binding.name);
      return HW_LOAD_MISSING_FUNCTION;
    }
    // An absent optional function leaves a null slot, so whoever calls it must test the slot
    // first.
    binding.assign(table, symbol);
  }
  return 0;
}

const char* text(const char* s) { return s ? s : ""; }

const char* pluginErrorText() { return gTable.HW_Error ? text(gTable.HW_Error()) : ""; }

}  // namespace

extern "C" {

const HW_InterfaceTable* hwInterfaceTable(void) noexcept { return &gTable; }
const HW_TcpServerTable* hwTcpServerTable(void) noexcept { return &gTcpTable; }

// A zero from HW_Fail would read as success to callers that return this value, so it becomes 65,
// as it does when the slot is empty.
int32_t pluginFailureCode(void) noexcept {
  int32_t code = gTable.HW_Fail ? static_cast<int32_t>(gTable.HW_Fail()) : 0;
  return code != 0 ? code : HW_PLUGIN_FAILED_WITHOUT_CODE;
}

// After a failed resolve or HW_Initialize the library stays open and gPlugin set, so another
// attempt gets 61 until unloadInterfaceLibrary has run.
int32_t loadInterfaceLibrary(const char* file, int skipInitialize) noexcept {
  if (gPlugin) {
    std::printf("Error: Another HW Interface library is already loaded\n");
    return HW_LOAD_ALREADY_LOADED;
  }
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_DEEPBIND lets
  // the plug-in prefer its own symbols over global ones of the same name.
  gPlugin = dlopen(file, RTLD_NOW | RTLD_DEEPBIND);
  if (!gPlugin) {
    std::printf("Error: Failed to load library '%s': %s\n", text(file), text(dlerror()));
    return HW_LOAD_DLOPEN_FAILED;
  }
  if (int32_t result = resolve(kInterfaceBindings, gTable)) return result;
  // HW_Initialize reports failure as 0, the reverse of the loader's codes.
  if (!skipInitialize && gTable.HW_Initialize() == 0) {
    std::printf("Error: Failed to initialize HW Interface: %s\n", pluginErrorText());
    return pluginFailureCode();
  }
  return 0;
}

int32_t loadTcpServerFunctions(void) noexcept {
  if (!gPlugin) return HW_LOAD_ALREADY_LOADED;  // 61 also stands for "no plug-in" here
  return resolve(kTcpBindings, gTcpTable);
}

int32_t loadInterfaceLibraryForDevice(const char* device, int32_t* type) noexcept {
  int32_t chosen = type ? *type : HW_DEVICE_GUESS;
  // pluginFileName doubles as the range test: a type of 9, say, gives null and is replaced by the
  // guess.
  if (!pluginFileName(chosen)) chosen = guessDeviceType(device);
  if (type) *type = chosen;
  const char* file = pluginFileName(chosen);
  if (int32_t result = loadInterfaceLibrary(file, chosen == HW_DEVICE_TCP)) {
    std::printf("Error: Failed to load HW Interface '%s' for device '%s'\n", file, text(device));
    return result;
  }
  if (chosen == HW_DEVICE_TCP) {
    if (int32_t result = loadTcpServerFunctions()) {
      std::printf("Error: Failed to load TCP interface specific functions from library\n");
      return result;
    }
  }
  return 0;
}

// Each step tests its own pointer, so this also works after a failed load or none. HW_Close must
// run before dlclose, which may unmap its code.
void unloadInterfaceLibrary(void) noexcept {
  if (gTable.HW_Close) gTable.HW_Close();
  if (gPlugin) dlclose(gPlugin);
  gPlugin = nullptr;
  // The slots point into the closed plug-in: a later load starts afresh.
  gTable = {};
  gTcpTable = {};
}

// The forwarders call their slots untested, so a call before a load or after an unload goes
// through a null pointer.
void apiWrite32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  gTable.HW_API_Write32(port, reg, value);
}

uint32_t apiRead32(uint32_t port, uint32_t reg) noexcept { return gTable.HW_API_Read32(port, reg); }

void apiMdioWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  gTable.ZQ_API_MDIO_Write(phy, mmd, reg, value);
}

uint32_t apiMdioRead(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  return gTable.ZQ_API_MDIO_Read(phy, mmd, reg);
}

void apiMdioBlockWrite(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value) noexcept {
  gTable.ZQ_API_MDIO_BlockWrite(phy, mmd, reg, value);
}

void apiMdioBlockRead(uint32_t phy, uint32_t mmd, uint32_t reg) noexcept {
  gTable.ZQ_API_MDIO_BlockRead(phy, mmd, reg);
}

uint32_t* apiMdioBlockOperationExecute(uint32_t phy) noexcept {
  return gTable.ZQ_API_MDIO_BlockOperationExecute(phy);
}

uint32_t apiMdioMaxBlockOperations(void) noexcept {
  return gTable.ZQ_API_MDIO_MaxBlockOperations();
}

}  // extern "C"
