// A small hardware-interface plug-in for the loader and connection tests.  It
// exports the plug-in names (less those its build leaves out), appends one
// line per call to the file named by FAKE_PLUGIN_LOG, and is steered by
// environment variables that only it reads:
//   FAKE_PLUGIN_ADAPTERS  comma-separated adapter names (default
//                         "0000-01:00.0,0000-02:00.0")
//   FAKE_PLUGIN_FAIL      comma-separated failures: "init", "open" (with error
//                         code 35), "init-nocode", "open-nocode" (code 0)
//   FAKE_PLUGIN_ERROR_CODE the code of the "open" failure instead of 35
// Build options: FAKE_OMIT_<name> leaves a name out; FAKE_NETWORK adds the
// network plug-in's four server functions (OpenTargetServer fails for "bad").
#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so dlsym finds them by their plain spelling; default
// visibility exports them even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The last error, read through HW_Fail and HW_Error. Reading does not clear it; it stays until the
// next setError.
uint32_t gError = 0;
char gErrorText[200] = "";
std::vector<std::string> gAdapterNames;
// Points into the strings of gAdapterNames, so the entries hold only until loadAdapters runs
// again. Slots past the last name are null.
char* gAdapterList[8] = {};
// One register array for all adapters and ports: a value written by HW_Write32 is also what
// HW_API_Read32 returns for that address.
uint32_t gRegisters[0x10000 / 4] = {};

// The attribute lets the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not accept it in this place on a definition.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log(const char* format, ...) {
  const char* path = std::getenv("FAKE_PLUGIN_LOG");
  if (!path) return;
  // Opened for append and closed again on each call, so the lines survive however the process
  // ends. Runs that share a log file add to it, and a test that compares the whole log must remove
  // it first.
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

bool failing(const char* what) {
  const char* list = std::getenv("FAKE_PLUGIN_FAIL");
  if (!list) return false;
  // The added commas make only whole entries match: "open" is not found in ",open-nocode,", and an
  // empty list matches nothing.
  std::string all = std::string(",") + list + ",";
  return all.find(std::string(",") + what + ",") != std::string::npos;
}

void setError(uint32_t code, const char* text) {
  gError = code;
  std::snprintf(gErrorText, sizeof gErrorText, "%s", text);
}

void loadAdapters() {
  gAdapterNames.clear();
  const char* env = std::getenv("FAKE_PLUGIN_ADAPTERS");
  std::string list = env ? env : "0000-01:00.0,0000-02:00.0";
  size_t start = 0;
  // For "a,,b" the pieces start at 0, 2 and 3; the empty one at 2 is skipped, and start becomes 5,
  // past the size of 4, which ends the loop. An empty variable thus gives no adapters, unlike an
  // unset one, which gives the default two. Names after the eighth are dropped.
  while (start <= list.size() && gAdapterNames.size() < 8) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) gAdapterNames.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  // Done after the vector is complete, because a push_back that reallocates can move the
  // characters of short strings and leave earlier pointers dangling.
  for (size_t i = 0; i < 8; ++i)
    gAdapterList[i] = i < gAdapterNames.size() ? gAdapterNames[i].data() : nullptr;
}

// Byte addresses map to 32-bit words and wrap after 0x10000 bytes: 0x10004 gives word 0x4001,
// which wraps to word 1, the same as address 4.
uint32_t& reg(uint32_t address) { return gRegisters[(address / 4) % (sizeof gRegisters / 4)]; }

}  // namespace

EXPORT uint32_t HW_Initialize() {
  Dl_info self{};
  // Asks the dynamic linker which file this code was loaded from, so the log shows which plug-in
  // was used when the same source is built under several names.
  dladdr(reinterpret_cast<void*>(&HW_Initialize), &self);
  std::string file = self.dli_fname ? self.dli_fname : "?";
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
  log("HW_Initialize %s", file.substr(file.rfind('/') + 1).c_str());
  if (failing("init")) return setError(35, "Cannot find devices in HW_Initialize()"), 0;
  // Fails with code 0, so the caller gets a failure without a code to pass on.
  if (failing("init-nocode")) return setError(0, ""), 0;
  loadAdapters();
  setError(0, "");
  return 1;
}
EXPORT uint32_t HW_NumberOfDevices() { return static_cast<uint32_t>(gAdapterNames.size()); }
EXPORT char** HW_DeviceList() {
  log("HW_DeviceList");
  return gAdapterNames.empty() ? nullptr : gAdapterList;
}
EXPORT char* HW_Device(uint32_t adapter) { return adapter < 8 ? gAdapterList[adapter] : nullptr; }
EXPORT char* HW_Device_FullName(uint32_t adapter) { return HW_Device(adapter); }
EXPORT char* HW_Device_Revision(uint32_t) { return nullptr; }
// Like the other functions here that do not call log, this leaves no trace, so an expected call
// list cannot show whether it was used.
EXPORT uint32_t HW_Open(const char*) { return 1; }
EXPORT void HW_Close() { log("HW_Close"); }
EXPORT void HW_SetDeviceParameters(uint32_t, uint32_t, uint32_t) {}
EXPORT uint32_t HW_GetDeviceParameters(uint32_t, uint32_t) { return 0; }
EXPORT uint32_t HW_Fail() { return gError; }
EXPORT char* HW_Error() { return gErrorText; }
EXPORT uint32_t HW_DeviceNumber(const char* name) {
  log("HW_DeviceNumber %s", name);
  // Index 0 and "not found" both return 0; only HW_Fail tells them apart, with 0 or 32. That is
  // why a match clears any earlier error.
  for (size_t i = 0; i < gAdapterNames.size(); ++i)
    if (gAdapterNames[i] == name) return setError(0, ""), static_cast<uint32_t>(i);
  setError(32, "Device not found");
  return 0;
}
EXPORT uint32_t HW_OpenAdapter(uint32_t adapter) {
  log("HW_OpenAdapter %u", adapter);
  if (failing("open")) {
    const char* code = std::getenv("FAKE_PLUGIN_ERROR_CODE");
    // Base 0 takes decimal and 0x forms, so "300" and "0x80000000" both work.
    setError(code ? static_cast<uint32_t>(std::strtoul(code, nullptr, 0)) : 35,
             "Cannot open adapter");
    return 0;
  }
  if (failing("open-nocode")) return setError(0, ""), 0;
  return 1;
}
EXPORT uint32_t HW_CloseAdapter(uint32_t adapter) {
  log("HW_CloseAdapter %u", adapter);
  return 1;
}
EXPORT void HW_Write(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
EXPORT uint32_t HW_Read(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
EXPORT void HW_Write32(uint32_t adapter, uint32_t port, uint32_t address, uint32_t value) {
  log("HW_Write32 %u %u 0x%x 0x%x", adapter, port, address, value);
  reg(address) = value;
}
EXPORT uint32_t HW_Read32(uint32_t adapter, uint32_t port, uint32_t address) {
  log("HW_Read32 %u %u 0x%x", adapter, port, address);
  return reg(address);
}
EXPORT void HW_Write64(uint32_t, uint32_t, uint32_t, uint64_t) {}
#ifndef FAKE_OMIT_HW_Read64
// A build that leaves this out lets a test see how the loader treats a missing required name.
EXPORT uint64_t HW_Read64(uint32_t, uint32_t, uint32_t) { return 0; }
#endif
EXPORT void HW_ConfigSpaceWrite(uint32_t, uint32_t, uint32_t, uint32_t) {}
EXPORT uint32_t HW_ConfigSpaceRead(uint32_t, uint32_t) { return 0; }
EXPORT void HW_API_Write32(uint32_t port, uint32_t address, uint32_t value) {
  log("HW_API_Write32 %u 0x%x 0x%x", port, address, value);
  reg(address) = value;
}
EXPORT uint32_t HW_API_Read32(uint32_t port, uint32_t address) {
  log("HW_API_Read32 %u 0x%x", port, address);
  return reg(address);
}
#ifndef FAKE_OMIT_HW_SetDefaultAdapter
EXPORT uint32_t HW_SetDefaultAdapter(uint32_t adapter) {
  log("HW_SetDefaultAdapter %u", adapter);
  return 1;
}
#endif
EXPORT uint32_t ZQ_API_MDIO_Read(uint32_t phy, uint32_t mmd, uint32_t address) {
  log("ZQ_API_MDIO_Read %u %u 0x%x", phy, mmd, address);
  // A fixed nonzero value, so a caller can tell that the result came from here and not from one of
  // the stubs that return 0.
  return 0xBEEF;
}
EXPORT void ZQ_API_MDIO_Write(uint32_t, uint32_t, uint32_t, uint32_t) {}
EXPORT void ZQ_API_MDIO_BlockWrite(uint32_t, uint32_t, uint32_t, uint32_t) {}
EXPORT void ZQ_API_MDIO_BlockRead(uint32_t, uint32_t, uint32_t) {}
EXPORT uint32_t* ZQ_API_MDIO_BlockOperationExecute(uint32_t) { return nullptr; }
#ifndef FAKE_OMIT_ZQ_API_MDIO_MaxBlockOperations
EXPORT uint32_t ZQ_API_MDIO_MaxBlockOperations() { return 512; }
#endif

#ifdef FAKE_NETWORK
EXPORT uint32_t updateServerList() { return 1; }
EXPORT uint32_t OpenTargetServer(const char* server, uint32_t* handle) {
  log("OpenTargetServer %s", server);
  // A refused server leaves the handle unwritten and sets no error code. An accepted one gets
  // handle 7, so "SetTargetServer 7" in the log shows that the handle was passed on.
  if (std::strcmp(server, "bad") == 0) return 0;
  *handle = 7;
  return 1;
}
EXPORT uint32_t SetTargetServer(uint32_t handle) {
  log("SetTargetServer %u", handle);
  return 1;
}
#ifndef FAKE_OMIT_CloseTargetServer
EXPORT uint32_t CloseTargetServer(uint32_t) { return 1; }
#endif
#endif
