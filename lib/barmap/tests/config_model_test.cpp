// The configuration-space-only probe and bus scan, through a back-end
// operations table installed in pci_sys: a small model of configuration
// space whose BAR dwords keep only their address bits, as hardware does.
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "barmap.h"
#include "testsupport.h"

namespace {

// Configuration space as raw bytes, low byte first. writable[i] is the mask for the dword at 0x10
// + 4 * i; a mask left at zero makes that BAR ignore writes, as an unimplemented one does.
struct ModelFunction {
  std::uint8_t cfg[256] = {};
  std::uint32_t writable[6] = {};  // BAR dword bits that take a written value
};

// One accepted write. The log lets a test check the order of steps, such as decoding being off
// when a BAR is sized, which the final bytes can't show.
struct CfgWrite {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t value;
  std::uint16_t command;  // the command word when the write arrived
};

struct Model {
  std::map<std::tuple<int, int, int>, ModelFunction> functions;
  std::vector<CfgWrite> writes;

  // The domain is not part of the key. A null result stands for an empty slot, which the read and
  // write functions turn into errors.
  ModelFunction* find(const PciDeviceRecord* d) {
    auto it = functions.find({d->bus, d->dev, d->func});
    return it == functions.end() ? nullptr : &it->second;
  }
};

// The back-end functions get a device record but no context pointer, so they reach the current
// test's model through this global. The fixture sets it before each test and clears it afterwards.
Model* model = nullptr;

std::uint16_t command_of(const ModelFunction& f) { return std::uint16_t(f.cfg[4] | f.cfg[5] << 8); }

// An absent function is an error, but reading at or past the end succeeds with a count of 0. A
// read across the end is cut short: 4 bytes at offset 254 yield 2.
int model_read(PciDeviceRecord* d, void* data, std::uint64_t offset, std::uint64_t size, std::uint64_t* got) {
  *got = 0;
  ModelFunction* f = model->find(d);
  if (!f) return PCI_ERR_CONFIG_READ;
  if (offset >= sizeof f->cfg) return PCI_OK;
  std::uint64_t n = std::min<std::uint64_t>(size, sizeof f->cfg - offset);
  std::memcpy(data, f->cfg + offset, n);
  *got = n;
  return PCI_OK;
}

int model_write(PciDeviceRecord* d, const void* data, std::uint64_t offset, std::uint64_t size, std::uint64_t* put) {
  *put = 0;
  ModelFunction* f = model->find(d);
  // Unlike a read, a write across the end is refused whole, and a refused write leaves no log
  // entry.
  if (!f || offset + size > sizeof f->cfg) return PCI_ERR_CONFIG_WRITE;
  std::uint32_t v = 0;
  std::memcpy(&v, data, std::min<std::uint64_t>(size, 4));
  // Logged before the bytes change, so a write to the command word itself is recorded with the old
  // command.
  model->writes.push_back({offset, size, v, command_of(*f)});
  // Read-only bits keep their old value. For a BAR holding 0xF7000000 with mask 0xFFFFF000,
  // writing all ones leaves 0xFFFFF000, from which the probe can derive 4 KiB.
  if (size == 4 && offset >= 0x10 && offset < 0x28) {
    std::uint32_t w = f->writable[(offset - 0x10) / 4], old;
    std::memcpy(&old, f->cfg + offset, 4);
    v = (v & w) | (old & ~w);
  }
  std::memcpy(f->cfg + offset, &v, size);
  *put = size;
  return PCI_OK;
}

const PciBackendOps kModelOps = {model_read, model_write, nullptr, nullptr, nullptr, nullptr};

void put32(ModelFunction& f, std::size_t at, std::uint32_t v) { std::memcpy(f.cfg + at, &v, 4); }
void put16(ModelFunction& f, std::size_t at, std::uint16_t v) { std::memcpy(f.cfg + at, &v, 2); }

// Builds the identity dwords. rev_class holds the class above the revision, so 0x06000001 is class
// 0x060000, revision 1; subsystem holds the device above the vendor, so 0x0001A5A5 is device 1 of
// vendor 0xA5A5. BARs and masks start at zero.
ModelFunction function(std::uint16_t vendor, std::uint16_t device, std::uint8_t header, std::uint32_t rev_class = 0,
                       std::uint32_t subsystem = 0) {
  ModelFunction f;
  put32(f, 0, std::uint32_t(device) << 16 | vendor);
  put32(f, 0x08, rev_class);
  f.cfg[0x0E] = header;
  put32(f, 0x2C, subsystem);
  return f;
}

class ConfigModel : public ::testing::Test {
 protected:
  void SetUp() override {
    model = &m_;
    sys_.ops = &kModelOps;
    pci_sys = &sys_;
  }
  // pci_sys points at a member of this fixture, so it has to be cleared before the object is
  // destroyed.
  void TearDown() override {
    pci_sys = nullptr;
    model = nullptr;
  }
  Model m_;
  PciSystem sys_{};
};

TEST(ConfigHelpers, RegionsPerHeaderLayout) {
  struct Case {
    std::uint8_t header;
    int regions;
    const char* message;
  };
  // Bit 7 marks a multi-function device and does not affect the layout: 0x81 has two regions just
  // like 0x01. The message prints the whole byte, though, so 0x85 is reported as 85 and not 05.
  const Case cases[] = {
      {0x00, 6, ""}, {0x80, 6, ""}, {0x01, 2, ""}, {0x81, 2, ""}, {0x02, 1, ""}, {0x82, 1, ""},
      {0x05, 0, "Error: Unknown header type 05\n"}, {0x85, 0, "Error: Unknown header type 85\n"},
      {0x7F, 0, "Error: Unknown header type 7f\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    int n = pci_device_get_num_regions(c.header);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, c.regions) << int(c.header);
    EXPECT_EQ(err, c.message) << int(c.header);
  }
}

TEST(ConfigHelpers, BaseAndSizeFromBarWords) {
  struct Case {
    std::uint32_t word, base, size;
  };
  // The size is the lowest address bit still set once the type bits are gone: 0xF7000000 gives
  // 0x1000000. Bit 0 decides how many bits to drop. 0xE005 is I/O and loses two, leaving 0xE004
  // and size 4; dropping four would give 0xE000 and size 0x2000.
  const Case cases[] = {
      {0xFFFFF000, 0xFFFFF000, 0x1000},      // the classic 4 KiB memory BAR
      {0xF700000C, 0xF7000000, 0x1000000},   // 64-bit prefetchable type bits dropped
      {0xFFFFFFE1, 0xFFFFFFE0, 0x20},        // I/O: only bits 1:0 are type bits
      {0x0000E005, 0x0000E004, 0x4},
      {0x80000000, 0x80000000, 0x80000000},
      {0x0000000C, 0x00000000, 0},           // type bits alone: nothing decoded
      {0x00000001, 0x00000000, 0},
      {0x00000000, 0x00000000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_map_base(c.word), c.base) << std::hex << c.word;
    EXPECT_EQ(get_test_val_size(c.word), c.size) << std::hex << c.word;
  }
}

TEST(ConfigHelpers, DeviceListIsFirstInFirstOut) {
  // The records live on the stack, so the list may only borrow them: popping hands back the same
  // pointer and must not free it.
  PciDeviceRecord a{}, b{}, c{};
  PciDeviceNode* head = nullptr;
  EXPECT_EQ(pci_device_node_pop(&head), nullptr);
  EXPECT_EQ(pci_device_node_pop(nullptr), nullptr);
  EXPECT_EQ(pci_device_node_push(nullptr, &a), nullptr);
  PciDeviceNode* na = pci_device_node_push(&head, &a);
  ASSERT_NE(na, nullptr);
  EXPECT_EQ(head, na);
  EXPECT_EQ(na->record, &a);
  pci_device_node_push(&head, &b);
  PciDeviceNode* nc = pci_device_node_push(&head, &c);
  EXPECT_EQ(na->next->next, nc);
  EXPECT_EQ(nc->next, nullptr);
  EXPECT_EQ(pci_device_node_pop(&head), &a);
  EXPECT_EQ(pci_device_node_pop(&head), &b);
  EXPECT_EQ(pci_device_node_pop(&head), &c);
  EXPECT_EQ(head, nullptr);
}

TEST_F(ConfigModel, ProbeSizesEveryKindOfBarWithDecodingOff) {
  ModelFunction f = function(0xA5A5, 0x0001, 0x00, 0x03000001);  // VGA controller, revision 1
  put16(f, 0x04, 0x0007);
  f.cfg[0x3C] = 10;
  const std::uint32_t bars[6] = {0xF7000000, 0x0000E005, 0x0000000C, 0x00000004, 0x00000000, 0xFE000004};
  for (int i = 0; i < 6; ++i) put32(f, 0x10 + 4 * std::size_t(i), bars[i]);
  f.writable[0] = 0xFFFFF000;  // 32-bit memory, 4 KiB
  f.writable[1] = 0x0000FFFC;  // I/O, 4 bytes at 0xE004: address bit 2 set
  f.writable[2] = 0x00000000;  // 64-bit prefetchable, 8 GiB: nothing in the low word
  // Upper half of BAR 2. Together the masks form 0xFFFFFFFE00000000, whose lowest set bit is bit
  // 33, or 8 GiB. The base is 4 in the upper dword, giving 0x400000000.
  f.writable[3] = 0xFFFFFFFE;
  f.writable[4] = 0;           // not implemented
  f.writable[5] = 0xFFFF0000;  // says 64-bit but is the last slot
  m_.functions[{0, 3, 0}] = f;

  // Bus and function stay zero, so with slot 3 the record matches the key {0, 3, 0}.
  PciDeviceRecord d{};
  d.dev = 3;
  d.device_class = 0x030000;
  ASSERT_EQ(pci_device_probe_common(&d), PCI_OK);
  EXPECT_EQ(d.irq, 10u);
  EXPECT_EQ(d.header_type, 0x00);

  struct Want {
    std::uint64_t base, size;
    unsigned io, is64, prefetch;
  };
  // BAR 5 keeps its 64-bit flag but is sized from its low dword alone: mask 0xFFFF0000 gives
  // 0x10000. Pairing it with a next dword would touch offset 0x28, beyond the BARs.
  const Want want[6] = {
      {0xF7000000, 0x1000, 0, 0, 0},
      {0xE004, 0x4, 1, 0, 0},  // bit 2 is an address bit, not "64-bit"
      {0x400000000, 0x200000000, 0, 1, 1},
      {0, 0, 0, 0, 0},  // the upper half of BAR 2
      {0, 0, 0, 0, 0},
      {0xFE000000, 0x10000, 0, 1, 0},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("BAR " + std::to_string(i));
    EXPECT_EQ(d.regions[i].base_addr, want[i].base);
    EXPECT_EQ(d.regions[i].size, want[i].size);
    EXPECT_EQ(d.regions[i].is_IO, want[i].io);
    EXPECT_EQ(d.regions[i].is_64, want[i].is64);
    EXPECT_EQ(d.regions[i].is_prefetchable, want[i].prefetch);
  }
  EXPECT_EQ(d.rom_size, 0x10000u);

  // Every all-ones write happened with decoding off; the command word and
  // every BAR are as they were afterwards.
  int all_ones = 0;
  for (const auto& w : m_.writes)
    if (w.offset >= 0x10 && w.offset < 0x28 && w.value == 0xFFFFFFFF) {
      ++all_ones;
      // Bits 0 and 1 enable I/O and memory decoding. With either on, a BAR holding all ones could
      // make the device answer at addresses that belong to something else.
      EXPECT_EQ(w.command & 0x3, 0) << std::hex << w.offset;
    }
  EXPECT_EQ(all_ones, 6);  // BARs 0, 1, 2 (both halves), 4 and 5
  const ModelFunction& after = m_.functions[{0, 3, 0}];
  EXPECT_EQ(command_of(after), 0x0007);
  for (int i = 0; i < 6; ++i) {
    std::uint32_t v;
    std::memcpy(&v, after.cfg + 0x10 + 4 * i, 4);
    EXPECT_EQ(v, bars[i]) << "BAR " << i;
  }
}

TEST_F(ConfigModel, ProbeFollowsTheHeaderLayout) {
  ModelFunction bridge = function(0xA5A5, 2, 0x81);
  put32(bridge, 0x10, 0xFB000000);
  bridge.writable[0] = 0xFFFFF000;
  // In a bridge header, offset 0x18 is where a plain function has BAR 2. Sizing it by mistake
  // would overwrite the bus numbers and cut off everything behind the bridge.
  put32(bridge, 0x18, 0x00020100);  // bus numbers, not a BAR
  m_.functions[{0, 1, 0}] = bridge;
  m_.functions[{0, 2, 0}] = function(0xA5A5, 3, 0x05);

  PciDeviceRecord b{};
  b.dev = 1;
  ASSERT_EQ(pci_device_probe_common(&b), PCI_OK);
  EXPECT_EQ(b.regions[0].size, 0x1000u);
  // Command word writes are mapped to 0 so that they pass; other writes must stay within the two
  // BARs at 0x10 and 0x14.
  for (const auto& w : m_.writes) EXPECT_LT(w.offset == 0x04 ? 0 : w.offset, 0x18u) << "wrote beyond the bridge's BARs";
  EXPECT_EQ(b.rom_size, 0u);

  m_.writes.clear();
  PciDeviceRecord u{};
  u.dev = 2;
  testing::internal::CaptureStderr();
  EXPECT_EQ(pci_device_probe_common(&u), PCI_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unknown header type 05\n");
  // An unknown layout is not an error, but the probe must not write to a function whose registers
  // it can't interpret.
  EXPECT_TRUE(m_.writes.empty());

  PciDeviceRecord absent{};
  absent.dev = 9;
  EXPECT_EQ(pci_device_probe_common(&absent), PCI_ERR_CONFIG_READ);
  EXPECT_EQ(pci_device_probe_common(nullptr), PCI_ERR_MISSING);
}

TEST_F(ConfigModel, BusScanFollowsMultiFunctionAndBridgeRules) {
  m_.functions[{0, 0, 0}] = function(0xA5A5, 0x0100, 0x00, 0x06000001, 0x0001A5A5);
  m_.functions[{0, 1, 0}] = function(0xA5A5, 0x0200, 0x80, 0x02000002, 0x0002A5A5);
  m_.functions[{0, 1, 1}] = function(0xA5A5, 0x0201, 0x00, 0x02000002);
  // Function 2 is left out on purpose: a gap must not end the search of a multi-function device.
  m_.functions[{0, 1, 3}] = function(0xA5A5, 0x0203, 0x00);
  m_.functions[{0, 1, 4}] = function(0xFFFF, 0xFFFF, 0x00);  // reads as absent
  m_.functions[{0, 2, 0}] = function(0x5A5A, 0x0300, 0x00);
  m_.functions[{0, 2, 1}] = function(0x5A5A, 0x0301, 0x00);  // function 0 is not multi-function
  ModelFunction bridge = function(0xA5A5, 0x0400, 0x01, 0x06040000);
  // Offset 0x19 is the secondary bus number, which sends the scan on to bus 1.
  bridge.cfg[0x19] = 1;
  m_.functions[{0, 3, 0}] = bridge;
  m_.functions[{0, 4, 0}] = function(0x0000, 0x0000, 0x00);  // vendor 0: absent
  m_.functions[{1, 0, 0}] = function(0xC0DE, 0x0500, 0x00);
  ModelFunction loop = function(0xC0DE, 0x0600, 0x02);  // CardBus bridge pointing back at bus 0
  loop.cfg[0x19] = 0;
  m_.functions[{1, 5, 0}] = loop;
  m_.functions[{0, 31, 0}] = function(0xA5A5, 0x1F00, 0x00);

  PciDeviceNode* head = nullptr;
  std::uint8_t seen[256] = {};
  testing::internal::CaptureStdout();
  int count = pci_system_populate_devices_common(&head, seen, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Bus 00 seen twice (firmware bug). Ignored.\n");

  std::vector<std::string> found;
  const PciDeviceRecord* first = head ? head->record : nullptr;
  if (first) {
    EXPECT_EQ(first->vendor_id, 0xA5A5);
    EXPECT_EQ(first->device_id, 0x0100);
    EXPECT_EQ(first->revision, 0x01);
    EXPECT_EQ(first->device_class, 0x060000u);
    EXPECT_EQ(first->subvendor_id, 0xA5A5);
    EXPECT_EQ(first->subdevice_id, 0x0001);
  }
  // Popping frees the list's hold only; the scan's records belong to the caller and are released
  // with free().
  while (PciDeviceRecord* r = pci_device_node_pop(&head)) {
    char b[32];
    std::snprintf(b, sizeof b, "%04x:%02x:%02x.%u/%02x", r->domain, r->bus, r->dev, r->func, r->header_type);
    found.push_back(b);
    std::free(r);
  }
  // The order is depth first: bus 1 is listed right after the bridge at 00:03.0, before slot 1f of
  // bus 0. The looping bridge is itself listed; only the bus behind it is skipped.
  EXPECT_EQ(found, (std::vector<std::string>{"0000:00:00.0/00", "0000:00:01.0/80", "0000:00:01.1/00",
                                             "0000:00:01.3/00", "0000:00:02.0/00", "0000:00:03.0/01",
                                             "0000:01:00.0/00", "0000:01:05.0/02", "0000:00:1f.0/00"}));
  EXPECT_EQ(count, 9);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 1);
  // Bus 2 has not been seen, so the zero comes from the null argument and not from the duplicate
  // check.
  EXPECT_EQ(pci_system_populate_devices_common(nullptr, seen, 2), 0);
  EXPECT_EQ(pci_system_populate_devices_common(&head, nullptr, 2), 0);
}

}  // namespace
