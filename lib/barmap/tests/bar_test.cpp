// BAR mapping over the fake tree's sparse resourceN files: accesses land in
// the file, every access is bounds-checked, descriptors are never lost.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "sysfs_fixture.h"

namespace barmap_test {
namespace {

using fakepci::Function;
using fakepci::nic;

constexpr const char* kNic = "0000:03:00.0";
// The end-of-BAR offsets and the size check below derive from this, so it has to equal the BAR 0
// size that nic() gives the fake function: 0x20000 bytes.
constexpr std::uint64_t kBar0Size = 128 * 1024;

// Reads the file itself rather than asking the library, so a test sees what really reached
// configuration space. The word is stored low byte first: bytes 06 04 give 0x0406. at() throws
// when the file ends before byte 5.
std::uint16_t command_word(const std::string& name) {
  auto b = file_bytes(fakepci::path(name, "config"));
  return std::uint16_t(b.at(4) | b.at(5) << 8);
}

// Both halves matter: a null map with a live descriptor would be a leak. The closed value is -1
// because 0 is a valid descriptor.
bool closed(const PciBarMapping& m) { return m.map == nullptr && m.fd == -1; }

using Bar = FakeSysfs;

TEST_F(Bar, MapEnablesMemoryDecodingAndAccessesLandInTheFile) {
  Function f = nic(kNic, 0xA5A5, 1);
  f.command = 0x0404;  // bus master and interrupt disable set, memory space clear
  scan({f});
  PciDeviceHandle h = probed_handle(kNic);
  ASSERT_EQ(pci_open_device_handle(&h, 0), PCI_OK);
  // Opening may add only bit 1, memory space: 0x0404 | 0x0002 = 0x0406. The two bits that were
  // already set have to survive the update.
  EXPECT_EQ(command_word(kNic), 0x0406);
  ASSERT_NE(h.bars[0].map, nullptr);
  EXPECT_GE(h.bars[0].fd, 0);
  EXPECT_EQ(h.bars[0].size, kBar0Size);
  EXPECT_EQ(h.bars[0].base, 0xf7000000u);
  EXPECT_EQ(h.bars[0].flags, 0u);

  const std::string res0 = fakepci::path(kNic, "resource0");
  const std::uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  // The bytes go in through the file and come out through the mapping, so the two must share the
  // same pages. Byte 0x01 at the lowest address becomes the low byte of the 64-bit value; offset
  // 0x14 starts at byte 0x89.
  pwrite_file(res0, 0x10, bytes, sizeof bytes);
  std::uint64_t v64 = 0;
  EXPECT_EQ(pci_device_read_bar(&h, 0, 0x10, &v64, 8), PCI_OK);
  EXPECT_EQ(v64, 0xefcdab8967452301u);
  std::uint64_t v32 = ~std::uint64_t{0};
  EXPECT_EQ(pci_device_read_bar(&h, 0, 0x14, &v32, 4), PCI_OK);
  EXPECT_EQ(v32, 0xFFFFFFFFefcdab89u);  // only the low four bytes are written

  const std::uint64_t w64 = 0x1122334455667788u;
  const std::uint32_t w32 = 0xA1B2C3D4u;
  EXPECT_EQ(pci_device_write_bar(&h, 0, 0x534, &w64, 8), PCI_OK);  // 4-aligned 64-bit register
  // The last dword of the BAR, at 0x1FFFC. Reading it back from the file proves that the mapping
  // covers the full 128 KiB.
  EXPECT_EQ(pci_device_write_bar(&h, 0, std::uint32_t(kBar0Size - 4), &w32, 4), PCI_OK);
  std::uint64_t back64 = 0;
  std::uint32_t back32 = 0;
  pread_file(res0, 0x534, &back64, 8);
  pread_file(res0, kBar0Size - 4, &back32, 4);
  EXPECT_EQ(back64, w64);
  EXPECT_EQ(back32, w32);

  // Opening again changes nothing; closing twice is harmless.
  void* first = h.bars[0].map;
  EXPECT_EQ(pci_open_device_handle(&h, 0), PCI_OK);
  // An unchanged address shows that the second open kept the first mapping; a fresh one would
  // orphan the old mapping and its descriptor.
  EXPECT_EQ(h.bars[0].map, first);
  EXPECT_EQ(pci_close_device_handle(&h, 0), PCI_OK);
  EXPECT_TRUE(closed(h.bars[0]));
  EXPECT_EQ(pci_close_device_handle(&h, 0), PCI_OK);
  EXPECT_EQ(command_word(kNic), 0x0406);  // closing leaves decoding on
}

TEST_F(Bar, CommonTwinsAreTheSameFunctions) {
  scan({nic(kNic, 0xA5A5, 1)});
  PciDeviceHandle h = probed_handle(kNic);
  ASSERT_EQ(pci_open_device_handle_common(&h, 4), PCI_OK);
  const std::uint64_t v = 0x0102030405060708u;
  std::uint64_t back = 0;
  EXPECT_EQ(pci_device_write_bar_common(&h, 4, 8, &v, 8), PCI_OK);
  EXPECT_EQ(pci_device_read_bar_common(&h, 4, 8, &back, 8), PCI_OK);
  EXPECT_EQ(back, v);
  EXPECT_EQ(pci_close_device_handle_common(&h, 4), PCI_OK);
  EXPECT_TRUE(closed(h.bars[4]));
}

TEST_F(Bar, AccessesOutsideTheMappingAreRefused) {
  scan({nic(kNic, 0xA5A5, 1)});
  PciDeviceHandle h = probed_handle(kNic);
  ASSERT_EQ(pci_open_device_handle(&h, 0), PCI_OK);
  constexpr std::uint64_t kUntouched = 0x5555555555555555u;
  const std::uint32_t size = std::uint32_t(kBar0Size);
  struct Case {
    const char* what;
    int bar;
    std::uint32_t offset;
    int width;
    int want;
  };
  // With a size of 0x20000, a qword at 0x1FFF8 ends exactly at the end and passes, while one at
  // 0x1FFFC would end at 0x20004. The largest offset guards against wraparound: 0xFFFFFFFC + 8 is
  // 4 in 32 bits, which would look in range. An unmapped BAR with a valid number is a range error;
  // an impossible BAR number counts as missing.
  const Case cases[] = {
      {"last dword", 0, size - 4, 4, PCI_OK},
      {"last qword", 0, size - 8, 8, PCI_OK},
      {"qword over the end", 0, size - 4, 8, PCI_ERR_BAR_RANGE},
      {"size - 2", 0, size - 2, 4, PCI_ERR_BAR_RANGE},
      {"at the size", 0, size, 4, PCI_ERR_BAR_RANGE},
      {"largest offset", 0, 0xFFFFFFFCu, 8, PCI_ERR_BAR_RANGE},
      {"unaligned", 0, 2, 4, PCI_ERR_BAR_RANGE},
      {"width 2", 0, 0, 2, PCI_ERR_WIDTH},
      {"width 1", 0, 0, 1, PCI_ERR_WIDTH},
      {"width 16", 0, 0, 16, PCI_ERR_WIDTH},
      {"BAR not mapped", 4, 0, 4, PCI_ERR_BAR_RANGE},
      {"BAR 6", 6, 0, 4, PCI_ERR_MISSING},
      {"BAR -1", -1, 0, 4, PCI_ERR_MISSING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Refilled for each row, so a refused read that still stored something shows up as a changed
    // pattern.
    std::uint64_t v = kUntouched;
    EXPECT_EQ(pci_device_read_bar(&h, c.bar, c.offset, &v, c.width), c.want);
    if (c.want != PCI_OK) {
      EXPECT_EQ(v, kUntouched);
    }
    // In the accepted rows v holds what was just read, so the write puts the same value back and
    // later rows see an unchanged file.
    EXPECT_EQ(pci_device_write_bar(&h, c.bar, c.offset, &v, c.width), c.want);
  }
  std::uint64_t v = 0;
  EXPECT_EQ(pci_device_read_bar(nullptr, 0, 0, &v, 4), PCI_ERR_MISSING);
  EXPECT_EQ(pci_device_write_bar(nullptr, 0, 0, &v, 4), PCI_ERR_MISSING);
  EXPECT_EQ(pci_device_read_bar(&h, 0, 0, nullptr, 4), PCI_ERR_MISSING);
  EXPECT_EQ(pci_device_write_bar(&h, 0, 0, nullptr, 4), PCI_ERR_MISSING);
  EXPECT_EQ(pci_close_device_handle(&h, 0), PCI_OK);
  EXPECT_EQ(pci_device_read_bar(&h, 0, 0, &v, 4), PCI_ERR_BAR_RANGE);  // closed again
}

TEST_F(Bar, OpenAndCloseRefuseBadArguments) {
  scan({nic(kNic, 0xA5A5, 1)});
  PciDeviceHandle h = probed_handle(kNic);
  EXPECT_EQ(pci_open_device_handle(nullptr, 0), PCI_ERR_MISSING);
  EXPECT_EQ(pci_close_device_handle(nullptr, 0), PCI_ERR_MISSING);
  for (int bar : {-1, 6, 7, 1000}) {
    EXPECT_EQ(pci_open_device_handle(&h, bar), PCI_ERR_MISSING) << bar;
    EXPECT_EQ(pci_close_device_handle(&h, bar), PCI_ERR_MISSING) << bar;
  }
}

TEST_F(Bar, ClosingANeverOpenedMappingClosesNothing) {
  scan({nic(kNic, 0xA5A5, 1)});
  // A zero-filled handle holds descriptor 0 in every slot.
  int probe_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe_fd, 0);
  PciDeviceHandle h{};
  // Each slot now has a live descriptor but a null map. Close therefore has to decide by the map
  // and not by the descriptor number.
  for (auto& m : h.bars) m.fd = probe_fd;
  h.device = *record(kNic);
  // The test may be started with stdin already closed, so its state is recorded here and compared
  // at the end instead of being assumed open.
  bool stdin_open = ::fcntl(0, F_GETFD) != -1;
  for (int bar = 0; bar < PCI_NUM_BARS; ++bar) EXPECT_EQ(pci_close_device_handle(&h, bar), PCI_OK);
  EXPECT_NE(::fcntl(probe_fd, F_GETFD), -1) << "closed a descriptor it never opened";
  ::close(probe_fd);
  PciDeviceHandle zero{};
  for (int bar = 0; bar < PCI_NUM_BARS; ++bar) EXPECT_EQ(pci_close_device_handle(&zero, bar), PCI_OK);
  EXPECT_EQ(::fcntl(0, F_GETFD) != -1, stdin_open);
}

// One way for an open to fail: arrange spoils an otherwise good function before the tree is built,
// and want is the code the open must then return.
struct MapErrorCase {
  const char* what;
  void (*arrange)(Function&);
  int want;
};

const MapErrorCase kMapErrors[] = {
    {"zero-size BAR", [](Function& f) { f.bars[0].size = 0; }, PCI_ERR_MAP},
    {"no resource0 file", [](Function& f) { f.bars[0].file = false; }, PCI_ERR_BAR_OPEN},
    {"resource0 shorter than the BAR", [](Function& f) { f.bars[0].file_size = 4096; }, PCI_ERR_MAP},
    {"no config file", [](Function& f) { f.config_file = false; }, PCI_ERR_CONFIG_READ},
    {"config too short for the command word", [](Function& f) { f.config_size = 4; }, PCI_ERR_CONFIG_READ},
};

TEST_F(Bar, MapErrorsLeaveTheMappingClosed) {
  for (const auto& c : kMapErrors) {
    SCOPED_TRACE(c.what);
    Function f = nic(kNic, 0xA5A5, 1);
    c.arrange(f);
    fakepci::build({f});
    ASSERT_EQ(pci_system_init(), PCI_OK);
    PciDeviceHandle h{};
    h.device = *record(kNic);
    // The sysfs probe fills no regions from a config of fewer than 64 bytes. For those rows BAR 0
    // is set by hand; with size 0 the open could fail for that reason and never show the config
    // error.
    if (f.config_file && f.config_size >= 64) ASSERT_EQ(pci_device_probe(&h.device), PCI_OK);
    else h.device.regions[0] = {0xf7000000, kBar0Size, 0, 0, 0};
    // Counted after the probe, so a difference can only come from the open.
    int fds = testsupport::count_open_fds();
    EXPECT_EQ(pci_open_device_handle(&h, 0), c.want);
    EXPECT_TRUE(closed(h.bars[0]));
    EXPECT_EQ(testsupport::count_open_fds(), fds);
    pci_system_cleanup();
  }
}

TEST_F(Bar, UnprivilegedMapIsRefused) {
  Function denied = nic("0000:01:00.0", 0xA5A5, 1);
  denied.command = 0x0006;  // decoding already on: no config write needed
  // Here resource0 is open to everyone, but memory decoding still has to be switched on, so the
  // refusal must come from the command word write.
  Function decode_off = nic("0000:02:00.0", 0xA5A5, 1);
  decode_off.bars[0].mode = 0666;
  Function allowed = nic("0000:04:00.0", 0xA5A5, 1);
  allowed.command = 0x0006;
  allowed.bars[0].mode = 0666;
  scan({denied, decode_off, allowed});
  struct Case {
    const char* name;
    int want;
  };
  for (const Case& c : {Case{"0000:01:00.0", PCI_ERR_ACCESS_DENIED}, Case{"0000:02:00.0", PCI_ERR_CONFIG_WRITE},
                        Case{"0000:04:00.0", PCI_OK}}) {
    PciDeviceHandle h = probed_handle(c.name);
    EXPECT_EQ(as_nobody([&] {
                int fds = testsupport::count_open_fds();
                int rc = pci_open_device_handle(&h, 0);
                // Result 100 means that a refused open left a mapping or descriptor behind; 101
                // below means that the count was off after the close. Otherwise the open's own
                // code is returned.
                if (rc != PCI_OK && (!closed(h.bars[0]) || testsupport::count_open_fds() != fds)) return 100;
                pci_close_device_handle(&h, 0);
                return testsupport::count_open_fds() == fds ? rc : 101;
              }),
              c.want)
        << c.name;
  }
}

TEST_F(Bar, RepeatedCyclesKeepTheDescriptorCount) {
  Function good = nic(kNic, 0xA5A5, 1);
  Function bad = nic("0000:04:00.0", 0xA5A5, 1);
  bad.bars[0].file_size = 64;  // mmap would outrun the file: refused after the open
  scan({good, bad});
  PciDeviceHandle g = probed_handle(kNic);
  PciDeviceHandle b = probed_handle("0000:04:00.0");
  int fds = testsupport::count_open_fds();
  // Each round covers a failed and a successful open, and closes the failed one too, which must be
  // accepted. A leak of one descriptor per round would show as 100.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(pci_open_device_handle(&b, 0), PCI_ERR_MAP);
    ASSERT_EQ(pci_open_device_handle(&g, 0), PCI_OK);
    ASSERT_EQ(pci_close_device_handle(&g, 0), PCI_OK);
    ASSERT_EQ(pci_close_device_handle(&b, 0), PCI_OK);
  }
  EXPECT_EQ(testsupport::count_open_fds(), fds);
}

}  // namespace
}  // namespace barmap_test
