// boardctl's /dev/cpld: the ioctl entry checks in their order, the handler
// table's dispatch on the whole command word, the legacy command switch
// against the CPLD model, the version record, logging and poll.
#include <array>
#include <cstring>

#include "boardctl_fixture.h"
#include "uk_user_page.h"

namespace {

using namespace boardctl_test;

constexpr unsigned long kUserLimit = 0x7FFFFFFFF000UL;

long ioctl_buf(int fd, uint32_t cmd, void* buf) {
  return uk_ioctl(fd, cmd, reinterpret_cast<unsigned long>(buf));
}

class Frame : public Board {};

TEST_F(Frame, EntryChecksInOrder) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  uint8_t buf[32] = {};
  // Type other than 'z', numbers 0x6A and below.
  EXPECT_EQ(ioctl_buf(fd, 0x80047B82, buf), -kENOTTY);
  EXPECT_EQ(ioctl_buf(fd, 0x80047A6A, buf), -kENOTTY);
  EXPECT_EQ(ioctl_buf(fd, 0x7A00, buf), -kENOTTY);
  // 0x6B passes the number check and, with no slot or legacy case, is not implemented.
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, buf), -kENOTTY);
  EXPECT_EQ(uk_log_count("ioctl not implemented", -1), 0u);  // traces are off at level 0

  // Without CAP_SYS_ADMIN: EPERM before the range check would refuse the pointer.
  uk_set_capabilities(0);
  EXPECT_EQ(uk_ioctl(fd, 0x80047A82, kUserLimit), -kEPERM);
  uk_set_capabilities(UK_ALL_CAPABILITIES);

  // A range crossing the user limit: EFAULT without reaching the register.
  const unsigned long reads = sim_board_reads(cpld_, 0x04);
  EXPECT_EQ(uk_ioctl(fd, 0x80047A82, kUserLimit - 2), -kEFAULT);
  EXPECT_EQ(uk_ioctl(fd, 0x80047A82, ~0UL - 1), -kEFAULT);  // wraps
  EXPECT_EQ(uk_ioctl(fd, 0x40017AFE, kUserLimit), -kEFAULT);
  EXPECT_EQ(sim_board_reads(cpld_, 0x04), reads);
  EXPECT_EQ(sim_board_writes(cpld_, 0x110), 0u);
  EXPECT_EQ(uk_log_count("address not writeable", 3), 2u);
  EXPECT_EQ(uk_log_count("address not readable", 3), 1u);
  // The compat entry takes the same path.
  EXPECT_EQ(uk_compat_ioctl(fd, 0x80047B82, 0), -kENOTTY);
}

TEST_F(Frame, NoContextAndOtherMinors) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* open_minor = symbol<int(unsigned)>("boardctl_test_open_minor");
  auto* no_ctx = symbol<long(unsigned, unsigned long, int)>("boardctl_test_ioctl_without_context");
  ASSERT_TRUE(open_minor && no_ctx);
  EXPECT_EQ(open_minor(13), 0);
  EXPECT_EQ(open_minor(12), -kEINVAL);
  EXPECT_EQ(uk_log_count("invalid device minor number: 12", 3), 1u);
  uint32_t v = 0;
  EXPECT_EQ(no_ctx(0x80047A82, reinterpret_cast<unsigned long>(&v), 0), -kENODEV);
  EXPECT_EQ(uk_log_count("invalid context", 3), 1u);
  EXPECT_EQ(no_ctx(0x80047A82, reinterpret_cast<unsigned long>(&v), 1), -kENODEV);
  EXPECT_EQ(uk_log_count("invalid device", 3), 2u);  // "invalid device minor" too
  // The misc core hands only minor 13 to the driver.
  EXPECT_LT(uk_open_devt(10, 12, UK_O_RDWR), 0);
}

// A slot answers only the word its handler was registered with; another word
// with the same low byte (another size or direction) gets ENOTTY.
TEST_F(Frame, SlotDispatchesOnlyItsRegisteredWord) {
  load(kRpSubtype2, "", "boardctl_hooked");
  auto* add = symbol<int(unsigned)>("boardctl_test_add_ioctl");
  auto* calls = symbol<int()>("boardctl_test_handler_calls");
  ASSERT_TRUE(add && calls);
  ASSERT_EQ(add(0x80087ABB), 0);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);

  uint8_t out[8] = {};
  EXPECT_EQ(ioctl_buf(fd, 0x80087ABB, out), 0);
  EXPECT_EQ(out[7], 8);
  EXPECT_EQ(calls(), 1);

  // The legacy 4-byte word of that slot must not get 8 bytes.
  std::array<uint8_t, 12> canary;
  canary.fill(0xCC);
  set_reg(0x24, 0x2004);
  for (uint32_t cmd : {0x80047ABBu, 0x40087ABBu, 0x7ABBu, 0xC0087ABBu}) {
    EXPECT_EQ(ioctl_buf(fd, cmd, canary.data()), -kENOTTY) << std::hex << cmd;
  }
  for (uint8_t b : canary) EXPECT_EQ(b, 0xCC);
  EXPECT_EQ(calls(), 1);
}

// ---- the legacy switch ----

struct LegacyRow {
  const char* name;
  uint32_t cmd;
  uint32_t reg;            // register preset and checked after
  uint32_t preset;
  unsigned long arg;       // a value argument (when no output)
  std::vector<uint8_t> in; // bytes the command reads from the caller
  std::vector<uint8_t> out;// bytes expected back
  uint32_t after;
  int rp_result;
  int other_result;        // on an FP board
  uint32_t other_after;    // register after, on an FP board
};

const std::vector<LegacyRow>& legacy_rows() {
  static const std::vector<LegacyRow> rows = {
      {"set fan speed", 0x40017AFE, 0x110, 0xAB12, 0, {0x5A}, {}, 0xAB5A, 0, 0, 0xAB5A},
      {"get fan speed", 0x40087A7F, 0x110, 0xAB12, 0, {}, {0xAB, 0, 0, 0, 0, 0, 0, 0}, 0xAB12,
       0, 0, 0xAB12},
      {"fan status acks causes", 0x80087A80, 0x100, 0x3, 0, {}, {0, 1, 1, 0, 0, 0, 0, 0}, 0, 0,
       0, 0},
      {"fan status bit 1", 0x80087A80, 0x100, 0x2, 0, {}, {0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
      {"fp reset status", 0x800F7AA6, 0x90, 0x5, 0, {},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x5, 0, 0, 0x5},
      {"pkt rst enable", 0x7AA7, 0x90, 0x2, 1, {}, {}, 0x3, 0, 0, 0x3},
      {"pkt rst enable arg 0", 0x7AA7, 0x90, 0x2, 0, {}, {}, 0x2, 0, 0, 0x2},
      {"pkt rst disable", 0x7AA8, 0x90, 0x3, 1, {}, {}, 0x2, 0, 0, 0x2},
      {"pkt rst disable arg 2", 0x7AA8, 0x90, 0x3, 2, {}, {}, 0x3, 0, 0, 0x3},
      {"fp led status", 0x80027AA9, 0x14, 0xFF, 0, {}, {0, 0}, 0xFF, 0, 0, 0xFF},
      {"local interrupt status", 0x80047ABB, 0x24, 0x2004, 0, {}, {1, 0, 0, 1}, 0x2004, 0,
       -kEINVAL, 0x2004},
      {"local interrupt status bit 2", 0x80047ABB, 0x24, 0x0004, 0, {}, {1, 0, 0, 0}, 0x0004,
       0, -kEINVAL, 0x0004},
      {"local interrupt clear", 0x7ABC, 0x24, 0x2004, 0x6, {}, {}, 0x2000, 0, -kEINVAL,
       0x2004},
      {"local interrupt clear other bits", 0x7ABC, 0x24, 0x2004, 0x2000, {}, {}, 0x2004, 0,
       -kEINVAL, 0x2004},
      {"local interrupt enable", 0x7ABE, 0x28, 0xFFFFFFFF, 0x2004, {}, {}, 0xFFFFDFFB, 0,
       -kEINVAL, 0xFFFFDFFB},
      {"local interrupt enable bit 13", 0x7ABE, 0x28, 0xFFFFFFFF, 0x2000, {}, {}, 0xFFFFDFFF,
       0, -kEINVAL, 0xFFFFDFFF},
      {"local interrupt disable", 0x7ABF, 0x28, 0, 0xFFFF, {}, {}, 0x2004, 0, -kEINVAL,
       0x2004},
      {"dhra status", 0x80117ACA, 0x3C, 0x02030000, 0, {},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 0x02030000, 0, 0, 0x02030000},
      {"cc control enable", 0x7AFC, 0x404, 0x10, 1, {}, {}, 0x11, 0, 0, 0x11},
      {"cc control enable arg 0", 0x7AFC, 0x404, 0x10, 0, {}, {}, 0x10, 0, 0, 0x10},
      {"cc control disable", 0x7AFD, 0x404, 0x11, 1, {}, {}, 0x10, 0, 0, 0x10},
  };
  return rows;
}

void run_legacy_rows(Board& b, int fd, bool rp) {
  for (const auto& r : legacy_rows()) {
    SCOPED_TRACE(r.name);
    b.set_reg(0x24, 0);  // no local cause pending while masks change
    b.set_reg(r.reg, r.preset);
    std::array<uint8_t, 32> buf;
    buf.fill(0xEE);
    std::copy(r.in.begin(), r.in.end(), buf.begin());
    const bool pointer = !r.in.empty() || !r.out.empty();
    const unsigned long arg = pointer ? reinterpret_cast<unsigned long>(buf.data()) : r.arg;
    EXPECT_EQ(uk_ioctl(fd, r.cmd, arg), rp ? r.rp_result : r.other_result);
    EXPECT_EQ(b.reg(r.reg), rp ? r.after : r.other_after);
    for (size_t i = 0; i < r.out.size(); ++i) EXPECT_EQ(buf[i], r.out[i]) << "byte " << i;
    if (!r.out.empty()) {
      EXPECT_EQ(buf[r.out.size()], 0xEE) << "one past the record";
    }
  }
}

// After load the HA LED holds slot 0xBB, so the legacy local-status word
// 0x80047ABB gets ENOTTY (the final table's test); the hooked build empties
// the slot to reach the legacy case.
void load_legacy(Board& b, uint32_t board_type) {
  b.load(board_type, "", "boardctl_hooked");
  auto* remove = b.hook<int(unsigned)>("boardctl_test_remove");
  ASSERT_NE(remove, nullptr);
  ASSERT_EQ(remove(0x80087ABB), 0);
}

TEST_F(Frame, LegacySwitchOnRp) {
  load_legacy(*this, kRpSubtype2);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  run_legacy_rows(*this, fd, true);
}

TEST_F(Frame, LegacySwitchOnFp) {
  load_legacy(*this, kFpSubtype1);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  run_legacy_rows(*this, fd, false);
  // Not an RP: the local clear does nothing at all, not even the write.
  EXPECT_EQ(sim_board_writes(cpld_, 0x24), 0u);
}

TEST_F(Frame, AcceptedWordsTouchNothing) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  for (uint32_t cmd : {0x7AB5u, 0x7AB6u, 0x7ACBu, 0x7ACDu, 0x7ACEu, 0x7AD0u, 0x40017A97u,
                       0x40017AF1u, 0x40017A6Fu, 0x80057ACCu}) {
    std::array<uint8_t, 32> buf;
    buf.fill(0xCC);
    EXPECT_EQ(ioctl_buf(fd, cmd, buf.data()), 0) << std::hex << cmd;
    for (uint8_t b : buf) EXPECT_EQ(b, 0xCC) << std::hex << cmd;
  }
  // Words near the accepted ones, or legacy numbers with other size bits.
  for (uint32_t cmd : {0x7AB7u, 0x80047AB5u, 0x80017A7Fu, 0x7A81u, 0x80087A82u, 0x7AFFu}) {
    uint8_t buf[32];
    EXPECT_EQ(ioctl_buf(fd, cmd, buf), -kENOTTY) << std::hex << cmd;
  }
}

TEST_F(Frame, ResetReasonCodes) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  const std::vector<std::pair<uint32_t, int>> cases = {
      {0, 0}, {1u << 0, 10}, {1u << 1, 9}, {1u << 2, 8}, {1u << 3, 7}, {1u << 4, 6},
      {1u << 5, 5}, {1u << 6, 4}, {1u << 7, 3}, {1u << 8, 0}, {1u << 9, 1}, {1u << 10, 11},
      {1u << 11, 12}, {1u << 12, 13}, {1u << 13, 14}, {1u << 14, 15}, {1u << 15, 16},
      {1u << 16, 17}, {1u << 17, 18}, {1u << 18, 19}, {1u << 19, 0}, {0xFFFFFFFF, 10},
      {(1u << 8) | (1u << 9), 1}, {(1u << 18) | (1u << 3), 7}, {0xFFF80000, 0},
  };
  for (const auto& [bits, code] : cases) {
    set_reg(0x04, bits);
    int32_t out = -1;
    EXPECT_EQ(ioctl_buf(fd, 0x80047A82, &out), 0);
    EXPECT_EQ(out, code) << std::hex << bits;
  }
}

struct VersionRecord {
  uint8_t version[4];
  uint32_t board_class;
  uint32_t board_code;
  uint32_t rp_board_code;
  uint8_t class_40;
  uint8_t reserved[3];
};
static_assert(sizeof(VersionRecord) == 20);

TEST_F(Frame, VersionRecordPerBoardClass) {
  struct Case {
    uint32_t board_type;
    uint32_t cls, code, rp_code;
    uint8_t class_40;
  };
  const Case cases[] = {
      {0x05000012, 1, 0, 80, 0},   // RP subtype 82
      {0x10000011, 1, 0, 20, 0},   // RP subtype 257
      {0x0000001C, 1, 0, 0, 0},    // RP subtype 12 has no code
      {0x0000002B, 2, 48, 0, 0},   // FP subtype 11
      {0x00000029, 2, 0, 0, 0},    // FP subtype 9 has no code
      {0x00000039, 3, 9, 0, 0},    // CC subtype 9
      {0x00000052, 5, 2, 0, 0},    // line card subtype 2
      {0x52000052, 5, 0, 0, 0},    // line card subtype 0x522
      {0x00000041, 0, 0, 0, 1},    // class 0x40
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.board_type);
    load(c.board_type);
    set_reg(0x84, 0x12345678);
    const int fd = open_cpld();
    ASSERT_GE(fd, 0);
    uint8_t buf[24];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(ioctl_buf(fd, 0x80147A81, buf), 0);
    VersionRecord rec;
    std::memcpy(&rec, buf, sizeof rec);
    // Byte 0 as read; bytes 1-3 from BCD.
    EXPECT_EQ(rec.version[0], 0x78);
    EXPECT_EQ(rec.version[1], 56);
    EXPECT_EQ(rec.version[2], 34);
    EXPECT_EQ(rec.version[3], 12);
    EXPECT_EQ(rec.board_class, c.cls);
    EXPECT_EQ(rec.board_code, c.code);
    EXPECT_EQ(rec.rp_board_code, c.rp_code);
    EXPECT_EQ(rec.class_40, c.class_40);
    EXPECT_EQ(rec.reserved[0] | rec.reserved[1] | rec.reserved[2], 0);
    EXPECT_EQ(buf[20], 0xEE);
    close_fd(fd);
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
  }
}

TEST_F(Frame, FailedCopiesGiveEfault) {
  load_legacy(*this, kRpSubtype2);
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  const uint32_t reads[] = {0x40017AFEu, 0x40087A7Fu};
  const uint32_t copies_out[] = {0x80087A80u, 0x80147A81u, 0x80047A82u, 0x800F7AA6u,
                                 0x80027AA9u, 0x80047ABBu, 0x80117ACAu};
  std::array<uint8_t, 64> buf{};
  uk_user_poison(buf.data(), buf.size());
  for (uint32_t cmd : reads) EXPECT_EQ(ioctl_buf(fd, cmd, buf.data()), -kEFAULT) << std::hex << cmd;
  for (uint32_t cmd : copies_out)
    EXPECT_EQ(ioctl_buf(fd, cmd, buf.data()), -kEFAULT) << std::hex << cmd;
  uk_user_unpoison_all();
  // A failed set-fan-speed copy leaves the register alone.
  EXPECT_EQ(sim_board_writes(cpld_, 0x110), 0u);
  // A record the caller can read but not write: no result reaches it.
  uk_test::ReadOnlyRecord readonly;
  for (uint32_t cmd : copies_out)
    EXPECT_EQ(uk_ioctl(fd, cmd, readonly.arg()), -kEFAULT) << "read-only " << std::hex << cmd;
}

TEST_F(Frame, ExportedPacketPathControl) {
  load();
  auto* pkt_rdy = symbol<void(int)>("cpld_pkt_rdy_ctrl");
  auto* region = symbol<void*>("cpld_external_region_0");
  ASSERT_TRUE(pkt_rdy && region);
  EXPECT_EQ(*region, nullptr);
  set_reg(0x90, 0xF0);
  pkt_rdy(0);
  EXPECT_EQ(reg(0x90), 0xF1u);
  pkt_rdy(7);
  EXPECT_EQ(reg(0x90), 0xF0u);
}

TEST_F(Frame, PollWithoutEventsIsIdle) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_poll(fd, UK_POLLIN, 0), 0);
}

// ---- logging ----

TEST_F(Frame, DebugSysctlTurnsTracesOnAndSetsTheParameter) {
  load();
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(uk_test::read_file("/proc/sys/cpld/debug"), "0\n");
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, nullptr), -kENOTTY);
  EXPECT_EQ(uk_log_count("cpld_ioctl: ", 6), 0u);
  EXPECT_EQ(uk_log_count("cpld_ioctl (line ", 3), 0u);

  // Errors are printed at level 0 with the function-and-line prefix.
  EXPECT_EQ(ioctl_buf(fd, 0x7B6B, nullptr), -kENOTTY);
  EXPECT_EQ(uk_log_count("invalid ioctl type: type=123 number=107", 3), 1u);
  EXPECT_EQ(uk_log_count("cpld_ioctl (line ", 3), 1u);
  // The permission line needs level 1.
  uk_set_capabilities(0);
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, nullptr), -kEPERM);
  EXPECT_EQ(uk_log_count("cpld ioctl invalid permission", -1), 0u);
  uk_set_capabilities(UK_ALL_CAPABILITIES);

  EXPECT_GT(uk_write_file("/sys/module/boardctl/parameters/pelvo_drv_log_level", "1"), 0);
  uk_set_capabilities(0);
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, nullptr), -kEPERM);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  EXPECT_EQ(uk_log_count("cpld_ioctl: cpld ioctl invalid permission", 6), 1u);
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, nullptr), -kENOTTY);
  EXPECT_EQ(uk_log_count("ioctl not implemented", -1), 0u);

  EXPECT_EQ(uk_write_file("/proc/sys/cpld/debug", "2\n"), 2);
  EXPECT_EQ(uk_test::read_file("/proc/sys/cpld/debug"), "2\n");
  EXPECT_EQ(uk_test::read_file("/sys/module/boardctl/parameters/pelvo_drv_log_level"), "2\n");
  EXPECT_EQ(ioctl_buf(fd, 0x7A6B, nullptr), -kENOTTY);
  EXPECT_EQ(uk_log_count("cpld_ioctl: ioctl : type=122 number=107 00000000", 6), 1u);
  EXPECT_EQ(uk_log_count("cpld_ioctl: ioctl not found in subscribed list: type=122 number=107", 6),
            1u);
  EXPECT_EQ(uk_log_count("cpld_ioctl: ioctl not implemented: type=122 number=107", 6), 1u);
  EXPECT_EQ(uk_log_count("cpld_ioctl: rtn = -25", 6), 1u);
  uint8_t speed = 3;
  EXPECT_EQ(ioctl_buf(fd, 0x40017AFE, &speed), 0);
  EXPECT_EQ(uk_log_count("cpld_ioctl: CPLD_IOCTSETFANSPEED", 6), 1u);

  // The parameter alone changes the level; the sysctl keeps its last value.
  EXPECT_GT(uk_write_file("/sys/module/boardctl/parameters/pelvo_drv_log_level", "0"), 0);
  EXPECT_EQ(uk_test::read_file("/proc/sys/cpld/debug"), "2\n");
  EXPECT_EQ(ioctl_buf(fd, 0x40017AFE, &speed), 0);
  EXPECT_EQ(uk_log_count("CPLD_IOCTSETFANSPEED", -1), 1u);
}

// The shared interrupt entry is registered on both lines with the platform
// device as cookie, and each raised line runs it under its lock.
TEST_F(Frame, InterruptEntryRunsForEitherLine) {
  load();
  for (const unsigned gsi : {5u, 11u}) {
    SCOPED_TRACE(gsi);
    const int irq = uk_gsi_irq(gsi);
    ASSERT_GE(irq, 0);
    EXPECT_EQ(uk_irq_handler_count(irq), 1);
    const unsigned long runs = uk_irq_handler_runs(irq);
    const unsigned long locks = uk_lock_acquisitions();
    EXPECT_EQ(uk_fire_irq(irq), 1);
    EXPECT_EQ(uk_irq_handler_runs(irq), runs + 1);
    EXPECT_GE(uk_lock_acquisitions(), locks + 1);  // cpld_global_irq_lock
  }
  // /dev/cpld is unaffected.
  const int fd = open_cpld();
  ASSERT_GE(fd, 0);
  int32_t code = -1;
  EXPECT_EQ(uk_ioctl(fd, 0x80047A82, reinterpret_cast<unsigned long>(&code)), 0);
  EXPECT_EQ(code, 10);
}

}  // namespace
