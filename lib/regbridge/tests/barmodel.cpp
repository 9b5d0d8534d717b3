// A test-only LD_PRELOAD library that gives a fake PCI function's BAR 0 the
// behaviour of the network controller's MAC flash interface.  It defines the
// two BAR access functions of libbarmap and forwards to the real ones:
//   - before a BAR 0 load, the model answers the read and the answer is
//     stored into the mapped memory, so the real load returns it;
//   - after a BAR 0 store, the model sees the value written.
// Everything else (scan, probe, mapping, bounds, the access itself) is the
// real libbarmap's.  Configured by variables that only this library reads:
//   BARMODEL_STORE  flash contents file (created erased when missing)
//   BARMODEL_PART   simulated part name (default W25Q32JV)
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "barmap.h"
#include "macflash/mac_flash.h"
#include "spiflash/sim_context.h"
#include "spiflash/spi_part.h"
#include "spiflash/store.h"

namespace {

using BarFn = int (*)(PciDeviceHandle*, int, uint32_t, void*, int);
using BarWriteFn = int (*)(PciDeviceHandle*, int, uint32_t, const void*, int);

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "barmodel: %s\n", why.c_str());
  std::abort();
}

template <typename Fn>
Fn next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) die(std::string("no ") + name + " behind the interposer");
  return reinterpret_cast<Fn>(f);
}

struct Model {
  flashsim::SimContext context;
  std::unique_ptr<flashsim::Store> store;
  std::unique_ptr<flashsim::SpiPart> part;
  std::unique_ptr<flashsim::MacFlash> mac;

  Model() {
    context.time_scale = 0;
    context.keep_commands = false;
    const char* name = std::getenv("BARMODEL_PART");
    const flashsim::PartSpec* part_spec = flashsim::find_part(name ? name : "W25Q32JV");
    if (!part_spec) die("unknown part in BARMODEL_PART");
    flashsim::StoreOptions options;
    if (const char* path = std::getenv("BARMODEL_STORE")) options.path = path;
    std::string error;
    store = flashsim::Store::open(*part_spec, options, &error);
    if (!store) die(error);
    part = flashsim::make_part(*part_spec, *store, context);
    mac = std::make_unique<flashsim::MacFlash>(context, *part);
  }
};

Model& model() {
  static Model m;
  return m;
}

// An access the real library will make: BAR 0 mapped, aligned, in range.
bool modelled(const PciDeviceHandle* h, int bar, uint32_t offset, const void* data, int width) {
  if (!h || !data || bar != 0 || (width != 4 && width != 8)) return false;
  const PciBarMapping& m = h->bars[0];
  return m.map && offset % 4 == 0 && uint64_t{offset} + static_cast<uint64_t>(width) <= m.size;
}

}  // namespace

extern "C" int pci_device_read_bar(PciDeviceHandle* h, int bar, uint32_t offset, void* data,
                                   int width) noexcept {
  static const BarFn real = next<BarFn>("pci_device_read_bar");
  static const BarWriteFn real_write = next<BarWriteFn>("pci_device_write_bar");
  if (modelled(h, bar, offset, data, width)) {
    uint64_t value = model().mac->read32(offset);
    if (width == 8) value |= uint64_t{model().mac->read32(offset + 4)} << 32;
    real_write(h, bar, offset, &value, width);
  }
  return real(h, bar, offset, data, width);
}

extern "C" int pci_device_write_bar(PciDeviceHandle* h, int bar, uint32_t offset,
                                    const void* data, int width) noexcept {
  static const BarWriteFn real = next<BarWriteFn>("pci_device_write_bar");
  int code = real(h, bar, offset, data, width);
  if (code == 0 && modelled(h, bar, offset, data, width)) {
    uint64_t value = width == 8 ? *static_cast<const uint64_t*>(data)
                                : *static_cast<const uint32_t*>(data);
    model().mac->write32(offset, static_cast<uint32_t>(value));
    if (width == 8) model().mac->write32(offset + 4, static_cast<uint32_t>(value >> 32));
  }
  return code;
}
