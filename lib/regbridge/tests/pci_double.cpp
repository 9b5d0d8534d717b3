/*
 * Stands in for the PCI library with simulated devices, so code calling the pci_* functions runs
 * without hardware. reset() builds one model per function of a scenario; initialisation then
 * publishes records, the iterator hands them out, probing fills in the region sizes, and opening a
 * handle's BAR needs those sizes. Reads and writes pass one common check and go to the model of
 * the handle's function. All of this shares a single global state, which also holds the call
 * counters, the access trace and the faults to inject.
 */
#include "pci_double.h"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "spiflash/sim_context.h"
#include "spiflash/spi_part.h"
#include "spiflash/store.h"

struct PciDeviceIterator {
  size_t position = 0;
  // Held by value, so the caller's match structure need not outlive the iterator.
  pci_id_match match{};
};

namespace pcidouble {
namespace {

// Later members are built from earlier ones, and C++ destroys members in reverse order of
// declaration. The mac thus goes before the part, and the part before the store and the context,
// so keep this order.
struct Model {
  flashsim::SimContext context;
  std::unique_ptr<flashsim::Store> store;
  std::unique_ptr<flashsim::SpiPart> part;
  std::unique_ptr<flashsim::MacFlash> mac;
  std::unique_ptr<simphy::Bus> phys;        // the PHYs behind the MDIO master
  std::unique_ptr<macsim::MdioEngine> mdio;
  std::vector<uint32_t> bar4;
  std::array<uint8_t, 4096> config{};
};

struct State {
  Scenario scenario;
  Calls calls;
  std::vector<Access> accesses;
  std::vector<PciDeviceRecord> records;  // while the "system" exists
  std::vector<std::unique_ptr<Model>> models;
  // Holds each mapped handle and BAR pair once; its size is what open_mappings() returns.
  std::set<std::pair<const PciDeviceHandle*, int>> open;
};

State& state() {
  static State s;
  return s;
}

std::unique_ptr<Model> make_model(const Function& f) {
  auto m = std::make_unique<Model>();
  m->context.time_scale = 0;
  m->context.keep_commands = false;
  const flashsim::PartSpec* part_spec = flashsim::find_part("W25Q32JV");
  if (!part_spec) throw std::runtime_error("no W25Q32JV model");
  std::string error;
  m->store = flashsim::Store::open(*part_spec, {}, &error);
  if (!m->store) throw std::runtime_error(error);
  m->part = flashsim::make_part(*part_spec, *m->store, m->context);
  m->mac = std::make_unique<flashsim::MacFlash>(m->context, *m->part);
  m->phys = std::make_unique<simphy::Bus>();
  m->mdio = std::make_unique<macsim::MdioEngine>(*m->phys);
  m->bar4.resize(f.bar4_size / 4);
  // Each word carries its own index, so a copy from a wrong offset shows up: byte offset 0x10
  // reads 0xB4000004.
  for (size_t i = 0; i < m->bar4.size(); ++i) m->bar4[i] = 0xB4000000u + static_cast<uint32_t>(i);
  return m;
}

// The scenario function a record or handle stands for, or -1.
int function_of(const PciDeviceRecord& r) {
  // Compares the full PCI address and takes the first match. The index also selects the entry in
  // models, because reset() creates the models in the order of the scenario's functions.
  const auto& fs = state().scenario.functions;
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i].domain == r.domain && fs[i].bus == r.bus && fs[i].dev == r.dev && fs[i].func == r.func)
      return static_cast<int>(i);
  return -1;
}

bool matches(uint32_t want, uint32_t have) { return want == PCI_MATCH_ANY || want == have; }

// libbarmap's checks of a BAR access, then the injected fault.
int check_access(PciDeviceHandle* h, int bar, uint32_t offset, const void* data, int width) {
  if (!h || !data || bar < 0 || bar >= PCI_NUM_BARS) return PCI_ERR_MISSING;
  if (width != 4 && width != 8) return PCI_ERR_WIDTH;
  const PciBarMapping& m = h->bars[bar];
  // The sum is formed in 64 bits: at offset 0xFFFFFFFC a width of 4 would wrap to 0 in 32 bits and
  // pass as in range.
  if (!m.map || offset % 4 != 0 || uint64_t{offset} + static_cast<uint64_t>(width) > m.size)
    return PCI_ERR_BAR_RANGE;
  State& s = state();
  // The callers count an access before checking it, so the first one after a reset has n = 1 and a
  // fail_at of 0 never matches. Accesses refused by the checks above are counted too.
  const auto n = static_cast<uint64_t>(s.calls.read_bar + s.calls.write_bar);
  if (n == s.scenario.fail_at) return s.scenario.fail_code;
  return function_of(h->device) < 0 ? PCI_ERR_MISSING : 0;
}

// BAR 0: the MDIO master's registers, else the flash interface model.
uint32_t read_word(Model& m, int bar, uint32_t offset) {
  // Every BAR other than 0 is backed by the bar4 words; the offset is already known to be aligned
  // and in range.
  if (bar != 0) return m.bar4[offset / 4];
  return macsim::MdioEngine::owns(offset) ? m.mdio->read32(offset) : m.mac->read32(offset);
}

void write_word(Model& m, int bar, uint32_t offset, uint32_t value) {
  if (bar != 0) m.bar4[offset / 4] = value;
  else if (macsim::MdioEngine::owns(offset)) m.mdio->write32(offset, value);
  else m.mac->write32(offset, value);
}

}  // namespace

void reset(const Scenario& scenario) {
  State& s = state();
  // PHY buses unbind in the reverse order of their making.
  while (!s.models.empty()) s.models.pop_back();
  // Clears counters, trace, records and mappings along with the scenario. The argument must
  // therefore be a separate object, not the reference returned by scenario(), which would be
  // emptied here before it is copied.
  s = State{};
  s.scenario = scenario;
  for (const Function& f : scenario.functions) s.models.push_back(make_model(f));
}

Scenario& scenario() { return state().scenario; }
Calls& calls() { return state().calls; }
std::vector<Access>& accesses() { return state().accesses; }
int open_mappings() { return static_cast<int>(state().open.size()); }
// The accessors that take a function index throw std::out_of_range when there is no such model.
// Their references last until the next reset().
flashsim::MacFlash& mac(size_t function) { return *state().models.at(function)->mac; }
std::vector<uint32_t>& bar4(size_t function) { return state().models.at(function)->bar4; }
simphy::Bus& phys(size_t function) { return *state().models.at(function)->phys; }
macsim::MdioEngine& mdio(size_t function) { return *state().models.at(function)->mdio; }

std::vector<Function> functions_of(const std::vector<uint16_t>& vendors) {
  std::vector<Function> out;
  for (size_t i = 0; i < vendors.size(); ++i) {
    Function f;
    // Gives each function a bus number of its own, since function_of() tells functions apart by
    // address alone.
    f.bus = static_cast<uint8_t>(i + 1);
    f.vendor = vendors[i];
    out.push_back(f);
  }
  return out;
}

}  // namespace pcidouble

using namespace pcidouble;

extern "C" {

int pci_system_init(void) noexcept {
  State& s = state();
  // Counted even when the injected code makes the call fail.
  ++s.calls.init;
  if (s.scenario.init_code) return s.scenario.init_code;
  // Rebuilding the list invalidates record pointers handed out by an earlier iteration.
  s.records.clear();
  for (const Function& f : s.scenario.functions) {
    PciDeviceRecord r{};
    r.domain = f.domain;
    r.bus = f.bus;
    r.dev = f.dev;
    r.func = f.func;
    r.vendor_id = f.vendor;
    r.device_id = f.device;
    r.device_class = 0x020000;
    s.records.push_back(r);
  }
  return 0;
}

void pci_system_cleanup(void) noexcept {
  ++state().calls.cleanup;
  state().records.clear();
}

PciDeviceIterator* pci_id_match_iterator_create(const pci_id_match* match) noexcept {
  State& s = state();
  ++s.calls.iterator_create;
  if (s.scenario.iterator_fails) return nullptr;
  auto* it = new PciDeviceIterator;
  // Without a match structure every record passes: the four ids are wildcards, and a class of 0
  // under a mask of 0 equals any class.
  if (match) it->match = *match;
  else it->match = {PCI_MATCH_ANY, PCI_MATCH_ANY, PCI_MATCH_ANY, PCI_MATCH_ANY, 0, 0, 0};
  return it;
}

PciDeviceRecord* pci_device_next(PciDeviceIterator* it) noexcept {
  if (!it) return nullptr;
  auto& records = state().records;
  while (it->position < records.size()) {
    // The position moves on before the record is tested, so the next call resumes after the one
    // returned.
    PciDeviceRecord& r = records[it->position++];
    const pci_id_match& m = it->match;
    if (matches(m.vendor_id, r.vendor_id) && matches(m.device_id, r.device_id) &&
        matches(m.subvendor_id, r.subvendor_id) && matches(m.subdevice_id, r.subdevice_id) &&
        (r.device_class & m.device_class_mask) == m.device_class)
      return &r;
  }
  return nullptr;
}

void pci_iterator_destroy(PciDeviceIterator* it) noexcept {
  ++state().calls.iterator_destroy;
  delete it;
}

int pci_device_probe(PciDeviceRecord* dev) noexcept {
  State& s = state();
  ++s.calls.probe;
  if (!dev) return PCI_ERR_MISSING;
  if (s.scenario.probe_code) return s.scenario.probe_code;
  int i = function_of(*dev);
  if (i < 0) return PCI_ERR_CONFIG_READ;
  const Function& f = s.scenario.functions[static_cast<size_t>(i)];
  // Until these sizes are set the regions are zero, and pci_open_device_handle() refuses a region
  // of size 0. Only BARs 0 and 4 get a size here.
  dev->regions[0].base_addr = 0xF0000000;
  dev->regions[0].size = f.bar0_size;
  dev->regions[4].base_addr = 0xF1000000;
  dev->regions[4].size = f.bar4_size;
  dev->regions[4].is_64 = 1;
  return 0;
}

int pci_open_device_handle(PciDeviceHandle* h, int bar) noexcept {
  State& s = state();
  if (!h || bar < 0 || bar >= PCI_NUM_BARS) return PCI_ERR_MISSING;
  ++s.calls.open[static_cast<size_t>(bar)];
  if (int code = s.scenario.open_code[static_cast<size_t>(bar)]) return code;
  PciBarMapping& m = h->bars[bar];
  // Opening a mapped BAR again succeeds and is counted but adds no second mapping, so one close
  // undoes it.
  if (m.map) return 0;
  if (h->device.regions[bar].size == 0) return PCI_ERR_MAP;
  // The address only serves as a non-null mark for a mapped BAR; reads and writes go to the models
  // instead.
  static char mapped;
  m.map = &mapped;
  m.size = h->device.regions[bar].size;
  m.base = h->device.regions[bar].base_addr;
  m.fd = -1;
  m.flags = 0;
  s.open.insert({h, bar});
  return 0;
}

int pci_close_device_handle(PciDeviceHandle* h, int bar) noexcept {
  State& s = state();
  if (!h || bar < 0 || bar >= PCI_NUM_BARS) return PCI_ERR_MISSING;
  // Closing a BAR that is not mapped also succeeds and is counted.
  ++s.calls.close[static_cast<size_t>(bar)];
  h->bars[bar].map = nullptr;
  h->bars[bar].fd = -1;
  s.open.erase({h, bar});
  return 0;
}

int pci_device_read_bar(PciDeviceHandle* h, int bar, uint32_t offset, void* data,
                        int width) noexcept {
  State& s = state();
  ++s.calls.read_bar;
  if (int code = check_access(h, bar, offset, data, width)) return code;
  Model& m = *s.models[static_cast<size_t>(function_of(h->device))];
  uint64_t value = read_word(m, bar, offset);
  // A 64-bit read joins two model words with the lower offset in the low half: 0x05060708 and
  // 0x01020304 give 0x0102030405060708.
  if (width == 8) value |= uint64_t{read_word(m, bar, offset + 4)} << 32;
  if (width == 8) *static_cast<uint64_t*>(data) = value;
  else *static_cast<uint32_t*>(data) = static_cast<uint32_t>(value);
  // Only successful accesses are recorded, and a 64-bit one makes a single entry although it
  // touches two words.
  s.accesses.push_back({'R', bar, offset, width, value});
  return 0;
}

int pci_device_write_bar(PciDeviceHandle* h, int bar, uint32_t offset, const void* data,
                         int width) noexcept {
  State& s = state();
  ++s.calls.write_bar;
  if (int code = check_access(h, bar, offset, data, width)) return code;
  // The index cannot be negative here, as check_access() has already refused a handle whose device
  // is not in the scenario.
  Model& m = *s.models[static_cast<size_t>(function_of(h->device))];
  uint64_t value = width == 8 ? *static_cast<const uint64_t*>(data)
                              : *static_cast<const uint32_t*>(data);
  // The low word reaches the model first, which matters for registers that act when they are
  // written.
  write_word(m, bar, offset, static_cast<uint32_t>(value));
  if (width == 8) write_word(m, bar, offset + 4, static_cast<uint32_t>(value >> 32));
  s.accesses.push_back({'W', bar, offset, width, value});
  return 0;
}

int pci_device_cfg_read_u32(PciDeviceRecord* dev, uint32_t* data, uint64_t offset) noexcept {
  if (!dev || !data) return PCI_ERR_MISSING;
  int i = function_of(*dev);
  // Comparing with 4096 - 4 keeps all four bytes inside the array without an addition that could
  // overflow. Unaligned offsets are accepted.
  if (i < 0 || offset > 4096 - 4) return PCI_ERR_CONFIG_READ;
  auto& c = state().models[static_cast<size_t>(i)]->config;
  *data = static_cast<uint32_t>(c[offset] | c[offset + 1] << 8 | c[offset + 2] << 16) |
          static_cast<uint32_t>(c[offset + 3]) << 24;
  return 0;
}

int pci_device_cfg_write_u32(PciDeviceRecord* dev, uint32_t data, uint64_t offset) noexcept {
  if (!dev) return PCI_ERR_MISSING;
  int i = function_of(*dev);
  if (i < 0 || offset > 4096 - 4) return PCI_ERR_CONFIG_WRITE;
  auto& c = state().models[static_cast<size_t>(i)]->config;
  // Stores the lowest byte first, the order the read function reassembles: 0x11223344 puts 0x44 at
  // the offset and 0x11 three bytes on.
  for (int b = 0; b < 4; ++b) c[offset + static_cast<uint64_t>(b)] = static_cast<uint8_t>(data >> (8 * b));
  return 0;
}

}  // extern "C"
