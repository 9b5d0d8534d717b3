// The alarm table, groups, summary tree, raw read order and setter write
// order, parsed from alarm_table.txt: a transcription typed apart from the
// library's table, so that a mistyped register or bit fails a test instead
// of agreeing with itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phy_case.h"

namespace merrowtest::alarms {

// A register with its TARVO stand-in and the kinds it exists on.
struct KindReg {
  Reg reg{};
  Reg tarvo{};
  std::uint32_t kinds = 0x1F;  // bit k: kind k

  Reg forKind(std::uint32_t kind) const { return kind == ZQ_TARVO ? tarvo : reg; }
  bool on(std::uint32_t kind) const { return kind < 32 && (kinds >> kind & 1u) != 0; }
};

struct AlarmRow {
  unsigned no = 0;
  std::string name;
  KindReg status;
  std::uint16_t statusBit = 0, statusExtra = 0;  // extra: kinds 0 and 1
  bool clearRaises = false;
  std::uint32_t statusKinds = 0;
  KindReg enable;
  std::uint16_t enableBit = 0, enableExtra = 0;
  std::uint32_t enableKinds = 0;
  std::uint16_t ff01 = 0;
  std::uint32_t ff01Kinds = 0;

  static bool has(std::uint32_t kinds, std::uint32_t kind) { return kinds >> kind & 1u; }
  bool reportedOn(std::uint32_t kind) const { return has(statusKinds, kind); }
  bool enabledOn(std::uint32_t kind) const { return has(enableKinds, kind); }
  std::uint16_t statusBits(std::uint32_t kind) const {
    return statusBit | (kind <= ZQ_KESH ? statusExtra : 0);
  }
  std::uint16_t enableBits(std::uint32_t kind) const {
    return enableBit | (kind <= ZQ_KESH ? enableExtra : 0);
  }
  std::uint16_t ff01For(std::uint32_t kind) const { return has(ff01Kinds, kind) ? ff01 : 0; }
};

struct GroupRow {
  std::string name;
  unsigned first = 0, last = 0;
};

struct TreeRow {
  std::uint32_t kinds = 0;
  bool vendor = false;
  unsigned topBit = 0;
  std::vector<Reg> reads;  // summary registers read
  Reg bitReg{};            // mmd 0: none
  unsigned bit = 0;
  KindReg status;
};

struct Transcription {
  std::vector<AlarmRow> alarms;
  std::vector<GroupRow> groups;
  std::vector<TreeRow> tree;
  std::vector<KindReg> raw;
  std::vector<KindReg> setter;

  // Status registers the kind reads, from the alarm rows.
  std::vector<Reg> statusRegisters(std::uint32_t kind) const;
};

// Parsed once; a malformed line fails the test that asks.
const Transcription& transcription();

}  // namespace merrowtest::alarms
