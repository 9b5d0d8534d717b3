// Typed device names: PCI addresses, network names, keywords and the device
// type guessed from a name.
#include <gtest/gtest.h>

#include <string>

#include "device_name.h"
#include "hw_loader.h"

namespace {

using imagewright::parsePciDeviceName;
using imagewright::parseTcpDeviceName;

// Parts may be left out and count as zero: "5" is a device alone, "1:0.0" adds a bus, and "-:."
// has just the separators. Numbers are hexadecimal and come back padded and in upper case. Leading
// zeros do not count against the range, so "00000000001-1:0" is domain 1.
TEST(PciDeviceName, CanonicalForms) {
  struct Case {
    const char* typed;
    const char* canonical;
  };
  for (Case c : {Case{"1:0.0", "0000-01:00.0"}, Case{"5", "0000-00:05.0"},
                 Case{"", "0000-00:00.0"}, Case{"ab-cd:1f.7", "00AB-CD:1F.7"},
                 Case{"0000-1:2.3", "0000-01:02.3"}, Case{"ffff-ff:1f.7", "FFFF-FF:1F.7"},
                 Case{"-:.", "0000-00:00.0"}, Case{"00000000001-1:0", "0001-01:00.0"}}) {
    // The x's match no expected name, so a parser that returned null without writing `out` would
    // fail the comparison.
    char out[imagewright::kCanonicalPciNameSize] = "xxxxxxxxxxxx";
    EXPECT_EQ(parsePciDeviceName(c.typed, out), nullptr) << c.typed;
    EXPECT_STREQ(out, c.canonical) << c.typed;
  }
}

TEST(PciDeviceName, EachBadPartHasItsError) {
  struct Case {
    const char* typed;
    const char* error;
  };
  // The error names the part that failed. "0-100:0.0" has bus 0x100, above 0xff, and "0-1:20.0"
  // has device 0x20, above 0x1f. The space in "0-1: 1.0" and the sign in "0-1:0.+1" would get past
  // a plain strtoul, and the long run of f's must not wrap round or clamp to an accepted number.
  for (Case c : {Case{"0000:01:00.0", "Invalid device number"},
                 Case{"10000-01:00.0", "Invalid domain number"},
                 Case{"g-01:00.0", "Invalid domain number"},
                 Case{"0-100:0.0", "Invalid bus number"},
                 Case{"0-x:0.0", "Invalid bus number"},
                 Case{"0-1:20.0", "Invalid device number"},
                 Case{"0-1: 1.0", "Invalid device number"},
                 Case{"0-1:0.8", "Invalid function number"},
                 Case{"0-1:0.0.0", "Invalid function number"},
                 Case{"0-1:0.+1", "Invalid function number"},
                 Case{"0-1:ffffffffffffffffffff.0", "Invalid device number"},
                 Case{"-1-1:0.0", "Invalid bus number"}}) {
    char out[imagewright::kCanonicalPciNameSize] = "";
    const char* error = parsePciDeviceName(c.typed, out);
    ASSERT_NE(error, nullptr) << c.typed;
    EXPECT_STREQ(error, c.error) << c.typed;
  }
}

TEST(TcpDeviceName, ServerAndDevice) {
  struct Case {
    const char* name;
    const char* server;
    const char* device;
  };
  // The last comma separates server from device, so "TCP[a,b,c]" gives "a,b" and "c". The last
  // bracket ends the device, and text around the brackets is ignored. Empty parts are accepted;
  // the "?" start values show that they really were assigned.
  for (Case c : {Case{"TCP[host,0000-01:00.0]", "host", "0000-01:00.0"},
                 Case{"TCP[a,b,c]", "a,b", "c"}, Case{"xTCP[s,d]]y", "s", "d]"},
                 Case{"TCP[,]", "", ""}}) {
    std::string server = "?", device = "?";
    EXPECT_EQ(parseTcpDeviceName(c.name, server, device), 0) << c.name;
    EXPECT_EQ(server, c.server) << c.name;
    EXPECT_EQ(device, c.device) << c.name;
  }
}

TEST(TcpDeviceName, UnparsableNamesGive64WithTheirMessage) {
  for (const char* name : {"TCP[a]", "TCP", "TCP[a,b", "tcp[a,b]", "pci"}) {
    std::string server, device;
    // The capture has to be ended by GetCapturedStdout before the next pass starts another one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(parseTcpDeviceName(name, server, device), 64) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Error: Failed to parse TCP device name '") + name + "'\n");
  }
}

TEST(DeviceType, GuessedFromTheName) {
  struct Case {
    const char* name;
    int32_t type;
  };
  // The ending wins over the TCP prefix: "TCP[h,d]:0" gives 3, as "1:0" does. The bracketed form
  // is case-sensitive, so "tcp[h,d]" gives 1 although plain "tcp" gives 4. Empty and null names
  // fall back to 1.
  for (Case c : {Case{"01:00.0", 1},     Case{"PCI", 1},       Case{"pci", 1},
                 Case{"Pci", 1},         Case{"a:MDIO", 2},    Case{"x:mdio", 2},
                 Case{"y:I2C", 2},       Case{"z:i2c", 2},     Case{"px9", 2},
                 Case{"PX9", 2},         Case{"1:0", 3},       Case{"3:11", 3},
                 Case{"3:12", 3},        Case{"BB", 3},        Case{"bb", 3},
                 Case{"3:10", 1},        Case{"TCP[h,d]", 4},  Case{"TCP", 4},
                 Case{"tcp", 4},         Case{"tcp[h,d]", 1},  Case{"TCP[h,d]:0", 3},
                 Case{"", 1},            Case{nullptr, 1}}) {
    EXPECT_EQ(guessDeviceType(c.name), c.type) << (c.name ? c.name : "(null)");
  }
}

TEST(DeviceType, PluginFilePerType) {
  EXPECT_STREQ(pluginFileName(1), "libregbridge.so");
  EXPECT_STREQ(pluginFileName(2), "regbridge_usb.so");
  EXPECT_STREQ(pluginFileName(3), "regbridge_pin.so");
  EXPECT_STREQ(pluginFileName(4), "regbridge_net.so");
  // Numbers outside 1 to 4 have no plug-in and give null, so a caller has to check before using
  // the name.
  EXPECT_EQ(pluginFileName(0), nullptr);
  EXPECT_EQ(pluginFileName(5), nullptr);
  EXPECT_EQ(pluginFileName(-1), nullptr);
}

TEST(DeviceName, Keywords) {
  for (const char* name : {"PCI", "pci", "PX9", "px9", "BB", "bb"})
    EXPECT_TRUE(imagewright::isAdapterKeyword(name)) << name;
  // Keywords match whole and in two spellings only: "Pci" is none, although guessDeviceType gives
  // it type 1, and "TCP" is none in either case.
  for (const char* name : {"Pci", "TCP", "tcp", "01:00.0", "", "BBB"})
    EXPECT_FALSE(imagewright::isAdapterKeyword(name)) << name;
  EXPECT_FALSE(imagewright::isAdapterKeyword(nullptr));
}

}  // namespace
