// A simulated PHY with an SPI part behind its NVR flash interface, reached by
// the library through the test program's hooks, and the checks every flash
// test makes: no rule of the model broken, nothing printed on standard
// output, no tracked buffer left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "merrowxcvr.h"
#include "quillet.h"
#include "simphy/nvr_flash.h"
#include "simphy/testing.h"
#include "spiflash/part_spec.h"

namespace flashlib {

// Everything written to standard output while it lives.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  // Stops capturing and returns what was written.
  std::string finish();

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

class FlashTest : public simphy::BusTest {
 protected:
  static constexpr std::uint32_t kPhy = 0;

  void SetUp() override;
  void TearDown() override;

  // faults in FLASHSIM_FAULT syntax; binaryPages: a DataFlash part's page
  // mode (default as shipped, 264/528 bytes).
  void attach(const char* partName, const std::string& faults = "",
              std::optional<bool> binaryPages = {});
  std::span<std::uint8_t> array() { return store->array(); }
  // Opcodes of the SPI commands the part saw.
  std::vector<std::uint8_t> opcodes() const;
  bool sent(std::uint8_t opcode) const;
  bool sawSequence(std::vector<std::uint8_t> head) const;
  bool erasedAnything() const;
  std::size_t writes(std::uint32_t reg) { return bus.recorder().count(simphy::Op::Write, 0x1E, reg); }
  std::size_t reads(std::uint32_t reg) { return bus.recorder().count(simphy::Op::Read, 0x1E, reg); }

  ZQ_PortHandle handle{ZQ_PIRN, kPhy};
  // The interface attach() builds: its default timing, transfers only with
  // the processor halted.
  simphy::NvrFlashConfig nvrConfig{.requireHalt = true};
  simphy::Phy& phy = bus.add(kPhy);
  flashsim::SimContext ctx;
  std::unique_ptr<flashsim::Store> store;
  std::unique_ptr<flashsim::SpiPart> part;
  std::unique_ptr<simphy::NvrFlash> nvr;

 private:
  std::unique_ptr<StdoutCapture> stdout_;
};

// Random bytes of a fixed seed.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed);
// The body with its CRC-16 appended big-endian (the model's own CRC).
std::vector<std::uint8_t> withTrailer(std::vector<std::uint8_t> body);

// Holds control of the flash interface for the life of the object.
class Control {
 public:
  Control(const ZQ_PortHandle& h, int halt = 1) : h_(h) {
    ZQ_TakeControlOfFLASH(&h_, &s_[0], &s_[1], &s_[2], &s_[3], halt, 16);
  }
  ~Control() { ZQ_ReturnControlOfFLASH(&h_, &s_[0], &s_[1], &s_[2], &s_[3]); }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

 private:
  ZQ_PortHandle h_;
  std::uint16_t s_[4] = {};
};

}  // namespace flashlib
