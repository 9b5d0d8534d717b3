// boardctl's CP core block through /dev/cpld: every handler on an RP, an FP
// and a CC board (records, register effects, results), the magic cookie's
// rules, and the handlers reached only through the hooked build.
#include <string>

#include "boardctl_rows.h"
#include "cpld_constants.h"

namespace {

using namespace boardctl_test;

// Byte offsets of the 32-bit registers. The rows use them both to preset a register before the
// call and to name the value expected after it.
constexpr uint32_t kResetReason = 0x04, kCookie = 0x08, kStatus = 0x0C, kControl = 0x10,
                   kLed = 0x14, kDebug = 0x18;

// Words of the slots the table leaves to the legacy switch or to the
// platform, where the tests install the generic handlers.
constexpr uint32_t kGetResetReason = 0x80047A82, kLedStatus = 0x80037A8E, kFrontLed = 0x7A8F,
                   kRpControlStatus = 0x80087AF0;

// Columns run: name, boards, a flag, command word, handler name, register presets, ioctl argument,
// input record, output length, result, expected registers, expected output bytes. Bits 16-29 of a
// command word hold the record size, so a read row's output length must agree with it: 0x80057A85
// goes with 5. For the words declared above, the first row for a word and board set names the
// handler and later ones pass nullptr, so keep their order. Cookie example: 0xDABCDE5A has bit 31
// set (valid 1), bits 28-30 give type 5, the low byte is 0x5A, and bits 0-30 follow as 5A DE BC
// 5A.
const std::vector<Row>& cp_rows() {
  static const std::vector<Row> rows = {
      // Reset reason: first set bit of the table (bit 8 gives 2 here).
      {"reset reason bit 8", kAnyBoard, false, kGetResetReason, "cpld_core_ioctl_get_reset_reason",
       {{kResetReason, 0x300}}, 0, {}, 4, 0, {}, {2, 0, 0, 0}},
      {"reset reason bit 9", kAnyBoard, false, kGetResetReason, nullptr,
       {{kResetReason, 0x200}}, 0, {}, 4, 0, {}, {1, 0, 0, 0}},
      {"reset reason bit 11", kAnyBoard, false, kGetResetReason, nullptr,
       {{kResetReason, 0xF800}}, 0, {}, 4, 0, {}, {12, 0, 0, 0}},
      {"reset reason bit 12 is not listed", kAnyBoard, false, kGetResetReason, nullptr,
       {{kResetReason, 0xFFFFF000}}, 0, {}, 4, 0, {}, {0, 0, 0, 0}},
      {"reset reason bit 0 first", kAnyBoard, false, kGetResetReason, nullptr,
       {{kResetReason, 0xFFFFFFFF}}, 0, {}, 4, 0, {}, {10, 0, 0, 0}},
      // Magic cookie: valid, type, value, zero, then bits 0-30.
      {"cookie get", kAnyBoard, false, 0x80087A83, nullptr, {{kCookie, 0xDABCDE5A}}, 0, {}, 8, 0,
       {}, {1, 5, 0x5A, 0, 0x5A, 0xDE, 0xBC, 0x5A}},
      {"cookie get invalid", kAnyBoard, false, 0x80087A83, nullptr, {{kCookie, 0x6ABCDE01}}, 0, {},
       8, 0, {}, {0, 6, 0x01, 0, 0x01, 0xDE, 0xBC, 0x6A}},
      {"cookie set", kAnyBoard, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0,
       {1, 1, 0x33, 0, 0, 0, 0, 0}, 0, 0,
       {{kCookie, 0x90000000u | (CPLD_COOKIE_SIGNATURE << 8) | 0x33}}, {}},
      // Status: bits 6, 5, 4, 3, then the slot.
      {"status", kAnyBoard, false, 0x80057A85, nullptr, {{kStatus, 0xFFFFFF5D}}, 0, {}, 5, 0, {},
       {1, 0, 1, 1, 5}},
      {"status slot 2", kAnyBoard, false, 0x80057A85, nullptr, {{kStatus, 0x22}}, 0, {}, 5, 0, {},
       {0, 1, 0, 0, 2}},
      // Control flags: bits 3 and 4 are not the RP's.
      {"control status", kRp, false, 0x80087A8B, nullptr, {{kControl, 0xA5}}, 0, {}, 8, 0, {},
       {1, 0, 1, 0xFF, 0xFF, 1, 0, 1}},
      {"control status", kNotRp, false, 0x80087A8B, nullptr, {{kControl, 0xA5}}, 0, {}, 8, 0, {},
       {1, 0, 1, 0, 0, 1, 0, 1}},
      {"control status bits 3 and 4", kRp, false, 0x80087A8B, nullptr, {{kControl, 0x18}}, 0, {},
       8, 0, {}, {0, 0, 0, 0xFF, 0xFF, 0, 0, 0}},
      {"control status bits 3 and 4", kNotRp, false, 0x80087A8B, nullptr, {{kControl, 0x18}}, 0,
       {}, 8, 0, {}, {0, 0, 0, 1, 1, 0, 0, 0}},
      {"control enable", kRp, false, 0x7A8C, nullptr, {{kControl, 0x100}}, 0xFFFF, {}, 0, 0,
       {{kControl, 0x1E7}}, {}},
      {"control enable", kNotRp, false, 0x7A8C, nullptr, {{kControl, 0x100}}, 0xFFFF, {}, 0, 0,
       {{kControl, 0x1FF}}, {}},
      {"control disable", kRp, false, 0x7A8D, nullptr, {{kControl, 0x1FF}}, 0xFF, {}, 0, 0,
       {{kControl, 0x118}}, {}},
      {"control disable", kNotRp, false, 0x7A8D, nullptr, {{kControl, 0x1FF}}, 0xFF, {}, 0, 0,
       {{kControl, 0x100}}, {}},
      {"control disable CP_READY only", kAnyBoard, false, 0x7A8D, nullptr, {{kControl, 0xFF}}, 1,
       {}, 0, 0, {{kControl, 0xFE}}, {}},
      // LEDs: front (bits 0-1), debug (2-5), power (6, lit when clear).
      {"led status", kRp, false, kLedStatus, "cpld_core_ioctl_led_status", {{kLed, 0x6F}}, 0, {},
       3, 0, {}, {3, 0xB, 0xFF}},
      {"led status", kNotRp, false, kLedStatus, "cpld_core_ioctl_led_status", {{kLed, 0x6F}}, 0,
       {}, 3, 0, {}, {3, 0xB, 1}},
      {"front led 2", kAnyBoard, false, kFrontLed, "cpld_core_ioctl_front_led_set",
       {{kLed, 0xFC}}, 2, {}, 0, 0, {{kLed, 0xFE}}, {}},
      {"front led 3", kAnyBoard, false, kFrontLed, nullptr, {{kLed, 0x00}}, 3, {}, 0, 0,
       {{kLed, 0x03}}, {}},
      {"front led 4 turns it off", kAnyBoard, false, kFrontLed, nullptr, {{kLed, 0xFF}}, 4, {}, 0,
       0, {{kLed, 0xFC}}, {}},
      {"debug led", kAnyBoard, false, 0x7A90, nullptr, {{kLed, 0x43}}, 0x1A, {}, 0, 0,
       {{kLed, 0x6B}}, {}},
      {"power led on an RP", kRp, false, 0x7A91, nullptr, {{kLed, 0x7F}}, 1, {}, 0, -kEINVAL, {},
       {}, true},
      {"power led on", kNotRp, false, 0x7A91, nullptr, {{kLed, 0x7F}}, 1, {}, 0, 0,
       {{kLed, 0x3F}}, {}},
      {"power led off", kNotRp, false, 0x7A91, nullptr, {{kLed, 0x3F}}, 0, {}, 0, 0,
       {{kLed, 0x7F}}, {}},
      // Debug status (bits 0-2, 8-10) and outputs.
      {"debug status", kAnyBoard, false, 0x80027A95, nullptr, {{kDebug, 0xF8FA}}, 0, {}, 2, 0, {},
       {2, 0}},
      {"debug status outputs", kAnyBoard, false, 0x80027A95, nullptr, {{kDebug, 0x70A}}, 0, {}, 2,
       0, {}, {2, 7}},
      {"debug out", kAnyBoard, false, 0x7A96, nullptr, {{kDebug, 0xFFFF}}, 0xD, {}, 0, 0,
       {{kDebug, 0xFDFF}}, {}},
      // The control status record under a word no list installs.
      {"rp control status", kRp, false, kRpControlStatus, "cpld_ioctl_rp_get_control_status",
       {{kControl, 0x5A}}, 0, {}, 8, 0, {}, {0, 1, 0, 0xFF, 0xFF, 0, 1, 0}},
      {"rp control status", kNotRp, false, kRpControlStatus, "cpld_ioctl_rp_get_control_status",
       {{kControl, 0x5A}}, 0, {}, 8, 0, {}, {0, 1, 0, 1, 1, 0, 1, 0}},
  };
  // Many presets set bits outside the field under test, so a handler that forgets to mask fails.
  // The debug LED row keeps only the low four bits of 0x1A, shifts 0xA to 0x28 and merges it into
  // 0x43, giving 0x6B. Debug out keeps the low three bits of 0xD, so 5 replaces bits 8-10 of
  // 0xFFFF and gives 0xFDFF. Control enable with 0xFFFF on an RP adds only 0xE7, leaving out bits
  // 3 and 4 and everything above bit 7.
  return rows;
}

// Adds no SetUp of its own, so a test that does not go through run_rows has to call load() before
// open_cpld().
class CpCore : public Board {};

// After load the table holds the CP core and RP slots, nothing else.
TEST_F(CpCore, HandlerTable) { run_rows(*this, cp_rows()); }

// The cookie record as the caller writes it.
Bytes cookie(uint8_t valid, uint8_t type, uint8_t value, uint32_t raw = 0) {
  // Byte 3 is always zero and raw fills bytes 4-7, lowest byte first. The set handler takes raw
  // only when valid is 0; otherwise it builds the word from type and value.
  return {valid, type, value, 0, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8),
          static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 24)};
}

// Nothing is masked here: type must stay within 0-7 and value within one byte, or they spill into
// the valid bit and the signature. For a type the handler shortens, pass the shortened one, as the
// type 12 row does with 4.
uint32_t cookie_word(uint32_t type, uint32_t value) {
  return 0x80000000u | (type << 28) | (CPLD_COOKIE_SIGNATURE << 8) | value;
}

TEST_F(CpCore, CookieRules) {
  // A type keeps only its low three bits in the register: 9 (binary 1001) lands as 1 and 12 (1100)
  // as 4. Refusal looks at the type as given, so 8 fails on every board although its low bits are
  // 0, a type that is accepted. Types 5 and 12 pass on an FP only. The type is checked even when
  // valid is 0 and the raw word would be written. Only bit 0 of the valid flag reaches bit 31,
  // which is why 2 leaves it clear.
  const std::vector<Row> rows = {
      {"a valid cookie is never overwritten", kAnyBoard, false, 0x40087A84, nullptr,
       {{kCookie, 0x80000000}}, 0, cookie(1, 1, 7), 0, -kEBUSY, {}, {}, true},
      {"valid 0 writes the raw word without bit 31", kAnyBoard, false, 0x40087A84, nullptr,
       {{kCookie, 0}}, 0, cookie(0, 3, 7, 0xFFFFFFFF), 0, 0, {{kCookie, 0x7FFFFFFF}}, {}},
      {"valid flag 2 keeps bit 31 clear", kAnyBoard, false, 0x40087A84, nullptr, {{kCookie, 0}},
       0, cookie(2, 1, 9), 0, 0, {{kCookie, cookie_word(1, 9) & 0x7FFFFFFF}}, {}},
      {"type 5 on an RP", kRp, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 5, 1), 0,
       -kEINVAL, {}, {}, true},
      {"type 5 on a CC", kCc, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 5, 1), 0,
       -kEINVAL, {}, {}, true},
      {"type 5 on an FP", kFp, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 5, 1), 0,
       0, {{kCookie, cookie_word(5, 1)}}, {}},
      {"type 9 writes type 1", kAnyBoard, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0,
       cookie(1, 9, 0xAB), 0, 0, {{kCookie, cookie_word(1, 0xAB)}}, {}},
      {"type 8", kAnyBoard, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 8, 1), 0,
       -kEINVAL, {}, {}, true},
      {"type 12 on a CC", kCc, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0,
       cookie(1, 12, 1), 0, -kEINVAL, {}, {}, true},
      {"type 12 on an RP", kRp, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 12, 1),
       0, -kEINVAL, {}, {}, true},
      {"type 12 on an FP is written as 4", kFp, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0,
       cookie(1, 12, 1), 0, 0, {{kCookie, cookie_word(4, 1)}}, {}},
      {"type 6 with valid 0 is still refused on an RP", kRp, false, 0x40087A84, nullptr,
       {{kCookie, 0}}, 0, cookie(0, 6, 1, 0x1234), 0, -kEINVAL, {}, {}, true},
      {"type 0", kAnyBoard, false, 0x40087A84, nullptr, {{kCookie, 0}}, 0, cookie(1, 0, 0xFF), 0,
       0, {{kCookie, cookie_word(0, 0xFF)}}, {}},
  };
  // Each row presets the cookie register itself, since a valid cookie left by an earlier row would
  // turn the next set into -EBUSY.
  run_rows(*this, rows);
}

TEST_F(CpCore, CookieSetThenGet) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  Bytes in = cookie(1, 3, 0x42);
  ASSERT_EQ(uk_ioctl(fd, 0x40087A84, reinterpret_cast<unsigned long>(in.data())), 0);
  // The signature lands in bits 8-27.
  EXPECT_EQ((reg(kCookie) >> 8) & 0xFFFFF, CPLD_COOKIE_SIGNATURE);
  std::array<uint8_t, 8> out{};
  ASSERT_EQ(uk_ioctl(fd, 0x80087A83, reinterpret_cast<unsigned long>(out.data())), 0);
  // The get record reports bit 31 only in its first byte. With type 3 the top nibble of the
  // register is 0xB, but the raw copy shows 3.
  const uint32_t raw = cookie_word(3, 0x42) & 0x7FFFFFFF;
  EXPECT_EQ(out, (std::array<uint8_t, 8>{1, 3, 0x42, 0, static_cast<uint8_t>(raw),
                                         static_cast<uint8_t>(raw >> 8),
                                         static_cast<uint8_t>(raw >> 16),
                                         static_cast<uint8_t>(raw >> 24)}));
  // Set again: the cookie stands.
  Bytes again = cookie(1, 1, 1);
  // Type 1 is accepted on any board, so the refusal can only come from the valid bit already
  // standing in the register.
  EXPECT_EQ(uk_ioctl(fd, 0x40087A84, reinterpret_cast<unsigned long>(again.data())), -kEBUSY);
  EXPECT_EQ(reg(kCookie), cookie_word(3, 0x42));
}

// Records copied to a pointer the caller cannot write give EFAULT; a record
// read from one changes nothing.
TEST_F(CpCore, BadUserPointers) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  alignas(8) std::array<uint8_t, 16> buf{};
  uk_user_poison(buf.data(), buf.size());
  const auto arg = reinterpret_cast<unsigned long>(buf.data());
  // Readable but not writable, so it catches a handler that checks only that the address can be
  // accessed. It is not used for the set command, which merely reads its record and would succeed.
  uk_test::ReadOnlyRecord readonly;
  // The commands that return a record in the default table; the longest record is 8 bytes, so the
  // 16-byte buffer covers them all.
  for (uint32_t cmd : {0x80087A83u, 0x80057A85u, 0x80087A8Bu, 0x80027A95u}) {
    EXPECT_EQ(uk_ioctl(fd, cmd, arg), -kEFAULT) << std::hex << cmd;
    EXPECT_EQ(uk_ioctl(fd, cmd, readonly.arg()), -kEFAULT) << "read-only " << std::hex << cmd;
  }
  // Counting writes also catches one that stores the value already there, which comparing the
  // register would miss.
  const unsigned long writes = sim_board_writes(cpld_, kCookie);
  EXPECT_EQ(uk_ioctl(fd, 0x40087A84, arg), -kEFAULT);
  EXPECT_EQ(sim_board_writes(cpld_, kCookie), writes);
  // Still all zero, so no handler copied part of a record before failing.
  for (uint8_t b : buf) EXPECT_EQ(b, 0);
}

}  // namespace
