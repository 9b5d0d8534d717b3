// The firmware's cable diagnostics behind 1E.C470:
//   bit 4       running: the host sets it to start, the firmware clears it
//   bits 14:13  test of the next start: 0 TDR, 1 RFI PSD, 2 noise PSD in
//               mode 0, 3 noise PSD in mode 1
//   bit 15      TDR and PSD: the host sets it to ask for a result part, the
//               firmware clears it when the part is ready; the basic test
//               starts with it clear
// A start makes the firmware busy (1E.C831 bit 15, through the BusyScript)
// for the poll that follows.  The test runs for a number of 1E.C470 reads;
// then the basic test fills 1E.C800 and 1E.C801/C803/C805/C807, and TDR and
// PSD lay their first result part into processor memory and publish its
// address in 1E.C802 (bits 31:16) and 1E.C804 (bits 15:0).  A TDR or noise
// measurement has four parts; each next one is laid out a number of 1E.C470
// reads after the host sets bit 15 again.
//
// Result block: byte 0 the part number (0-3, RFI 5), byte 1 the noise mode,
// bytes 2-3 L (little-endian), then the arrays of L 16-bit little-endian
// values (four for TDR, one otherwise).  Each block may carry a scripted
// anomaly in its header.
//
// A write that keeps bit 4 set and changes the test selection while a test
// runs (a second start) is a rule break.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "simphy/busy.h"
#include "simphy/phy.h"

namespace simphy {

// Header fields that override what the firmware would write.
struct CableBlockAnomaly {
  std::optional<std::uint8_t> part = std::nullopt;
  std::optional<std::uint8_t> mode = std::nullopt;
  std::optional<std::uint16_t> length = std::nullopt;  // the arrays are laid out this long
};

class CableDiagFirmware {
 public:
  static constexpr std::uint32_t kMmd = 0x1E;
  static constexpr std::uint32_t kControl = 0xC470, kPairCodes = 0xC800, kAddressHigh = 0xC802,
                                 kAddressLow = 0xC804;
  static constexpr std::uint32_t kPairValues[4] = {0xC801, 0xC803, 0xC805, 0xC807};
  // Part p lies at kBlockBase + p x kBlockStride.
  static constexpr std::uint32_t kBlockBase = 0x3FFE8000, kBlockStride = 0x4000;
  static constexpr std::uint8_t kRfiPart = 5;

  enum class Test : std::uint8_t { None, Basic, Tdr, Rfi, Noise0, Noise1 };

  CableDiagFirmware(Phy& phy, BusyScript& busy);
  CableDiagFirmware(const CableDiagFirmware&) = delete;
  CableDiagFirmware& operator=(const CableDiagFirmware&) = delete;

  // Results.  A part's arrays may be of any length; L is their length unless
  // an anomaly says otherwise (shorter arrays are laid out padded with 0).
  void setBasic(std::uint16_t pairCodes, std::array<std::uint16_t, 4> values);
  void setTdrPart(unsigned part, std::array<std::vector<std::uint16_t>, 4> arrays,
                  CableBlockAnomaly anomaly = {});
  void setNoisePart(unsigned part, std::vector<std::uint16_t> values,
                    CableBlockAnomaly anomaly = {});
  void setRfi(std::vector<std::uint16_t> values, CableBlockAnomaly anomaly = {});

  // Timing: 1E.C470 reads that show a test running (2 by default) and a
  // requested part not yet ready (2), and the busy flag after a start
  // (4 reads).
  void setRunReads(std::uint32_t n) { run_reads_ = n; }
  void setPartReads(std::uint32_t n) { part_reads_ = n; }
  void setStartBusy(Busy b) { start_busy_ = b; }

  Test running() const { return running_; }
  std::size_t starts() const { return starts_; }
  // Result parts laid out since the last start.
  std::size_t partsLaid() const { return parts_laid_; }

 private:
  struct Part {
    std::vector<std::vector<std::uint16_t>> arrays;
    CableBlockAnomaly anomaly;
  };
  void write(std::uint16_t value);
  std::uint16_t read(std::uint16_t stored);
  void finishRun();
  void layPart(const Part& p, std::uint8_t number, std::uint8_t mode);
  const Part& partOf(Test t, unsigned number) const;

  Phy& phy_;
  BusyScript& busy_;
  std::uint16_t pair_codes_ = 0;
  std::array<std::uint16_t, 4> pair_values_{};
  std::array<Part, 4> tdr_{}, noise_{};
  Part rfi_{};
  std::uint32_t run_reads_ = 2, part_reads_ = 2;
  Busy start_busy_ = Busy::reads(4);

  Test running_ = Test::None;
  Test delivering_ = Test::None;  // TDR or noise with parts left
  std::uint32_t reads_left_ = 0;
  bool part_requested_ = false;
  std::uint8_t next_part_ = 0;
  std::size_t starts_ = 0;
  std::size_t parts_laid_ = 0;
};

}  // namespace simphy
