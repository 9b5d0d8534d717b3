// The plug-in loader: file choice, resolution order and messages, the network
// plug-in's extra names, initialisation and unloading.
#include <string>

#include "plugin_fixture.h"

namespace {

// Runs the plug-in loader against fake plug-ins and checks three things: the status code, the text
// on standard output and the calls the plug-in logged. Each look at the log through calls() uses
// up what it returns, so a check sees only what happened since the previous one, and the order of
// the looks matters. Likewise, capture has to start before the call whose message is compared.
// Cases that end with a plug-in still loaded rely on the fixture's teardown to unload it.
TEST_F(PluginTest, LoadsTheGuessedPluginInitialisesAndCloses) {
  struct Case {
    const char* device;
    // givenType goes in and type is what must be there afterwards: the last row passes 7 for
    // "01:00.0" and gets 1 back, the same as when 0 is passed.
    int32_t givenType, type;
    const char* file;
  };
  for (Case c : {Case{"01:00.0", 0, 1, "libregbridge.so"},
                 Case{"1:0", 0, 3, "regbridge_pin.so"},
                 Case{"a:MDIO", 0, 2, "regbridge_usb.so"},
                 Case{"px9", 0, 2, "regbridge_usb.so"},
                 Case{"BB", 1, 1, "libregbridge.so"},
                 Case{"01:00.0", 7, 1, "libregbridge.so"}}) {
    int32_t type = c.givenType;
    EXPECT_EQ(loadInterfaceLibraryForDevice(c.device, &type), 0) << c.device;
    EXPECT_EQ(type, c.type) << c.device;
    EXPECT_EQ(calls(), std::string("HW_Initialize ") + c.file + "\n") << c.device;
    unloadInterfaceLibrary();
    EXPECT_EQ(calls(), "HW_Close\n");
  }
  // The type pointer is optional: with null the file is still chosen from the device name and the
  // plug-in initialised.
  EXPECT_EQ(loadInterfaceLibraryForDevice("01:00.0", nullptr), 0);
  EXPECT_EQ(calls(), "HW_Initialize libregbridge.so\n");
}

TEST_F(PluginTest, NetworkPluginIsNotInitialisedAndHasServerFunctions) {
  int32_t type = 0;
  EXPECT_EQ(loadInterfaceLibraryForDevice("TCP[h,d]", &type), 0);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(calls(), "");
  // The load alone must have filled these slots; the test never calls loadTcpServerFunctions
  // itself.
  const HW_TcpServerTable& tcp = *hwTcpServerTable();
  EXPECT_NE(tcp.updateServerList, nullptr);
  EXPECT_NE(tcp.OpenTargetServer, nullptr);
  EXPECT_NE(tcp.SetTargetServer, nullptr);
  EXPECT_NE(tcp.CloseTargetServer, nullptr);
}

TEST_F(PluginTest, SecondLoadIsRefused) {
  ASSERT_EQ(loadInterfaceLibrary(variant("pci", "libregbridge.so").c_str(), 0), 0);
  startCapture();
  EXPECT_EQ(loadInterfaceLibrary(variant("pci", "regbridge_usb.so").c_str(), 0), 61);
  EXPECT_EQ(output(), "Error: Another HW Interface library is already loaded\n");
  // Drops whatever is logged so far, so that the check after the unload sees the unload alone.
  calls();
  unloadInterfaceLibrary();
  EXPECT_EQ(calls(), "HW_Close\n") << "the first plug-in is still the one loaded";
}

TEST_F(PluginTest, MissingFileGives62WithTheLoaderText) {
  startCapture();
  EXPECT_EQ(loadInterfaceLibrary("/nonexistent/libregbridge.so", 0), 62);
  std::string out = output();
  // rfind with position 0 is a prefix test. The rest of the line is the system's own wording, so
  // only a fragment of it is checked below.
  EXPECT_EQ(out.rfind("Error: Failed to load library '/nonexistent/libregbridge.so': ", 0), 0u)
      << out;
  EXPECT_NE(out.find("No such file"), std::string::npos) << out;
  // An unload after a failed load has to be accepted and must reach no plug-in.
  unloadInterfaceLibrary();
  EXPECT_EQ(calls(), "");
}

// The first missing required name stops the resolution; HW_Close, resolved
// before it, still runs at the unload.
TEST_F(PluginTest, MissingRequiredNameGives63) {
  struct Case {
    const char* dir;
    const char* name;
  };
  for (Case c : {Case{"no_read64", "HW_Read64"},
                 Case{"no_mdio_max", "ZQ_API_MDIO_MaxBlockOperations"}}) {
    startCapture();
    EXPECT_EQ(loadInterfaceLibrary(variant(c.dir, "libregbridge.so").c_str(), 0), 63);
    EXPECT_EQ(output(), std::string("Error: Failed to load function ") + c.name +
                            " from library\n");
    // This look also empties the log, so the HW_Close expected below can only come from the
    // unload.
    EXPECT_EQ(calls(), "") << "not initialised";
    unloadInterfaceLibrary();
    EXPECT_EQ(calls(), "HW_Close\n");
    EXPECT_EQ(hwInterfaceTable()->HW_Close, nullptr) << "no slot outlives its plug-in";
  }
}

TEST_F(PluginTest, MissingOptionalNameLeavesItsSlotEmpty) {
  ASSERT_EQ(loadInterfaceLibrary(variant("no_default", "libregbridge.so").c_str(), 0), 0);
  EXPECT_EQ(hwInterfaceTable()->HW_SetDefaultAdapter, nullptr);
  // A neighbouring slot is still filled, so the gap did not spoil the rest of the table.
  EXPECT_NE(hwInterfaceTable()->HW_ConfigSpaceRead, nullptr);
}

TEST_F(PluginTest, MissingServerFunctionGives63) {
  std::string path = variant("net_incomplete", "regbridge_net.so");
  // The load succeeds although a server function is missing; the gap is reported only by the
  // separate resolution step below.
  ASSERT_EQ(loadInterfaceLibrary(path.c_str(), 1), 0);
  startCapture();
  EXPECT_EQ(loadTcpServerFunctions(), 63);
  EXPECT_EQ(output(), "Error: Failed to load function CloseTargetServer from library\n");
}

TEST_F(PluginTest, ServerFunctionsNeedALoadedPlugin) {
  startCapture();
  // The same code as for a refused second load, but here without a message.
  EXPECT_EQ(loadTcpServerFunctions(), 61);
  EXPECT_EQ(output(), "");
}

// A failed initialisation returns the plug-in's code, or a fixed non-zero code
// when its error state holds none.
TEST_F(PluginTest, FailedInitialisationReturnsAFailureCode) {
  struct Case {
    const char* fail;
    int32_t code;
    const char* message;
  };
  for (Case c : {Case{"init", 35,
                      "Error: Failed to initialize HW Interface: Cannot find devices in "
                      "HW_Initialize()\n"
                      "Error: Failed to load HW Interface 'libregbridge.so' for device "
                      "'01:00.0'\n"},
                 Case{"init-nocode", 65,
                      "Error: Failed to initialize HW Interface: \n"
                      "Error: Failed to load HW Interface 'libregbridge.so' for device "
                      "'01:00.0'\n"}}) {
    // The overwrite flag matters: the second row has to replace the first row's "init". SetUp
    // clears the variable before the next test.
    setenv("FAKE_PLUGIN_FAIL", c.fail, 1);
    int32_t type = 0;
    startCapture();
    EXPECT_EQ(loadInterfaceLibraryForDevice("01:00.0", &type), c.code);
    EXPECT_EQ(output(), c.message);
    // A failed initialisation leaves the plug-in loaded, so the caller still has to unload it, and
    // that runs HW_Close.
    unloadInterfaceLibrary();
    EXPECT_EQ(calls(), "HW_Initialize libregbridge.so\nHW_Close\n");
  }
}

TEST_F(PluginTest, ForwardersReachThePlugin) {
  ASSERT_EQ(loadInterfaceLibrary(variant("pci", "libregbridge.so").c_str(), 0), 0);
  calls();
  apiWrite32(121, 0x108, 0xABCD);
  EXPECT_EQ(apiRead32(121, 0x108), 0xABCDu);
  // The log shows the second argument in decimal, so 0x1E appears as 30 below, while the register
  // stays in hex.
  EXPECT_EQ(apiMdioRead(1, 0x1E, 0xC450), 0xBEEFu);
  // This query leaves no line in the log, which is why the expected text ends with the MDIO read.
  EXPECT_EQ(apiMdioMaxBlockOperations(), 512u);
  EXPECT_EQ(calls(),
            "HW_API_Write32 121 0x108 0xabcd\nHW_API_Read32 121 0x108\n"
            "ZQ_API_MDIO_Read 1 30 0xc450\n");
}

}  // namespace
