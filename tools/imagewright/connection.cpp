#include "connection.h"

#include <cstdio>
#include <string>

#include "device_name.h"
#include "hw_loader.h"

namespace imagewright {
namespace {

const char* text(const char* s) { return s ? s : ""; }

struct Adapter {
  int32_t result = 0;  // 0, or the code to return
  uint32_t index = 0;
  uint32_t serverHandle = 0;
};

Adapter lookUpPci(const HW_InterfaceTable& hw, const char* device) {
  char canonical[kCanonicalPciNameSize];
  if (const char* error = parsePciDeviceName(device, canonical)) {
    std::printf("Error: Failed to parse PCI device name '%s': '%s'\n", text(device), error);
    return {CONNECT_UNPARSABLE_NAME};
  }
  return {0, hw.HW_DeviceNumber(canonical)};
}

// Opens and selects the server named in "TCP[server,device]", initialises the
// plug-in for it (the loader left that to this step) and looks the device up.
Adapter lookUpOnServer(const HW_InterfaceTable& hw, const char* device) {
  std::string server, name;
  if (int32_t result = parseTcpDeviceName(device, server, name)) return {result};
  const HW_TcpServerTable& tcp = *hwTcpServerTable();
  uint32_t handle = 0;
  if (tcp.OpenTargetServer(server.c_str(), &handle) == 0) {
    std::printf("Error: Failed to open server '%s' for TCP HW Interface\n", server.c_str());
    return {CONNECT_SERVER_UNAVAILABLE};
  }
  tcp.SetTargetServer(handle);
  if (hw.HW_Initialize() == 0) {
    std::printf("Error: Failed to initialize HW Interface for TCP server '%s'\n", server.c_str());
    return {pluginFailureCode()};
  }
  return {0, hw.HW_DeviceNumber(name.c_str()), handle};
}

Adapter lookUp(const HW_InterfaceTable& hw, const char* device, int32_t type) {
  Adapter adapter;
  switch (type) {
    case HW_DEVICE_TCP: adapter = lookUpOnServer(hw, device); break;
    case HW_DEVICE_PX9:
    case HW_DEVICE_BB: adapter = {0, hw.HW_DeviceNumber(device)}; break;
    default: adapter = lookUpPci(hw, device); break;
  }
  if (adapter.result != 0) return adapter;
  // A name the plug-in does not know shows only in its error state (the
  // index it returns, 0, is a valid one).
  if (int32_t code = static_cast<int32_t>(hw.HW_Fail())) {
    std::printf("Error: %s\n", text(hw.HW_Error()));
    return {code};
  }
  return adapter;
}

bool usesAdapterPort(int32_t type) { return type == HW_DEVICE_PX9 || type == HW_DEVICE_BB; }

}  // namespace
}  // namespace imagewright

using namespace imagewright;

extern "C" int32_t connectToDevice(const char* device, int32_t type,
                                   MacRegisterContext** context) noexcept {
  *context = nullptr;
  const HW_InterfaceTable& hw = *hwInterfaceTable();
  // A keyword names adapter 0 without a lookup; the network plug-in has no
  // such shortcut (its server must be opened first), so there it is a name
  // like any other.
  bool keyword = type != HW_DEVICE_TCP && isAdapterKeyword(device);
  Adapter adapter;
  if (!keyword) {
    adapter = lookUp(hw, device, type);
    if (adapter.result != 0) return adapter.result;
  }
  if (usesAdapterPort(type)) hw.HW_DeviceList();
  if (hw.HW_OpenAdapter(adapter.index) == 0) {
    std::printf("Error: Failed to open device: %s\n", text(hw.HW_Error()));
    return pluginFailureCode();
  }
  if (hw.HW_SetDefaultAdapter) hw.HW_SetDefaultAdapter(adapter.index);
  uint32_t port = usesAdapterPort(type) ? ADAPTER_PORT_PX9_BB : 0;
  MacRegisterContext* created =
      createRegisterContext(adapter.index, port, hw.HW_Read32, hw.HW_Write32);
  if (!created) {
    std::printf("Error: Not enough memory to connect to the device\n");
    hw.HW_CloseAdapter(adapter.index);
    return CONNECT_NO_MEMORY;
  }
  created->serverHandle = adapter.serverHandle;
  *context = created;
  if (keyword) {
    char** names = hw.HW_DeviceList();
    const char* name = names && names[adapter.index] ? names[adapter.index] : device;
    std::printf("Connected to device '%s'\n", name);
  }
  return 0;
}
