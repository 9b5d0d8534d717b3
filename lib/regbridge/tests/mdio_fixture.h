// Adapter 0 open over the pci_* double, with PHY 2 on its MDIO bus.  Every
// test ends with the MDIO path's invariants checked on the BAR 0 trace: no
// store to MAC 0x0000, no store that changes bits outside one field of the
// engine's registers, the semaphore given back whenever it was taken (and
// never written when it was not), the master handed back to the
// controller's firmware, and no rule of the models broken.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace regtest {

constexpr uint32_t kPhy = 2;
// Type-17 word for a 10 ms wait limit.
constexpr uint32_t kLimit10ms = 0x000A0001;

class Mdio : public Plugin {
 protected:
  void SetUp() override {
    open_adapters(1);
    pcidouble::phys(0).add(kPhy);
    pcidouble::accesses().clear();
  }
  void TearDown() override {
    check_invariants();
    Plugin::TearDown();
  }
  static simphy::Bus& bus() { return pcidouble::phys(0); }
  static simphy::Phy& phy() { return bus().phy(kPhy); }
  static macsim::MdioEngine& engine() { return pcidouble::mdio(0); }
  static std::vector<pcidouble::Access>& trace() { return pcidouble::accesses(); }
  // Model rules a test breaks on purpose.
  void expect_violations(std::vector<std::string> v) { expected_violations_ = std::move(v); }

  static void check_field_changes(const std::vector<pcidouble::Access>& t);

 private:
  void check_invariants();
  std::vector<std::string> expected_violations_;
};

// Runs `body` with standard output captured; returns what it printed.
template <typename F>
std::string stdout_of(F body) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

template <typename F>
std::string stderr_of(F body) {
  std::fflush(stderr);
  ::testing::internal::CaptureStderr();
  body();
  std::fflush(stderr);
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace regtest
