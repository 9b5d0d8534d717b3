// Table-driven handler tests: a row presets registers of the simulated CPLD,
// makes one ioctl through /dev/cpld on a board of a given class and checks
// the result, the registers after and the bytes copied out.  A row that
// copies a record out is also run once on a read-only record: -EFAULT.
#pragma once

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "boardctl_fixture.h"
#include "uk_user_page.h"

namespace boardctl_test {

// Board classes a row applies to.
enum BoardBits : unsigned { kRp = 1, kFp = 2, kCc = 4, kAnyBoard = 7, kNotRp = kFp | kCc };

struct BoardKind {
  const char* name;
  unsigned bit;
  uint32_t board_type;
};
constexpr BoardKind kBoards[] = {
    {"RP", kRp, kRpSubtype2}, {"FP", kFp, kFpSubtype1}, {"CC", kCc, kCcSubtype1}};

using Regs = std::vector<std::pair<uint32_t, uint32_t>>;
using Bytes = std::vector<uint8_t>;

struct Row {
  const char* name;
  unsigned boards;        // where the row's expectation holds
  bool rp_only;           // elsewhere: -EINVAL, nothing written, nothing copied
  uint32_t cmd;
  const char* install;    // handler put at cmd first (hooked build), or none
  Regs preset;
  unsigned long arg;      // a value argument (rows with no record)
  Bytes in;               // the record the command reads
  size_t out_len;         // bytes the command copies out
  int result;
  Regs after;             // registers that change; the other preset ones stay
  Bytes out;              // the record expected (out_len bytes)
  bool nothing_written = false;
};

inline void run_row(Board& b, int fd, const BoardKind& board, const Row& r) {
  const bool applies = (r.boards & board.bit) != 0;
  const bool refused = !applies && r.rp_only;
  if (!applies && !refused) return;
  SCOPED_TRACE(testing::Message() << board.name << ": " << r.name);
  if (r.install) b.install(r.install, r.cmd);
  if (!refused && r.out_len && r.result == 0) {
    // The record the caller can read but not write: the result cannot be
    // copied back, and the command must not answer 0.
    for (const auto& [off, v] : r.preset) b.set_reg(off, v);
    uk_test::ReadOnlyRecord readonly;
    readonly.fill(r.in);
    EXPECT_EQ(uk_ioctl(fd, r.cmd, readonly.arg()), -kEFAULT) << "a read-only record";
  }
  for (const auto& [off, v] : r.preset) b.set_reg(off, v);
  std::vector<unsigned long> writes;
  for (const auto& [off, v] : r.preset) writes.push_back(sim_board_writes(b.cpld_, off));

  std::array<uint8_t, 40> buf;
  buf.fill(0xEE);
  std::copy(r.in.begin(), r.in.end(), buf.begin());
  const bool pointer = !r.in.empty() || r.out_len;
  const unsigned long arg = pointer ? reinterpret_cast<unsigned long>(buf.data()) : r.arg;
  const long ret = uk_ioctl(fd, r.cmd, arg);

  if (refused) {
    EXPECT_EQ(ret, -kEINVAL);
    for (size_t i = 0; i < r.preset.size(); ++i) {
      EXPECT_EQ(b.reg(r.preset[i].first), r.preset[i].second);
      EXPECT_EQ(sim_board_writes(b.cpld_, r.preset[i].first), writes[i]);
    }
    for (size_t i = r.in.size(); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << "byte " << i;
    return;
  }
  EXPECT_EQ(ret, r.result);
  for (size_t i = 0; i < r.preset.size(); ++i) {
    const auto [off, v] = r.preset[i];
    uint32_t want = v;
    for (const auto& [aoff, av] : r.after) {
      if (aoff == off) want = av;
    }
    EXPECT_EQ(b.reg(off), want) << std::hex << "register " << off;
    if (r.nothing_written) {
      EXPECT_EQ(sim_board_writes(b.cpld_, off), writes[i]) << off;
    }
  }
  for (const auto& [off, v] : r.after) EXPECT_EQ(b.reg(off), v) << std::hex << "register " << off;
  ASSERT_EQ(r.out.size(), r.out_len);
  for (size_t i = 0; i < r.out_len; ++i) EXPECT_EQ(buf[i], r.out[i]) << "byte " << i;
  if (r.out_len) {
    EXPECT_EQ(buf[r.out_len], 0xEE) << "one past the record";
  }
}

// Runs every row on an RP, an FP and a CC board (the hooked build, so rows
// can install the handlers no list installs).
inline void run_rows(Board& b, const std::vector<Row>& rows) {
  for (const auto& board : kBoards) {
    b.load(board.board_type, "", "boardctl_hooked");
    const int fd = b.open_cpld();
    ASSERT_GE(fd, 0);
    for (const auto& r : rows) run_row(b, fd, board, r);
    b.close_fd(fd);
    ASSERT_EQ(uk_rmmod("boardctl_hooked"), 0);
  }
}

}  // namespace boardctl_test
