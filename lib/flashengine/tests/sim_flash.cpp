/*
 * Passes register accesses from the bus to the interface model, which drives a simulated part
 * whose bytes live in a store. The three share one context, where commands, broken rules and time
 * are recorded, and the query methods read their answers from it. The free functions make test
 * data and wrap the library calls, with the interface opened or taken first and given back
 * afterwards.
 */
#include "sim_flash.h"

#include <gtest/gtest.h>

#include <random>

namespace flashtest {

namespace {

// An unknown name throws before any member is built, so the test stops there instead of running
// without a part.
const flashsim::PartSpec &modelled(const std::string &part) {
  const flashsim::PartSpec *part_spec = flashsim::find_part(part);
  if (!part_spec) throw std::runtime_error("no simulated part " + part);
  return *part_spec;
}

}  // namespace

SimFlash::SimFlash(const std::string &part, const SimOptions &options)
    : SimFlash(modelled(part), options) {}

// The order matters: the store is opened from spec_, the part needs the store, and the interface
// model needs the part. spec_ is a copy, so the caller's description may be a temporary.
SimFlash::SimFlash(const flashsim::PartSpec &part, const SimOptions &options) : spec_(part) {
  context.faults = options.faults;
  std::string error;
  flashsim::StoreOptions so;
  so.df_binary_pages = options.dataflashBinaryPages;
  store_ = flashsim::Store::open(spec_, so, &error);
  if (!store_) throw std::runtime_error(error);
  part_ = flashsim::make_part(spec_, *store_, context);
  mac_ = std::make_unique<flashsim::MacFlash>(context, *part_, options.mac);
  // The clock is shared by the whole program, so two of these objects should not be alive
  // together: the later one takes it over, and the first destroyed detaches it for both.
  virtualClock().sim = &context.clock;
  virtualClock().step = options.clockStep;
}

SimFlash::~SimFlash() {
  if (!violationsExpected_) {
    EXPECT_EQ(violations(), "") << "rules of the simulated part broken";
  }
  // The context goes away with this object, so the clock must let go of it. The step returns to
  // the default of SimOptions.
  virtualClock().sim = nullptr;
  virtualClock().step = 10'000;
}

uint32_t SimFlash::read32(uint32_t port, uint32_t reg) {
  // A wrong port fails the test, but the access still reaches the model.
  EXPECT_EQ(port, kPort);
  return mac_->read32(reg);
}

void SimFlash::write32(uint32_t port, uint32_t reg, uint32_t value) {
  EXPECT_EQ(port, kPort);
  mac_->write32(reg, value);
}

std::vector<uint8_t> SimFlash::opcodes() const {
  std::vector<uint8_t> out;
  for (const auto &c : context.commands()) out.push_back(c.opcode());
  return out;
}

std::vector<std::vector<uint8_t>> SimFlash::commandsWith(uint8_t opcode) const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &c : context.commands())
    if (c.opcode() == opcode) out.push_back(c.head);
  return out;
}

// 82h, which erases as it programs, does not count here.
bool SimFlash::erasedAnything() const {
  for (uint8_t op : opcodes())
    for (uint8_t erase : {0x20, 0x52, 0xD8, 0xC7, 0x60, 0xC4, 0x62, 0x7C, 0x50, 0x81})
      if (op == erase) return true;
  return false;
}

std::string SimFlash::violations() const {
  std::string out;
  for (const auto &v : context.violations()) out += v.text + "\n";
  return out;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Each page of 256 bytes starts one higher than the last: a[0] is 1 and a[256] is 2, so data moved
// by a page is noticed. Bit 7 stays clear.
void fillPattern(SimFlash &sim) {
  const auto a = sim.array();
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1) & 0x7F;
}

// Dropping the commands sent by the open lets tests count just their own. A failed open is only
// kept in result, which the test has to check.
OpenFlash::OpenFlash(SimFlash &sim) : sim(sim) {
  CaptureOutput quiet;
  result = flashOpen(&context, 5, SimFlash::kPort);
  sim.context.clear_commands();
}

OpenFlash::~OpenFlash() { flashClose(&context); }

ModifyResult modify(SimFlash &sim, uint32_t type, uint32_t start,
                    const std::vector<uint8_t> &data, int mode) {
  uint16_t saved[4];
  ZQ_TakeControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3], 1, 16);
  // Zeroed first, so written is 0 if the call returns without setting it.
  ModifyResult m{};
  CaptureOutput out;
  m.result = ZQ_API_ModifyKnownFLASH(&sim.target, type, mode, start,
                                     static_cast<uint32_t>(data.size()), data.data(), &m.written);
  m.out = out.text();
  ZQ_ReturnControlOfFLASH(&sim.target, &saved[0], &saved[1], &saved[2], &saved[3]);
  return m;
}

std::vector<uint8_t> withTrailer(std::vector<uint8_t> body) {
  // The CRC covers the body alone, so it is computed before the two bytes are added; 0x1234 is
  // appended as 12 34.
  const uint16_t crc = crc16Bytes(body.data(), 0, static_cast<uint32_t>(body.size()));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  return body;
}

}  // namespace flashtest
