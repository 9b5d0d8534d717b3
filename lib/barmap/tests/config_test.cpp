// Configuration space reads and writes through the fake tree's config files.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "sysfs_fixture.h"

namespace barmap_test {
namespace {

using fakepci::Function;
using fakepci::nic;

using Config = FakeSysfs;

TEST_F(Config, ReadsEveryWidthInProcessorOrder) {
  Function f = nic("0000:01:00.0", 0xA5A5, 0x1234);
  f.config_size = 4096;
  scan({f});
  PciDeviceRecord* d = record("0000:01:00.0");
  ASSERT_NE(d, nullptr);
  // Known bytes at the end of the extended space.
  const std::uint8_t tail[] = {0x11, 0x22, 0x33, 0x44};
  // Written after the scan, so the value at 0xFFC can only come from a fresh read of the file.
  pwrite_file(fakepci::path(f.name, "config"), 4092, tail, sizeof tail);

  std::uint8_t b = 0;
  std::uint16_t w = 0;
  std::uint32_t l = 0;
  EXPECT_EQ(pci_device_cfg_read_u8(d, &b, 0x0E), PCI_OK);
  EXPECT_EQ(b, 0x00);
  EXPECT_EQ(pci_device_cfg_read_u16(d, &w, 0x02), PCI_OK);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(pci_device_cfg_read_u32(d, &l, 0x00), PCI_OK);
  // The device id sits in the upper half because its bytes follow the vendor's at offset 2.
  EXPECT_EQ(l, 0x1234A5A5u);
  EXPECT_EQ(pci_device_cfg_read_u32(d, &l, 0xFFC), PCI_OK);
  EXPECT_EQ(l, 0x44332211u);

  std::uint8_t buf[8] = {};
  std::uint64_t got = 99;
  // Eight bytes are asked for at 0xFFC but only four remain before 4096. The raw read reports the
  // shortfall through the count, which replaces the 99; the fixed-width reads treat the same
  // shortfall as an error.
  EXPECT_EQ(pci_device_cfg_read(d, buf, 0xFFC, 8, &got), PCI_OK);  // short is not an error here
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buf[0], 0x11);
  // The count is optional; a caller that passes null gets no notice of a short read.
  EXPECT_EQ(pci_device_cfg_read(d, buf, 0, 4, nullptr), PCI_OK);
  EXPECT_EQ(buf[0], 0xA5);
}

TEST_F(Config, WritesEveryWidthLowByteFirst) {
  scan({nic("0000:01:00.0", 0xA5A5, 1)});
  PciDeviceRecord* d = record("0000:01:00.0");
  const std::string cfg = fakepci::path("0000:01:00.0", "config");
  EXPECT_EQ(pci_device_cfg_write_u16(d, 0x0006, 4), PCI_OK);
  EXPECT_EQ(pci_device_cfg_write_u8(d, 0x5A, 0x3C), PCI_OK);
  EXPECT_EQ(pci_device_cfg_write_u32(d, 0x11223344, 0x40), PCI_OK);
  const std::uint8_t data[] = {0xDE, 0xAD};
  std::uint64_t put = 0;
  EXPECT_EQ(pci_device_cfg_write(d, data, 0x50, 2, &put), PCI_OK);
  EXPECT_EQ(put, 2u);

  // Checked in the file and not through the library's own reads, where a byte-order mistake made
  // in both directions would cancel out. The size of 256 also shows that no write extended the
  // file.
  auto bytes = file_bytes(cfg);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[4], 0x06);
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(bytes[0x3C], 0x5A);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 0x40, bytes.begin() + 0x44)),
            (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(bytes[0x50], 0xDE);
  EXPECT_EQ(bytes[0x51], 0xAD);
  EXPECT_EQ(bytes[0x00], 0xA5);  // untouched
}

TEST_F(Config, ErrorsTable) {
  Function unpriv = nic("0000:01:00.0", 0xA5A5, 1);
  unpriv.config_size = 64;
  Function no_config = nic("0000:02:00.0", 0xA5A5, 1);
  Function dir_config = nic("0000:03:00.0", 0xA5A5, 1);
  scan({unpriv, no_config, dir_config});
  // The files are changed only after the scan, so records for all three functions exist and the
  // failures arise in the access itself.
  std::filesystem::remove(fakepci::path(no_config.name, "config"));
  std::filesystem::remove(fakepci::path(dir_config.name, "config"));
  // A directory in place of the file fails to read or open for writing even for root, whom
  // permission bits would not stop.
  std::filesystem::create_directory(fakepci::path(dir_config.name, "config"));
  PciDeviceRecord* u = record(unpriv.name);
  PciDeviceRecord* missing = record(no_config.name);
  PciDeviceRecord* dir = record(dir_config.name);

  constexpr std::uint32_t kUntouched = 0xC0FFEE00;
  std::uint32_t v = kUntouched;
  std::uint16_t w = 0xC0FE;
  std::uint8_t b = 0xC0;
  std::uint8_t buf[4];
  struct Case {
    const char* what;
    int got;
    int want;
  };
  // The calls run in order while the array is being built; the loop below only compares results.
  // At offset 62 of 64 bytes, two of the four bytes exist, and that is still an error. The huge
  // offset is 2^64 - 2, where adding the width of 4 wraps round to 2, so an end check done by
  // plain addition would accept it.
  const Case cases[] = {
      {"u32 at 0xFC of a 64-byte config", pci_device_cfg_read_u32(u, &v, 0xFC), PCI_ERR_CONFIG_READ},
      {"u32 straddling the end", pci_device_cfg_read_u32(u, &v, 62), PCI_ERR_CONFIG_READ},
      {"u16 past the end", pci_device_cfg_read_u16(u, &w, 64), PCI_ERR_CONFIG_READ},
      {"u8 past the end", pci_device_cfg_read_u8(u, &b, 100), PCI_ERR_CONFIG_READ},
      {"offset beyond any file", pci_device_cfg_read_u32(u, &v, ~std::uint64_t{0} - 1), PCI_ERR_CONFIG_READ},
      {"no config file: read", pci_device_cfg_read_u32(missing, &v, 0), PCI_ERR_CONFIG_READ},
      {"no config file: write", pci_device_cfg_write_u32(missing, 1, 0), PCI_ERR_CONFIG_WRITE},
      {"unreadable config", pci_device_cfg_read_u8(dir, &b, 0), PCI_ERR_CONFIG_READ},
      {"unwritable config", pci_device_cfg_write_u16(dir, 6, 4), PCI_ERR_CONFIG_WRITE},
      {"no record: read", pci_device_cfg_read(nullptr, buf, 0, 4, nullptr), PCI_ERR_MISSING},
      {"no buffer: read", pci_device_cfg_read(u, nullptr, 0, 4, nullptr), PCI_ERR_MISSING},
      {"no record: write", pci_device_cfg_write(nullptr, buf, 0, 4, nullptr), PCI_ERR_MISSING},
      {"no buffer: write", pci_device_cfg_write(u, nullptr, 0, 4, nullptr), PCI_ERR_MISSING},
      {"no value: u32", pci_device_cfg_read_u32(u, nullptr, 0), PCI_ERR_MISSING},
      {"no record: u8 write", pci_device_cfg_write_u8(nullptr, 1, 0), PCI_ERR_MISSING},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The failed reads above share these three variables, so one check each at the end shows that
  // none of them stored a partial value.
  EXPECT_EQ(v, kUntouched);
  EXPECT_EQ(w, 0xC0FE);
  EXPECT_EQ(b, 0xC0);
}

TEST_F(Config, UnprivilegedAccessIsRefused) {
  Function f = nic("0000:01:00.0", 0xA5A5, 1);
  // With mode 0600 an unprivileged user can't even read the file. The second function keeps the
  // default mode, which lets anyone read but not write, so the two refusals are tested apart.
  f.config_mode = 0600;
  Function readable = nic("0000:02:00.0", 0xA5A5, 1);
  scan({f, readable});
  PciDeviceRecord* closed = record(f.name);
  PciDeviceRecord* open = record(readable.name);
  // The lambda returns the library's code as the result, and the last case confirms that reading
  // still works without privileges, so the refusals are due to the file modes and not to the
  // switch of user.
  EXPECT_EQ(as_nobody([&] {
              std::uint32_t v;
              return pci_device_cfg_read_u32(closed, &v, 0);
            }),
            PCI_ERR_CONFIG_READ);
  EXPECT_EQ(as_nobody([&] { return pci_device_cfg_write_u16(open, 6, 4); }), PCI_ERR_CONFIG_WRITE);
  EXPECT_EQ(as_nobody([&] {
              std::uint32_t v;
              return pci_device_cfg_read_u32(open, &v, 0);
            }),
            PCI_OK);
}

}  // namespace
}  // namespace barmap_test
