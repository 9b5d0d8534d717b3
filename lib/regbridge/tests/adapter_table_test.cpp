// The adapter table and the error state, over the pci_* double.
#include <cstring>

#include "plugin_fixture.h"

namespace {

using pcidouble::calls;
using regtest::kOtherVendor;
using regtest::kVendor;

class AdapterTable : public regtest::Plugin {};

// One bus population and what HW_Initialize() must make of it: its return value, the HW_Fail()
// code, the exact error text and the number of adapters kept.
struct DiscoveryCase {
  const char* what;
  std::vector<uint16_t> vendors;
  uint32_t result;
  uint32_t code;
  const char* text;
  uint32_t count;
};

TEST_F(AdapterTable, DiscoveryKeepsTheVendorsFunctionsUpToEight) {
  const DiscoveryCase cases[] = {
      {"none at all", {}, 0, 35, "Cannot find devices in HW_Initialize()", 0},
      {"only other vendors", {kOtherVendor, kOtherVendor}, 0, 35,
       "Cannot find devices in HW_Initialize()", 0},
      {"one", {kVendor}, 1, 0, "", 1},
      {"three among others", {kOtherVendor, kVendor, kOtherVendor, kVendor, kVendor}, 1, 0, "", 3},
      {"eight", std::vector<uint16_t>(8, kVendor), 1, 0, "", 8},
      {"eight and others", [] {
         std::vector<uint16_t> v(8, kVendor);
         // The foreign function sits in the middle, making nine functions in all. The case passes
         // only if the limit of eight counts the vendor's own functions and the scan carries on
         // past the others.
         v.insert(v.begin() + 3, kOtherVendor);
         return v;
       }(), 1, 0, "", 8},
      {"nine", std::vector<uint16_t>(9, kVendor), 0, 36,
       "Exceeded the allowable number of adapters in HW_Initialize()", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcidouble::Scenario s;
    s.functions = pcidouble::functions_of(c.vendors);
    // The call counts checked below are per scenario: a failing case expects one cleanup and the
    // successful case after it expects none.
    use(s);
    EXPECT_EQ(HW_Initialize(), c.result);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
    EXPECT_EQ(HW_NumberOfDevices(), c.count);
    EXPECT_EQ(HW_DeviceList() != nullptr, c.result == 1);
    EXPECT_EQ(HW_AdapterList != nullptr, c.result == 1);
    // The iterator is always released, and a failure releases the system.
    EXPECT_EQ(calls().iterator_destroy, calls().iterator_create);
    // A successful initialise keeps the PCI system open for the later adapter calls; HW_Close() is
    // what releases it.
    EXPECT_EQ(calls().cleanup, c.result == 1 ? 0 : 1);
    if (c.result == 0) {
      // Nothing kept: a later initialise is not a re-initialise.
      EXPECT_EQ(HW_Initialize(), c.result);
      // The second attempt repeats the first one's code, 35 or 36. Code 32 here would mean that
      // the failed attempt had left the table marked as initialised.
      EXPECT_EQ(HW_Fail(), c.code);
    }
  }
}

TEST_F(AdapterTable, NamesAndNameBuffers) {
  pcidouble::Scenario s;
  s.functions = pcidouble::functions_of({kOtherVendor, kVendor, kVendor});
  // These values show zero padding and upper-case hexadecimal in the name: domain 0x10 becomes
  // "0010" and bus 0x0A becomes "0A". Device 0x1F and function 7 are the highest PCI allows.
  s.functions[1].domain = 0x10;
  s.functions[1].bus = 0x0A;
  s.functions[1].dev = 0x1F;
  s.functions[1].func = 7;
  use(s);
  ASSERT_EQ(HW_Initialize(), 1u);
  char** list = HW_DeviceList();
  ASSERT_NE(list, nullptr);
  // The other vendor's function takes no slot, so functions[1] becomes adapter 0 and functions[2],
  // on bus 3, becomes adapter 1.
  EXPECT_STREQ(list[0], "0010-0A:1F.7");
  EXPECT_STREQ(list[1], "0000-03:00.0");
  // The list has eight entries whatever was found, and the unused ones hold this placeholder
  // rather than null.
  for (int i = 2; i < 8; ++i) EXPECT_STREQ(list[i], "FFFF-FF:FF.F");
  for (int i = 0; i < 2; ++i) {
    // A name such as "0010-0A:1F.7" is 12 characters long, so byte 12 is its terminator. Two more
    // bytes follow in the same buffer: 13 holds the adapter number and 14 the open flag. Code that
    // reads the list relies on these positions.
    EXPECT_EQ(list[i][12], 0);
    EXPECT_EQ(list[i][13], i);
    EXPECT_EQ(list[i][14], 0);
  }
  ASSERT_EQ(HW_OpenAdapter(1), 1u);
  EXPECT_EQ(list[1][14], 1);
  EXPECT_EQ(list[0][14], 0);
  EXPECT_EQ(HW_AdapterList[1].device.bus, 3);
  EXPECT_STREQ(HW_Device(0), "0010-0A:1F.7");
  EXPECT_STREQ(HW_Device_FullName(1), "0000-03:00.0");
  EXPECT_STREQ(HW_Device_Revision(1), "0000-03:00.0");
}

TEST_F(AdapterTable, ErrorCodesAndTexts) {
  // Three adapters are found and only adapter 0 is opened; the cases below depend on 1 and 2 being
  // closed.
  open_adapters(3);
  struct Case {
    const char* what;
    uint32_t (*call)();
    // A result of 1 does not mean that no error was recorded: opening an open adapter and closing
    // a closed one both return 1 and still set codes 33 and 34.
    uint32_t result;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"second initialise", [] { return HW_Initialize(); }, 0, 32,
       "Attempting re-initialize in HW_Initialize()"},
      {"open an open adapter", [] { return HW_OpenAdapter(0); }, 1, 33,
       "Device 0 is already opened on HW_OpenAdapter()"},
      {"close a closed adapter", [] { return HW_CloseAdapter(2); }, 1, 34,
       "Adapter 2 is not opened for access in HW_CloseAdapter()"},
      {"default to a closed adapter", [] { return HW_SetDefaultAdapter(1); }, 0, 34,
       "Adapter 1 is not opened for access in HW_SetDefaultAdapter()"},
      {"open past the count", [] { return HW_OpenAdapter(3); }, 0, 35,
       "Attempting to reference a non-existent adapter in HW_OpenAdapter()"},
      {"device 8", [] { return static_cast<uint32_t>(HW_Device(8) != nullptr); }, 0, 35,
       "Attempting to reference a non-existent adapter in HW_Device()"},
      {"full name 8", [] { return static_cast<uint32_t>(HW_Device_FullName(8) != nullptr); }, 0,
       35, "Attempting to reference a non-existent adapter in HW_Device()"},
      {"lower-case name", [] { return HW_DeviceNumber("0000-0a:00.0"); }, 0, 35,
       "Attempting to reference a non-existent device name in HW_DeviceNumber()"},
      {"no name", [] { return HW_DeviceNumber(nullptr); }, 0, 35,
       "Attempting to reference a non-existent device name in HW_DeviceNumber()"},
      {"open unknown name", [] { return HW_Open("0000-09:00.0"); }, 0, 35,
       "Adapter not found in list in HW_Open()"},
      {"open no name", [] { return HW_Open(nullptr); }, 0, 35,
       "Adapter not found in list in HW_Open()"},
      {"check with a null caller", [] { return checkAdapterNumber(5, 0, nullptr); }, 0, 35,
       "Attempting to reference a non-existent adapter in ()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, so the code and text checked below must come from this
    // call.
    setError(0, nullptr);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
  }
  // The adapters stayed as they were.
  EXPECT_EQ(HW_NumberOfDevices(), 3u);
  EXPECT_EQ(HW_DeviceList()[0][14], 1);
  // The one probe is from the setup. The refused opens were turned away before they reached the
  // device.
  EXPECT_EQ(calls().probe, 1);
}

TEST_F(AdapterTable, NothingFoundBeforeInitialise) {
  use({});
  EXPECT_EQ(HW_DeviceList(), nullptr);
  HW_Close();  // harmless without an initialise
  EXPECT_EQ(HW_Open("0000-01:00.0"), 0u);
  EXPECT_EQ(HW_Fail(), 35u);
  EXPECT_EQ(error(), "No adapters present to open in HW_Open()");
  EXPECT_EQ(HW_Device(0), nullptr);
  EXPECT_EQ(error(), "No adapters present to access in HW_Device()");
  EXPECT_EQ(HW_CloseAdapter(0), 1u);
  EXPECT_EQ(error(), "No adapters present to access in HW_CloseAdapter()");
  // HW_Close() had no PCI system to release, so it must not call the cleanup.
  EXPECT_EQ(calls().cleanup, 0);
}

TEST_F(AdapterTable, LookupAndOpenByName) {
  pcidouble::Scenario s;
  s.functions = pcidouble::functions_of({kVendor, kVendor, kVendor});
  s.functions[2].bus = 0x0A;
  use(s);
  ASSERT_EQ(HW_Initialize(), 1u);
  // A successful lookup has to clear an older error. Its result alone is ambiguous, because 0 is
  // both a valid adapter number and the failure value.
  setError(99, "stale");
  EXPECT_EQ(HW_DeviceNumber("0000-0A:00.0"), 2u);
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(error(), "");
  // The trailing space must make the match fail: names are compared in full, not by prefix.
  EXPECT_EQ(HW_DeviceNumber("0000-0A:00.0 "), 0u);
  EXPECT_EQ(HW_Fail(), 35u);

  // This name is on bus 2 and so is adapter 1. Opening it also makes it the default.
  EXPECT_EQ(HW_Open("0000-02:00.0"), 1u);
  EXPECT_EQ(HW_GetDefaultAdapter(), 1u);
  EXPECT_EQ(HW_Fail(), 0u);
  // An empty name opens the default adapter: already open.
  EXPECT_EQ(HW_Open(""), 1u);
  EXPECT_EQ(HW_Fail(), 33u);
  EXPECT_EQ(error(), "Device 1 is already opened on HW_OpenAdapter()");
}

TEST_F(AdapterTable, DefaultAdapterFollowsOpenAndClose) {
  // All three adapters are opened, and the last one opened, 2, is the default.
  open_adapters(3, 3);
  EXPECT_EQ(HW_GetDefaultAdapter(), 2u);
  EXPECT_EQ(HW_SetDefaultAdapter(0), 1u);
  EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
  // Closing an adapter that is not the default leaves the default.
  EXPECT_EQ(HW_CloseAdapter(1), 1u);
  EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
  ASSERT_EQ(HW_OpenAdapter(1), 1u);
  EXPECT_EQ(HW_GetDefaultAdapter(), 1u);
  ASSERT_EQ(HW_SetDefaultAdapter(2), 1u);
  // Closing the default moves it to the highest open adapter, then to 0.
  const uint32_t walk[][2] = {{2, 1}, {1, 0}, {0, 0}};
  for (const auto& step : walk) {
    EXPECT_EQ(HW_CloseAdapter(step[0]), 1u);
    EXPECT_EQ(HW_Fail(), 0u);
    EXPECT_EQ(HW_GetDefaultAdapter(), step[1]) << "after closing " << step[0];
  }
  EXPECT_EQ(pcidouble::open_mappings(), 0);
  // Adapter 1 was opened twice and the others once, so four opens are matched by four closes.
  EXPECT_EQ(calls().close[0], 4);
}

TEST_F(AdapterTable, OpenFailures) {
  // The probe message carries the adapter number, 1, while the open message carries the failure
  // code, 12 or 14. Code 7 has a text of its own.
  struct Case {
    const char* what;
    int probe_code;
    int open_code;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"probe", 4, 0, 4,
       "Failed to get additional information about PCI device 1 in HW_OpenAdapter()\n"},
      {"access denied", 0, 7, 7, "Access Denied\nNote: Try to run application as Administrator"},
      {"map", 0, 12, 12, "Device cannot be opened in HW_OpenAdapter(): 12"},
      {"open", 0, 14, 14, "Device cannot be opened in HW_OpenAdapter(): 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pcidouble::Scenario s;
    s.functions = pcidouble::functions_of({kVendor, kVendor});
    s.probe_code = c.probe_code;
    s.open_code[0] = c.open_code;
    use(s);
    ASSERT_EQ(HW_Initialize(), 1u);
    EXPECT_EQ(HW_OpenAdapter(1), 0u);
    EXPECT_EQ(HW_Fail(), c.code);
    EXPECT_EQ(error(), c.text);
    // A failed open must leave no trace: the open flag stays 0, the default does not move to
    // adapter 1 and no mapping remains.
    EXPECT_EQ(HW_DeviceList()[1][14], 0);
    EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
    EXPECT_EQ(pcidouble::open_mappings(), 0);
  }
}

TEST_F(AdapterTable, PciSystemFailures) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {7, "Access Denied\nNote: Try to run application as Administrator"},
      {3, "Failed to initiate PCI system in HW_Initialize(): 3"},
      {13, "Failed to initiate PCI system in HW_Initialize(): 13"},
  };
  for (const auto& c : cases) {
    pcidouble::Scenario s;
    s.functions = pcidouble::functions_of({kVendor});
    s.init_code = c.code;
    use(s);
    EXPECT_EQ(HW_Initialize(), 0u);
    EXPECT_EQ(HW_Fail(), static_cast<uint32_t>(c.code));
    EXPECT_EQ(error(), c.text);
    EXPECT_EQ(HW_DeviceList(), nullptr);
    // When the PCI system fails to start, the scan must not begin.
    EXPECT_EQ(calls().iterator_create, 0);
  }
  pcidouble::Scenario s;
  s.functions = pcidouble::functions_of({kVendor});
  // Here the PCI system has started before the iterator fails, so HW_Initialize() must undo that
  // start, which the single cleanup below confirms.
  s.iterator_fails = true;
  use(s);
  EXPECT_EQ(HW_Initialize(), 0u);
  EXPECT_EQ(HW_Fail(), 13u);
  EXPECT_EQ(error(), "Out of memory in HW_Initialize()");
  EXPECT_EQ(calls().cleanup, 1);
}

TEST_F(AdapterTable, CloseReleasesEverythingAndAllowsAnotherInitialise) {
  open_adapters(3, 2);
  setError(5, "stale");
  // Two adapters are still open, so HW_Close() has to unmap them itself as well as drop the table.
  HW_Close();
  EXPECT_EQ(HW_Fail(), 0u);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(HW_NumberOfDevices(), 0u);
  EXPECT_EQ(HW_DeviceList(), nullptr);
  EXPECT_EQ(HW_AdapterList, nullptr);
  EXPECT_EQ(HW_GetDefaultAdapter(), 0u);
  EXPECT_EQ(pcidouble::open_mappings(), 0);
  EXPECT_EQ(calls().cleanup, 1);
  HW_Close();
  // A second close does nothing, and the count stays at 1.
  EXPECT_EQ(calls().cleanup, 1);

  ASSERT_EQ(HW_Initialize(), 1u);
  EXPECT_EQ(HW_NumberOfDevices(), 3u);
  // Adapter 0 was open before the close. The new table must not inherit its flag.
  EXPECT_EQ(HW_DeviceList()[0][14], 0);
  ASSERT_EQ(HW_OpenAdapter(2), 1u);
  EXPECT_EQ(HW_GetDefaultAdapter(), 2u);
}

TEST_F(AdapterTable, GettersLeaveTheErrorState) {
  open_adapters(2);
  setError(33, "Device %d is already opened on HW_OpenAdapter()", 0);
  HW_NumberOfDevices();
  HW_DeviceList();
  HW_GetDefaultAdapter();
  HW_Fail();
  HW_Error();
  HW_CallException();
  // A check that succeeds also leaves the earlier error in place, unlike a successful
  // HW_DeviceNumber(), which clears it.
  EXPECT_EQ(checkAdapterNumber(0, 1, "x"), 1u);
  EXPECT_EQ(HW_Fail(), 33u);
  EXPECT_EQ(error(), "Device 0 is already opened on HW_OpenAdapter()");
}

TEST_F(AdapterTable, ErrorTextIsBounded) {
  // With nothing initialised the check fails and puts this long name into the message. The text
  // must then be cut to fill the buffer exactly, with the last byte kept for the terminator.
  std::string caller(500, 'c');
  use({});
  EXPECT_EQ(checkAdapterNumber(0, 0, caller.c_str()), 0u);
  EXPECT_EQ(std::strlen(HW_Error()), HW_ERROR_MESSAGE_SIZE - 1u);
}

}  // namespace
