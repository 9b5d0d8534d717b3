// The plug-in's objects over the pci_* double: each test starts with the
// plug-in closed, logging off and a fresh scenario.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pci_double.h"
#include "regbridge.h"
#include "vendor_ids.h"

namespace regtest {


class Plugin : public ::testing::Test {
 protected:
  void TearDown() override {
    HW_Close();
    HW_DisableLogging(0);
    setError(0, nullptr);
  }
  // Installs the scenario (the plug-in is closed).
  static void use(const pcidouble::Scenario& s) {
    HW_Close();
    pcidouble::reset(s);
  }
  // `n` functions of the vendor, initialised, adapter 0 open.
  static void open_adapters(size_t n, size_t open = 1) {
    pcidouble::Scenario s;
    s.functions = pcidouble::functions_of(std::vector<uint16_t>(n, kVendor));
    use(s);
    ASSERT_EQ(HW_Initialize(), 1u) << HW_Error();
    for (size_t i = 0; i < open; ++i) ASSERT_EQ(HW_OpenAdapter(static_cast<uint32_t>(i)), 1u);
  }
  static std::string error() { return HW_Error(); }
};

}  // namespace regtest
