// The simulated plug-in's configuration, read from the environment at load.
// Only the simulator reads these variables; the programs under test know
// nothing of them.
//
//   FLASHSIM_PART          part name (default W25Q32JV; see spiflash/part_table.cpp)
//   FLASHSIM_STORE         contents file of adapter 0, mapped MAP_SHARED and
//                          created erased when missing; adapter i > 0 uses
//                          "<file>.<i>"; its non-volatile state is "<file>.nv".
//                          Unset: contents in memory, lost at exit.
//   FLASHSIM_ADAPTERS      adapter names separated by ',' (default
//                          "0000-01:00.0"; at most 8; empty = no adapter)
//   FLASHSIM_FAULT         faults separated by ',': stuck-busy,
//                          busy-until-reset, wip-stuck, flip@OFFSET,
//                          crcpreserve@OFFSET, unprogrammed@OFFSET[:MASK],
//                          unerased@OFFSET
//   FLASHSIM_AT45_MODE     264 (or 528) or 256 (or 512): the DataFlash page
//                          mode of a new store (default: standard pages, as shipped)
//   FLASHSIM_POWER_CYCLE   1: power-cycle the part at load (a DataFlash D
//                          part's page-size switch takes effect)
//   FLASHSIM_TRACE         trace file: plug-in calls, register accesses, SPI
//                          commands, rule violations
//   FLASHSIM_STATS         file written at HW_Close with the transaction counters
//   FLASHSIM_KIND          5 or 6: the MAC flash interface variant (default 5)
//   FLASHSIM_REQUIRE_HALT  1: transfers need the PHY processor halted (a burn)
//   FLASHSIM_BUSY_READS    reads of 0x0100 showing busy after each transfer (default 0)
//   FLASHSIM_TIME_SCALE    part busy times = datasheet typical x this (default
//                          1; 0 makes every operation finish at once)
//   FLASHSIM_PORT          the only register port accepted (default: 121 for
//                          regbridge_pin.so and regbridge_usb.so, any otherwise)
//   FLASHSIM_CLOCK_STEP_NS virtual time added by each time()/clock_gettime()
//                          call when the plug-in is LD_PRELOADed (default 100000)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "macflash/mac_flash.h"
#include "spiflash/part_spec.h"
#include "spiflash/sim_context.h"

namespace flashsim {

struct SimConfig {
  const PartSpec* part = nullptr;
  std::string store;
  std::vector<std::string> adapters;
  Faults faults;
  std::optional<bool> at45_binary;
  bool power_cycle = false;
  std::string trace;
  std::string stats;
  MacFlashConfig mac;
  double time_scale = 1;
  std::optional<uint32_t> port;
  uint64_t clock_step_ns = 100000;
};

// Reads the FLASHSIM_* variables; `file` is the plug-in's own file name.
// Returns nothing with *error set when a value is not understood.
std::optional<SimConfig> read_config(const std::string& file, std::string* error);

}  // namespace flashsim
