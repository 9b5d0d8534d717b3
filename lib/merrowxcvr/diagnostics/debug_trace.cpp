// The debug trace dump.  The host asks the firmware to hold its trace still
// (request 4 in the trace request word), copies the trace out of processor
// memory, writes it as text and lets the firmware go on (request 5).  The
// firmware acknowledges a request by writing its number into the word's high
// byte.
#include <array>
#include <cstdint>

#include "frame/waits.h"
#include "hex_text.h"
#include "merrowxcvr.h"

namespace merrow {
namespace {

// The trace control area in processor memory (little-endian).
inline constexpr std::uint32_t kTraceRequest = 0x3FFE0506;  // 16 bits
inline constexpr std::uint32_t kTraceAddress = 0x3FFE050A;  // 32 bits
inline constexpr std::uint32_t kTraceLength = 0x3FFE050E;   // 16 bits
inline constexpr std::uint32_t kTraceStatus1 = 0x3FFE0510;  // 16 bits
inline constexpr std::uint32_t kTraceStatus2 = 0x3FFE0512;  // 16 bits

inline constexpr std::uint8_t kFreeze = 4;
inline constexpr std::uint8_t kRelease = 5;
inline constexpr unsigned kAckPolls = 2000;

// At most this much of the trace is copied and shown, whatever length the
// firmware gives.
inline constexpr std::uint32_t kTraceCopySize = 8192;

inline constexpr std::string_view kLengthLine = "\n\n0xA0047, 0x";
inline constexpr std::string_view kStatus1Line = "\n0xA0048, 0x";
inline constexpr std::string_view kStatus2Line = "\n0xA0049, 0x";
inline constexpr std::string_view kHeaderEnd = "\n\n\n";
inline constexpr unsigned kHeaderLength =
    kLengthLine.size() + kStatus1Line.size() + kStatus2Line.size() + 3 * 4 + kHeaderEnd.size();
inline constexpr unsigned kWordLineLength = 9;
static_assert(kHeaderLength == 52);
static_assert(kHeaderLength + kWordLineLength * (kTraceCopySize / 4) + 1 ==
              ZQ_DEBUG_TRACE_TEXT_SIZE);

std::uint16_t read16(const ZQ_PortHandle& h, std::uint32_t address) noexcept {
  std::array<std::uint8_t, 2> b{};
  ZQ_API_MemoryRead(&h, b.data(), b.size(), address);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// Writes the request and waits for the firmware to acknowledge it.
bool request(const ZQ_PortHandle& h, std::uint8_t number) noexcept {
  const std::array<std::uint8_t, 2> word{number, 0};
  ZQ_API_MemoryWrite(&h, word.data(), word.size(), kTraceRequest);
  for (unsigned poll = 0; poll < kAckPolls; ++poll) {
    wait(h, Wait::Tick);
    if (read16(h, kTraceRequest) >> 8 == number) return true;
  }
  return false;
}

}  // namespace
}  // namespace merrow

using namespace merrow;

extern "C" ZQ_ReturnCode ZQ_API_PrintDebugTrace(const ZQ_PortHandle* port, char* text) noexcept {
  const ZQ_PortHandle& h = *port;
  if (!request(h, kFreeze)) return ZQ_TRACE_FREEZE_TIMEOUT;

  const std::uint32_t address =
      read16(h, kTraceAddress) | std::uint32_t{read16(h, kTraceAddress + 2)} << 16;
  const std::uint16_t length = read16(h, kTraceLength);
  const std::uint16_t status1 = read16(h, kTraceStatus1);
  const std::uint16_t status2 = read16(h, kTraceStatus2);

  const std::uint32_t copied = length < kTraceCopySize ? length : kTraceCopySize;
  std::array<std::uint8_t, kTraceCopySize> trace{};
  ZQ_API_MemoryRead(&h, trace.data(), copied, address);

  char* out = putText(text, kLengthLine);
  out = putHex(out, length, 4);
  out = putText(out, kStatus1Line);
  out = putHex(out, status1, 4);
  out = putText(out, kStatus2Line);
  out = putHex(out, status2, 4);
  out = putText(out, kHeaderEnd);
  for (std::uint32_t i = 0; i + 4 <= copied; i += 4) {
    const std::uint32_t word =
        trace[i] | trace[i + 1] << 8 | trace[i + 2] << 16 | std::uint32_t{trace[i + 3]} << 24;
    out = putHex(out, word, 8);
    *out++ = '\n';
  }
  *out = '\0';

  return request(h, kRelease) ? ZQ_SUCCESS : ZQ_TRACE_RELEASE_TIMEOUT;
}
