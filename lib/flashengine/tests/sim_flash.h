// A simulated part behind the MAC flash interface model, reached through
// apiRead32/apiWrite32 on one port, with the engine's clock on the model's
// virtual time.  A test fails when the model recorded a broken rule, unless
// it said it expects one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "macflash/mac_flash.h"
#include "spiflash/store.h"
#include "test_bus.h"
#include "zq_flash.h"

namespace flashtest {

struct SimOptions {
  flashsim::Faults faults{};
  flashsim::MacFlashConfig mac{};
  std::optional<bool> dataflashBinaryPages{};
  uint64_t clockStep = 10'000;  // ticks the engine's clock moves per reading
};

class SimFlash : public Bus {
 public:
  static constexpr uint32_t kPort = 30;

  explicit SimFlash(const std::string &part, const SimOptions &options = {});
  // A part of the test's own description, such as a modelled part changed.
  explicit SimFlash(const flashsim::PartSpec &part, const SimOptions &options = {});
  ~SimFlash() override;

  uint32_t read32(uint32_t port, uint32_t reg) override;
  void write32(uint32_t port, uint32_t reg, uint32_t value) override;

  ZQ_PortHandle target{5, kPort};
  flashsim::SimContext context;
  std::span<uint8_t> array() { return store_->array(); }
  // Opcodes of the SPI commands the part saw, in order.
  std::vector<uint8_t> opcodes() const;
  // Commands with this opcode, each as the bytes sent (at most the head).
  std::vector<std::vector<uint8_t>> commandsWith(uint8_t opcode) const;
  bool erasedAnything() const;
  std::string violations() const;
  // The test breaks a rule on purpose: the violations are its to check.
  void expectViolations() { violationsExpected_ = true; }

 private:
  flashsim::PartSpec spec_;
  std::unique_ptr<flashsim::Store> store_;
  std::unique_ptr<flashsim::SpiPart> part_;
  std::unique_ptr<flashsim::MacFlash> mac_;
  UseBus use_{*this};
  bool violationsExpected_ = false;
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);
// An image with its big-endian CRC-16 trailer appended.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> body);
// Fills the part with a pattern that differs from erased bytes.
void fillPattern(SimFlash &sim);

// A flash context opened on the part (output dropped) and closed with the object.
struct OpenFlash {
  explicit OpenFlash(SimFlash &sim);
  ~OpenFlash();
  OpenFlash(const OpenFlash &) = delete;
  OpenFlash &operator=(const OpenFlash &) = delete;
  SimFlash &sim;
  FlashContext context{};
  int result = -1;
};

struct ModifyResult {
  int result;
  uint32_t written;
  std::string out;
};
// ZQ_API_ModifyKnownFLASH with control of the interface taken around it.
ModifyResult modify(SimFlash &sim, uint32_t type, uint32_t start,
                    const std::vector<uint8_t> &data, int mode = 0);

}  // namespace flashtest
