// cagectl on a simulated SFP cage window: the port status command and the
// entry checks in their order, the per-file contexts, the minor test, the
// logging, and loads that fail or probe without a window.
#include "boardwin_fixture.h"

namespace {

using namespace boardwin_test;

// Drives the SFP driver through its device node as a user program would, with the registers,
// capabilities, allocations and kernel log simulated. A typical test loads the module, opens the
// node, sets register 0x4, then compares an ioctl's result, the two-byte record (port, then
// status) and the log. The module has to be loaded before the node is opened, and the register set
// before the ioctl that reads it. The command is written out as a number here, so a changed
// definition in the driver makes these tests fail.
constexpr uint32_t kGetPortStat = 0x80025300;

// Ties the shared Window fixture to the SFP board. Loading is left to the tests, since they need
// different log levels and builds.
class Cagectl : public Window {
 protected:
  Cagectl() : Window(kSfp) {}
};

// Rows that break two rules at once pin down the order of the checks: 0x80025301 without the
// capability gives EPERM rather than ENOTTY, and 0x40025300 past the limit gives EFAULT although
// the driver has no such command. A read-direction command makes the driver store into the
// caller's buffer, so its range is tested for writing and the message is "not writeable"; the
// write direction gives "not readable".
TEST_F(Cagectl, CommandTable) {
  // Level 2 lets through the trace lines that the rows look for. The register values isolate one
  // bit: 0xFFFFFFFD clears only bit 1 and 0xFFFFFFDF only bit 5, so a port that used a wrong bit
  // would report 1 instead of 0.
  load("pelvo_drv_log_level=2");
  const int fd = open_node();
  ASSERT_GE(fd, 0);
  // clang-format off
  const std::vector<CommandRow> rows = {
    {"another type", 0x80025400, Arg::kBuffer, true, 0x22, {0}, -kENOTTY, {},
     "invalid ioctl type: type=84 number=0", kErr, true, 0},
    {"number 2", 0x80025302, Arg::kBuffer, true, 0x22, {0}, -kENOTTY, {},
     "invalid ioctl number: type=83 number=2", kErr, true, 0},
    {"number 1", 0x80025301, Arg::kBuffer, true, 0x22, {0}, -kENOTTY, {},
     "ioctl not implemented: type=83 number=1", kInfo, true, 0},
    {"number 0, other size", 0x80045300, Arg::kBuffer, true, 0x22, {0}, -kENOTTY, {},
     "ioctl not implemented: type=83 number=0", kInfo, true, 0},
    {"number 0, no direction", 0x5300, Arg::kBuffer, true, 0x22, {0}, -kENOTTY, {},
     "ioctl not implemented: type=83 number=0", kInfo, true, 0},
    {"no CAP_SYS_ADMIN before the address test", kGetPortStat, Arg::kPastLimit, false, 0x22,
     {}, -kEPERM, {}, "sfp ioctl invalid permission", kInfo, true, 0},
    {"no CAP_SYS_ADMIN before the number 1 refusal", 0x80025301, Arg::kPoisoned, false, 0x22,
     {}, -kEPERM, {}, "sfp ioctl invalid permission", kInfo, true, 0},
    {"read range past the user limit", kGetPortStat, Arg::kPastLimit, true, 0x22, {},
     -kEFAULT, {}, "address not writeable", kErr, true, 0},
    {"write range past the user limit", 0x40025300, Arg::kPastLimit, true, 0x22, {},
     -kEFAULT, {}, "address not readable", kErr, true, 0},
    {"unmapped record", kGetPortStat, Arg::kPoisoned, true, 0x22, {}, -kEFAULT, {}, nullptr,
     kInfo, true, 0},
    {"read-only record: read, the status not written back", kGetPortStat, Arg::kReadOnly,
     true, 0x20, {1, 0xEE}, -kEFAULT, {}, "IOC_SFP_GET_PORT_STAT: port 0x1 status 0x1", kInfo,
     true, 1},
    {"port 0 set", kGetPortStat, Arg::kBuffer, true, 0x22, {0, 0xEE}, 0, {0, 1},
     "IOC_SFP_GET_PORT_STAT: port 0x0 status 0x1", kInfo, false, 1},
    {"port 0 clear", kGetPortStat, Arg::kBuffer, true, 0xFFFFFFFD, {0, 0xEE}, 0, {0, 0},
     "IOC_SFP_GET_PORT_STAT: port 0x0 status 0x0", kInfo, false, 1},
    {"port 1 set", kGetPortStat, Arg::kBuffer, true, 0x20, {1, 0xEE}, 0, {1, 1},
     "IOC_SFP_GET_PORT_STAT: port 0x1 status 0x1", kInfo, false, 1},
    {"port 1 clear", kGetPortStat, Arg::kBuffer, true, 0xFFFFFFDF, {1, 0xEE}, 0, {1, 0},
     "IOC_SFP_GET_PORT_STAT: port 0x1 status 0x0", kInfo, false, 1},
    {"port 2 keeps the caller's status", kGetPortStat, Arg::kBuffer, true, 0xFFFFFFFF,
     {2, 0x5A}, 0, {2, 0x5A}, "IOC_SFP_GET_PORT_STAT: port 0x2 status 0x5a", kInfo, false, 1},
    {"port 255", kGetPortStat, Arg::kBuffer, true, 0xFFFFFFFF, {0xFF, 0x07}, 0, {0xFF, 0x07},
     "IOC_SFP_GET_PORT_STAT: port 0xff status 0x7", kInfo, false, 1},
  };
  // clang-format on
  run_rows(fd, rows);
  // The compat entry is the same function.
  uint8_t rec[2] = {1, 0};
  // Only bit 5 is set, so port 1 gives (0x20 >> 5) & 1 = 1 and the record's status must change
  // from 0.
  set_reg(0x4, 0x20);
  EXPECT_EQ(uk_compat_ioctl(fd, kGetPortStat, reinterpret_cast<unsigned long>(rec)), 0);
  EXPECT_EQ(rec[1], 1);
  // The command only reads the status register, so no write to it may be counted.
  EXPECT_EQ(sim_board_writes(win_, 0x4), 0u);
}

TEST_F(Cagectl, LogLevels) {
  load();
  const int fd = open_node();
  ASSERT_GE(fd, 0);
  uint8_t rec[2] = {0, 0};
  const auto arg = reinterpret_cast<unsigned long>(rec);
  // Level 0: errors only, no traces, no permission line.
  EXPECT_EQ(uk_ioctl(fd, 0x80025400, arg), -kENOTTY);
  EXPECT_EQ(uk_log_count("invalid ioctl type", kErr), 1u);
  uk_set_capabilities(0);
  EXPECT_EQ(uk_ioctl(fd, kGetPortStat, arg), -kEPERM);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  // With the capability restored the call succeeds, so the absent trace lines below are due to the
  // level and not to a refusal.
  EXPECT_EQ(uk_ioctl(fd, kGetPortStat, arg), 0);
  EXPECT_EQ(uk_log_count("invalid permission", -1), 0u);
  EXPECT_EQ(uk_log_count("rtn", -1), 0u);
  EXPECT_EQ(uk_log_count("IOC_SFP_GET_PORT_STAT", -1), 0u);
  // Level 1: the permission line, still no traces.
  ASSERT_EQ(uk_write_file("/sys/module/cagectl/parameters/pelvo_drv_log_level", "1"), 1);
  uk_set_capabilities(0);
  EXPECT_EQ(uk_ioctl(fd, kGetPortStat, arg), -kEPERM);
  uk_set_capabilities(UK_ALL_CAPABILITIES);
  // The <6> is the kernel's info level, and the function name carries the sfp_ prefix that
  // BOARDWIN_FN puts on it.
  EXPECT_EQ(log_line("sfp ioctl invalid permission"),
            "<6>sfp_ioctl_unlocked: sfp ioctl invalid permission");
  EXPECT_EQ(uk_log_count("rtn", -1), 0u);
}

TEST_F(Cagectl, LoadAndUnloadTexts) { check_load_texts(); }

// Each open gets its own context: closing one leaves the other working, and
// each is freed once.
TEST_F(Cagectl, TwoOpensTwoContexts) {
  load();
  set_reg(0x4, 0x2);
  // Taken after the load, so the module's own allocations belong to the baseline and only those of
  // the opens are measured.
  const size_t outstanding = uk_alloc_outstanding();
  const int a = open_node();
  ASSERT_GE(a, 0);
  const size_t one = uk_alloc_outstanding();
  EXPECT_GT(one, outstanding);
  const int b = open_node();
  ASSERT_GE(b, 0);
  EXPECT_GT(uk_alloc_outstanding(), one);
  close_fd(a);
  uint8_t rec[2] = {0, 0};
  // With bit 1 set, port 0 must read 1 through the second file although the first one's context is
  // gone.
  EXPECT_EQ(uk_ioctl(b, kGetPortStat, reinterpret_cast<unsigned long>(rec)), 0);
  EXPECT_EQ(rec[1], 1);
  close_fd(b);
  EXPECT_EQ(uk_alloc_outstanding(), outstanding);
  // An open file holds the module.
  const int c = open_node();
  ASSERT_GE(c, 0);
  EXPECT_EQ(uk_rmmod("cagectl"), -EAGAIN);
  close_fd(c);
}

TEST_F(Cagectl, OpenFailures) {
  load("", true);
  auto* open_minor = symbol<int(unsigned)>("boardwin_test_open_minor");
  auto* ioctl_ctx = symbol<long(unsigned, unsigned long, int)>("boardwin_test_ioctl_context");
  ASSERT_TRUE(open_minor && ioctl_ctx);
  const int fd = open_node();
  ASSERT_GE(fd, 0);
  close_fd(fd);
  // The registered minor opens; another gives EINVAL, and its context is freed.
  const size_t outstanding = uk_alloc_outstanding();
  EXPECT_EQ(open_minor(64), -kEINVAL);
  // The kernel calls no release for an open that failed, so the driver's open has to free the
  // context itself.
  EXPECT_EQ(uk_alloc_outstanding(), outstanding);
  const std::string minor = log_line("invalid device minor number");
  // Searching backwards from position 0 can match only at the start, so this is a test that the
  // line begins with the prefix.
  EXPECT_EQ(minor.rfind(prefix("sfp_open", kErr), 0), 0u) << minor;
  EXPECT_EQ(uk_log_count("): invalid device minor number: 64", kErr), 1u);
  // A failed allocation: ENOMEM.
  uk_fail_alloc_nth(1);
  // The 1 makes the next allocation fail, and the 0 below ends this so that the later steps
  // allocate normally.
  EXPECT_EQ(uk_open(node().c_str(), UK_O_RDWR), -kENOMEM);
  uk_fail_alloc_nth(0);
  EXPECT_EQ(uk_log_count("failed to allocate context", kErr), 1u);
  // A file without a context, or whose context names no device.
  uk_log_clear();
  uint8_t rec[2] = {0, 0};
  const auto arg = reinterpret_cast<unsigned long>(rec);
  // The last argument picks the state of the file: 0 for no context, 1 for a context without a
  // device. Both give ENODEV, so only the log line tells them apart.
  EXPECT_EQ(ioctl_ctx(kGetPortStat, arg, 0), -kENODEV);
  EXPECT_EQ(uk_log_count("): invalid context", kErr), 1u);
  EXPECT_EQ(ioctl_ctx(kGetPortStat, arg, 1), -kENODEV);
  EXPECT_EQ(uk_log_count("): invalid device", kErr), 1u);
  // The checks before the context come first.
  EXPECT_EQ(ioctl_ctx(0x80025400, arg, 0), -kENOTTY);
}

// The bodies of these last four tests come from the shared fixture code; only the board chosen in
// the constructor is particular to them.
TEST_F(Cagectl, ProbeWithoutWindow) { check_probe_without_window({}); }
TEST_F(Cagectl, ProbeWithoutMiscDevice) { check_probe_without_misc({}); }
TEST_F(Cagectl, RegistrationFailures) { check_registration_failures(); }
TEST_F(Cagectl, AllocationFailureSweep) { sweep_load_allocations(); }

}  // namespace
