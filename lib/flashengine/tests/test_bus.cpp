/*
 * Routes the register calls to whichever bus a test has installed, and replaces real time with a
 * clock that advances on readings and waits. A UseBus object swaps the current bus pointer and
 * puts the old one back when it dies, so nested installs must end in reverse order. The time
 * functions share the one virtualClock(), counting 100 ns ticks, and defer to a simulator's clock
 * when one is attached.
 */
#include "test_bus.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "flashengine/clock.h"
#include "plugin_access.h"
#include "spiflash/sim_context.h"

namespace flashtest {
namespace {

Bus *current = nullptr;

}  // namespace

UseBus::UseBus(Bus &bus) : previous_(current) { current = &bus; }
UseBus::~UseBus() { current = previous_; }

std::string describe(const Access &a) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %u:%#x=%#x", a.write ? "W" : "R", a.port, a.reg, a.value);
  return text;
}

uint32_t RecordingBus::read32(uint32_t port, uint32_t reg) {
  // A forced value wins even over a later write; a register neither forced nor written is created
  // in regs as 0.
  auto f = forced_.find(reg);
  const uint32_t v = f != forced_.end() ? f->second : regs[reg];
  log.push_back({false, port, reg, v});
  return v;
}

void RecordingBus::write32(uint32_t port, uint32_t reg, uint32_t value) {
  regs[reg] = value;
  log.push_back({true, port, reg, value});
}

VirtualClock &virtualClock() {
  static VirtualClock c;
  return c;
}

CaptureOutput::CaptureOutput() {
  // Text already buffered must go out first, or it would land in the capture.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
}

std::string CaptureOutput::text() {
  if (!done_) {
    std::fflush(stdout);
    text_ = testing::internal::GetCapturedStdout();
    done_ = true;
  }
  return text_;
}

// Ends the capture even if the test never read it, so a later one can start.
CaptureOutput::~CaptureOutput() { text(); }

}  // namespace flashtest

using flashtest::virtualClock;

extern "C" uint32_t apiRead32(uint32_t port, uint32_t reg) noexcept {
  return flashtest::current ? flashtest::current->read32(port, reg) : 0xFFFFFFFF;
}

extern "C" void apiWrite32(uint32_t port, uint32_t reg, uint32_t value) noexcept {
  if (flashtest::current) flashtest::current->write32(port, reg, value);
}

// The clock seam on virtual time.
uint64_t flashTicks(void) noexcept {
  auto &c = virtualClock();
  if (c.sim) {
    // Ticks become nanoseconds here: the default step of 10,000 advances the simulator by
    // 1,000,000 ns, or 1 ms.
    c.sim->advance(c.step * 100);
    return c.sim->now_ns() / 100;
  }
  c.ticks += c.step;
  return c.ticks;
}

// Whole seconds of the same virtual time, without moving it: a part's busy
// time passes with the bus accesses that poll it, as on the real part.
uint64_t flashSeconds(void) noexcept {
  const auto &c = virtualClock();
  return c.sim ? c.sim->now_ns() / 1'000'000'000 : c.ticks / flash::kTicksPerSecond;
}

void busyWaitTicks(uint64_t ticks) noexcept {
  auto &c = virtualClock();
  if (c.sim)
    c.sim->advance(ticks * 100);
  else
    c.ticks += ticks;
}

void sleepMilliseconds(int milliseconds) noexcept {
  if (milliseconds > 0) busyWaitTicks(uint64_t(milliseconds) * 10'000);
}
