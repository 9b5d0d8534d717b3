// Autonegotiation as the PHY's firmware runs it.  A write of 7.0000 with bit
// 9 (restart autonegotiation) set drops the connection: the connection code
// (7.C810 bits 13:9) goes to a code below 4.  It comes back -- code 4 at a
// scripted rate code (7.C800 bits 3:1), 1E.C884 bits 7:0 set to a scripted
// link metric, and 7.0021 bit 14 (MASTER-SLAVE resolution) set to 7.0020 bit
// 14 when 7.0020 bit 15 (manual MASTER-SLAVE configuration) is set -- once
// the host has waited a scripted amount for this PHY (the durations of
// ZQ_API_Wait, added up), or never.  Bits 15 and 9 of 7.0000 clear
// themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "simphy/phy.h"

namespace simphy {

struct Renegotiation {
  std::optional<std::uint32_t> upAfter = 100;  // wait units; none: never
  std::uint16_t rate = 3;                      // rate code when up (3: 10G)
  std::uint8_t metric = 90;                    // 1E.C884 bits 7:0 when up

  static Renegotiation never() { return {std::nullopt, 3, 0}; }
};

class Link {
 public:
  static constexpr std::uint16_t kDownCode = 2;

  // Attaches to 7.0000 and the PHY's waits; detaches when it goes (make a
  // replacement after the old one is gone).
  explicit Link(Phy& phy);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // How the next renegotiations go, one entry each, then `afterwards`.
  void script(std::vector<Renegotiation> each, Renegotiation afterwards = {});
  // Shows the connection up now, with `r`'s rate and metric.
  void up(const Renegotiation& r);

  std::size_t renegotiations() const { return renegotiations_; }
  bool isUp() const { return !down_; }
  // Called at each restart with its index (0 the first), after the drop.
  void onRenegotiation(std::function<void(std::size_t index)> fn) {
    on_renegotiation_.push_back(std::move(fn));
  }

 private:
  void control(std::uint16_t value);
  void waited(std::uint32_t duration);

  Phy& phy_;
  Phy::ListenerId waits_;
  std::vector<Renegotiation> plan_;
  Renegotiation afterwards_;
  std::size_t renegotiations_ = 0;
  bool down_ = false;
  Renegotiation current_;
  std::uint64_t waited_ = 0;
  std::vector<std::function<void(std::size_t)>> on_renegotiation_;
};

}  // namespace simphy
