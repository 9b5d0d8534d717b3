// Connecting to an adapter of the loaded fake plug-in: lookups, messages,
// codes, port and the calls made, per device type.
#include <string>

#include "connection.h"
#include "plugin_fixture.h"
#include "reg_context.h"

namespace {

// Each test loads the fake plug-in, connects, and compares the result code, the printed text and
// the plug-in's call log. Reading the log with calls() also empties it, so each comparison covers
// just the calls since the last one.
class Connection : public PluginTest {
 protected:
  void load(int32_t type, const char* adapters = nullptr) {
    // The adapter list has to be in the environment before the library is loaded; a null argument
    // leaves the variable as it is.
    if (adapters) setenv("FAKE_PLUGIN_ADAPTERS", adapters, 1);
    int32_t t = type;
    ASSERT_EQ(loadInterfaceLibraryForDevice("", &t), 0);
    // Drops the calls made while loading, so that connect() records its own calls only.
    calls();
  }
  // Connects, keeping the printed text and the calls made.
  int32_t connect(const char* device, int32_t type) {
    startCapture();
    int32_t result = connectToDevice(device, type, &context);
    printed = output();
    made = calls();
    return result;
  }
  void TearDown() override {
    // Destroying an open context calls HW_CloseAdapter in the plug-in, so it comes before the base
    // class cleans up. The context may already be null here, after a failed connection or an
    // earlier destroy.
    destroyRegisterContext(&context);
    PluginTest::TearDown();
  }
  // Starts as a non-null dummy, so a null after a failed connection shows that connectToDevice
  // cleared it.
  MacRegisterContext* context = reinterpret_cast<MacRegisterContext*>(1);
  std::string printed, made;
};

// The short name is completed before the lookup: "2:0.0" gains domain 0000 and two-digit bus and
// device numbers, giving 0000-02:00.0. The lookup yields adapter 1, and that number runs through
// the open, the default setting, the context and the later write.
TEST_F(Connection, PciNamesAreLookedUpInCanonicalForm) {
  load(1);
  EXPECT_EQ(connect("2:0.0", 1), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(made,
            "HW_DeviceNumber 0000-02:00.0\nHW_OpenAdapter 1\nHW_SetDefaultAdapter 1\n");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->kind, 48u);
  EXPECT_EQ(context->adapter, 1u);
  EXPECT_EQ(context->port, 0u);
  macRegWrite(context, 0x3000, 9);
  EXPECT_EQ(calls(), "HW_Write32 1 0 0x3000 0x9\n") << "the context writes through HW_Write32";
  destroyRegisterContext(&context);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(calls(), "HW_CloseAdapter 1\n");
}

// The call log shows how far each attempt got. A name that does not parse gives 64 before any
// plug-in call, an unknown device gives 32 after the lookup, and a failed open ends the log at
// HW_OpenAdapter. The two open failures differ in what is reported: 35 with a text, or 65 with
// nothing after the colon.
TEST_F(Connection, FailuresGiveTheirCodeAndMessageAndNoContext) {
  struct Case {
    const char* device;
    const char* fail;
    int32_t result;
    const char* message;
    const char* made;
  };
  for (Case c : {
           Case{"0-100:0.0", "", 64,
                "Error: Failed to parse PCI device name '0-100:0.0': 'Invalid bus number'\n", ""},
           Case{"0000:01:00.0", "", 64,
                "Error: Failed to parse PCI device name '0000:01:00.0': 'Invalid device "
                "number'\n",
                ""},
           Case{"3:0.0", "", 32, "Error: Device not found\n", "HW_DeviceNumber 0000-03:00.0\n"},
           Case{"1:0.0", "open", 35, "Error: Failed to open device: Cannot open adapter\n",
                "HW_DeviceNumber 0000-01:00.0\nHW_OpenAdapter 0\n"},
           Case{"1:0.0", "open-nocode", 65, "Error: Failed to open device: \n",
                "HW_DeviceNumber 0000-01:00.0\nHW_OpenAdapter 0\n"},
       }) {
    load(1);
    setenv("FAKE_PLUGIN_FAIL", c.fail, 1);
    EXPECT_EQ(connect(c.device, 1), c.result) << c.device;
    EXPECT_EQ(printed, c.message) << c.device;
    EXPECT_EQ(made, c.made) << c.device;
    EXPECT_EQ(context, nullptr) << c.device;
    unsetenv("FAKE_PLUGIN_FAIL");
    // Each round loads the library afresh, so the previous one is unloaded first.
    unloadInterfaceLibrary();
  }
}

// A keyword skips HW_DeviceNumber and opens adapter 0 directly. The device list is fetched only
// after that, to find the name for the message.
TEST_F(Connection, KeywordOpensAdapterZeroAndNamesIt) {
  load(1);
  EXPECT_EQ(connect("pci", 1), 0);
  EXPECT_EQ(printed, "Connected to device '0000-01:00.0'\n");
  EXPECT_EQ(made, "HW_OpenAdapter 0\nHW_SetDefaultAdapter 0\nHW_DeviceList\n");
}

// With no name to be had from the list, the message falls back to the typed text in its own case.
// The capitals also show that the keyword matches as "PCI" as well as "pci".
TEST_F(Connection, KeywordWithoutDeviceListNamesWhatWasTyped) {
  load(1, "");
  EXPECT_EQ(connect("PCI", 1), 0);
  EXPECT_EQ(printed, "Connected to device 'PCI'\n");
}

// HW_SetDefaultAdapter is optional: with this plug-in variant the log ends at the open and the
// connection still gives 0.
TEST_F(Connection, PluginWithoutDefaultAdapterStillConnects) {
  ASSERT_EQ(loadInterfaceLibrary(variant("no_default", "libregbridge.so").c_str(), 0), 0);
  calls();
  EXPECT_EQ(connect("1:0.0", 1), 0);
  EXPECT_EQ(made, "HW_DeviceNumber 0000-01:00.0\nHW_OpenAdapter 0\n");
}

// Types 2 and 3 pass the name to the lookup as typed and fetch the device list before opening. The
// keyword "BB" has no lookup and fetches the list twice, the second time after the open, before
// the name is printed.
TEST_F(Connection, AdapterTypesUsePort121AndListTheDevices) {
  struct Case {
    const char* device;
    int32_t type;
    const char* made;
    const char* printed;
  };
  for (Case c : {Case{"1:0", 3,
                      "HW_DeviceNumber 1:0\nHW_DeviceList\nHW_OpenAdapter 0\n"
                      "HW_SetDefaultAdapter 0\n",
                      ""},
                 Case{"x:MDIO", 2,
                      "HW_DeviceNumber x:MDIO\nHW_DeviceList\nHW_OpenAdapter 1\n"
                      "HW_SetDefaultAdapter 1\n",
                      ""},
                 Case{"BB", 3,
                      "HW_DeviceList\nHW_OpenAdapter 0\nHW_SetDefaultAdapter 0\nHW_DeviceList\n",
                      "Connected to device '1:0'\n"}}) {
    load(c.type, "1:0,x:MDIO");
    EXPECT_EQ(connect(c.device, c.type), 0) << c.device;
    EXPECT_EQ(made, c.made) << c.device;
    EXPECT_EQ(printed, c.printed) << c.device;
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->port, 121u);
    // Port 121 must reach the plug-in with each access and not merely stand in the context, so a
    // real read is checked.
    macRegRead(context, 0x100);
    EXPECT_EQ(calls(), std::string("HW_Read32 ") + std::to_string(context->adapter) +
                           " 121 0x100\n");
    // The adapter is closed while the library is still loaded; the next load() drops that call
    // from the log.
    destroyRegisterContext(&context);
    unloadInterfaceLibrary();
  }
}

// The text before the comma names the server and the rest the device. The server is opened and its
// handle 7 selected before HW_Initialize, and from there the steps are those of a PCI name. The
// context keeps the handle.
TEST_F(Connection, NetworkNameOpensItsServerThenInitialises) {
  load(4);
  EXPECT_EQ(connect("TCP[host,0000-02:00.0]", 4), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(made,
            "OpenTargetServer host\nSetTargetServer 7\nHW_Initialize regbridge_net.so\n"
            "HW_DeviceNumber 0000-02:00.0\nHW_OpenAdapter 1\nHW_SetDefaultAdapter 1\n");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->serverHandle, 7u);
  EXPECT_EQ(context->port, 0u);
}

// The cases follow the order of the steps: parsing gives 64, opening the server 60, initialising
// 35 or 65, and the device lookup 32. None of them may get as far as opening an adapter.
TEST_F(Connection, NetworkFailures) {
  struct Case {
    const char* device;
    const char* fail;
    int32_t result;
    const char* message;
  };
  for (Case c : {Case{"TCP[a]", "", 64, "Error: Failed to parse TCP device name 'TCP[a]'\n"},
                 Case{"TCP", "", 64, "Error: Failed to parse TCP device name 'TCP'\n"},
                 Case{"TCP[bad,0000-01:00.0]", "", 60,
                      "Error: Failed to open server 'bad' for TCP HW Interface\n"},
                 Case{"TCP[h,0000-01:00.0]", "init", 35,
                      "Error: Failed to initialize HW Interface for TCP server 'h'\n"},
                 Case{"TCP[h,0000-01:00.0]", "init-nocode", 65,
                      "Error: Failed to initialize HW Interface for TCP server 'h'\n"},
                 Case{"TCP[h,0000-09:00.0]", "", 32, "Error: Device not found\n"},
                 // Adapter keywords name nothing on a network plug-in.
                 Case{"pci", "", 64, "Error: Failed to parse TCP device name 'pci'\n"},
                 Case{"BB", "", 64, "Error: Failed to parse TCP device name 'BB'\n"}}) {
    load(4);
    setenv("FAKE_PLUGIN_FAIL", c.fail, 1);
    EXPECT_EQ(connect(c.device, 4), c.result) << c.device;
    EXPECT_EQ(printed, c.message) << c.device;
    EXPECT_EQ(made.find("HW_OpenAdapter"), std::string::npos) << c.device;
    EXPECT_EQ(context, nullptr) << c.device;
    unsetenv("FAKE_PLUGIN_FAIL");
    unloadInterfaceLibrary();
  }
}

}  // namespace
