/*
 * Puts a PHY's registers into the state a given connection would show. setConnectionState() sets
 * the reset and processor bits, then looks up a connection code and a rate code and writes them
 * through the field setters, which leave neighbouring bits alone.
 */
#include "simphy/connection.h"

#include <array>

namespace simphy {
namespace {

void setField(Phy& phy, std::uint32_t mmd, std::uint32_t reg, std::uint16_t mask,
              std::uint16_t value) {
  phy.poke(mmd, reg, static_cast<std::uint16_t>((phy.peek(mmd, reg) & ~mask) | (value & mask)));
}

struct Shown {
  std::uint16_t code;
  std::uint16_t rate;  // 0: left as it is
};

// By state, from ZQ_Code0 (2) on.
constexpr std::array<Shown, 24> kShownByState{{
    {0, 0}, {1, 0},                                  // Code0, Code1
    {2, 3}, {2, 5}, {2, 4}, {2, 2}, {2, 1},          // Code2 at 10G .. 100M
    {3, 3}, {3, 5}, {3, 4}, {3, 2}, {3, 1},          // Code3 at 10G .. 100M
    {4, 3}, {4, 5}, {4, 4}, {4, 2},                  // Connected 10G .. 1G
    {9, 2}, {4, 1}, {9, 1},                          // Code9At1G, Connected100M, Code9At100M
    {5, 0}, {6, 0}, {7, 0}, {8, 0},                  // Code5 .. Code8
    {10, 0},                                         // Invalid
}};

}  // namespace

void setConnectionCode(Phy& phy, std::uint16_t code) {
  // Code 4 becomes 0x0800 in bits 13:9.
  setField(phy, 0x07, 0xC810, 0x3E00, static_cast<std::uint16_t>(code << 9));
}

void setRateCode(Phy& phy, std::uint16_t rate) {
  setField(phy, 0x07, 0xC800, 0x000E, static_cast<std::uint16_t>(rate << 1));
}

void setFullDuplex(Phy& phy, bool on) { setField(phy, 0x07, 0xC800, 0x0001, on ? 1 : 0); }

void setConnectionState(Phy& phy, ZQ_ConnectionState state) {
  setField(phy, 0x1E, 0x0000, 0xC000, state == ZQ_Reset ? 0x8000 : 0);
  // Holding sets bits 0 and 6, while leaving that state clears bit 0 and keeps bit 6.
  if (state == ZQ_ProcessorHeld)
    setField(phy, 0x1E, 0xC001, 0x0041, 0x0041);
  else
    setField(phy, 0x1E, 0xC001, 0x0001, 0);
  // States outside the table, which starts at ZQ_Code0, return here with the old code and rate
  // still in place.
  if (state < ZQ_Code0 || state > ZQ_Invalid) return;
  const Shown& s = kShownByState[static_cast<std::size_t>(state - ZQ_Code0)];
  setConnectionCode(phy, s.code);
  if (s.rate) setRateCode(phy, s.rate);
}

}  // namespace simphy
