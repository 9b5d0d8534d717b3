// Loads a hardware-interface plug-in as the flash tool does (dlopen with
// RTLD_NOW | RTLD_DEEPBIND, every required name resolved) and runs a script
// of plug-in calls, printing what they return.
//
//   sim_plugin_probe FILE 'init; open 0; W 538 2; R 10C; close'
//
// Steps: init | open N | default N | names | close |
//        W off val [port] | R off [port]   (hex; port decimal, default 0) |
//        wait S   (spins until time() has moved on S seconds)
// Exit: 0, 62 when dlopen fails, 63 when a required name is missing.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "hw_plugin.h"

namespace {

struct Table {
#define SLOT(name, required) name##_fn name = nullptr;
  HW_PLUGIN_NAMES(SLOT)
#undef SLOT
};

uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE SCRIPT\n", argv[0]);
    return 2;
  }
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_DEEPBIND);
  if (!handle) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 62;
  }
  Table t;
#define RESOLVE(name, required)                                       \
  t.name = reinterpret_cast<name##_fn>(dlsym(handle, #name));         \
  if (!t.name && (required)) {                                        \
    std::printf("missing %s\n", #name);                               \
    return 63;                                                        \
  }
  HW_PLUGIN_NAMES(RESOLVE)
#undef RESOLVE

  std::stringstream steps(argv[2]);
  std::string step;
  while (std::getline(steps, step, ';')) {
    std::istringstream in(step);
    std::string op;
    if (!(in >> op)) continue;
    if (op == "init") {
      uint32_t ok = t.HW_Initialize();
      std::printf("init %u fail %u '%s'\n", ok, t.HW_Fail(), t.HW_Error());
    } else if (op == "open" || op == "default") {
      uint32_t n = 0;
      in >> n;
      if (op == "default" && !t.HW_SetDefaultAdapter) {
        std::printf("default: not exported\n");
        continue;
      }
      uint32_t ok = op == "open" ? t.HW_OpenAdapter(n) : t.HW_SetDefaultAdapter(n);
      std::printf("%s %u: %u fail %u\n", op.c_str(), n, ok, t.HW_Fail());
    } else if (op == "names") {
      char** list = t.HW_DeviceList();
      for (uint32_t i = 0; list && i < t.HW_NumberOfDevices(); ++i) std::printf("name %u %s\n", i, list[i]);
    } else if (op == "close") {
      t.HW_Close();
    } else if (op == "W") {
      std::string off, val;
      uint32_t port = 0;
      in >> off >> val >> port;
      t.HW_API_Write32(port, hex(off), hex(val));
    } else if (op == "R") {
      std::string off;
      uint32_t port = 0;
      in >> off >> port;
      std::printf("R %s = %08X\n", off.c_str(), t.HW_API_Read32(port, hex(off)));
    } else if (op == "wait") {
      long seconds = 0;
      in >> seconds;
      time_t start = time(nullptr);
      while (time(nullptr) - start < seconds) {
      }
      std::printf("waited %ld\n", seconds);
    } else {
      std::fprintf(stderr, "unknown step '%s'\n", op.c_str());
      return 2;
    }
  }
  dlclose(handle);
  return 0;
}
