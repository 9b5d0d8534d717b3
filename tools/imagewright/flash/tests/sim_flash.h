// A simulated part behind the MAC flash interface model, reached through
// apiRead32/apiWrite32 on one port, with the engine's clock on the model's
// virtual time.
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

 private:
  std::unique_ptr<flashsim::Store> store_;
  std::unique_ptr<flashsim::SpiPart> part_;
  std::unique_ptr<flashsim::MacFlash> mac_;
  UseBus use_{*this};
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);
// An image with its big-endian CRC-16 trailer appended.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> body);

}  // namespace flashtest
