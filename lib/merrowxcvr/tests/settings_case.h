// Rows of the register-effects helper for the record getters and setters:
// the ports, the records read through the exported getters, and the register
// names the configuration, static configuration and autonegotiation tests
// share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "merrowxcvr.h"
#include "simphy/effects_case.h"
#include "simphy/testing.h"

namespace merrowtest {

using simphy::Access;
using simphy::EffectsCase;
using simphy::Op;
using simphy::OtherWrites;
using simphy::Preset;
using simphy::Reg;
using simphy::runCase;

inline constexpr std::uint32_t kFamilies[] = {ZQ_TARVO, ZQ_KESH, ZQ_ULMA, ZQ_PIRN, ZQ_DOVA};
inline constexpr std::uint32_t kBeyondFamilies = 5;

inline Access W(Reg r, std::uint32_t v) { return {Op::Write, r, v}; }

// A record a getter fills, starting from a sentinel in every byte so that a
// field it leaves alone shows.
template <typename Record, typename Getter>
Record got(Getter getter, const ZQ_PortHandle* h, unsigned char sentinel = 0xA5) {
  Record r;
  std::memset(&r, sentinel, sizeof r);
  EXPECT_EQ(getter(h, &r), 0);
  return r;
}

// Registers whose value the preset sets, in order of MMD and register.
inline std::vector<Reg> regsOf(std::vector<Preset> preset) {
  std::vector<Reg> out;
  for (const Preset& p : preset) out.push_back(p.r);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace merrowtest
