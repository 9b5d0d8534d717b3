// powerfeed on a simulated PoE controller window: every ioctl answers 0,
// the power status attribute, and loads that fail or probe without a
// window.
#include "boardwin_fixture.h"

namespace {

using namespace boardwin_test;

class Powerfeed : public Window {
 protected:
  Powerfeed() : Window(kPoe) {}
};

// Any word, any argument, with or without CAP_SYS_ADMIN: 0, nothing read,
// nothing copied, nothing logged.
TEST_F(Powerfeed, EveryCommandAnswersZero) {
  load("pelvo_drv_log_level=2");
  const int fd = open_node();
  ASSERT_GE(fd, 0);
  std::vector<CommandRow> rows;
  for (uint32_t cmd : {0x0u, 0x5300u, 0x80025300u, 0x80045301u, 0x80045302u, 0xC0187865u,
                       0x40047A83u, 0xFFFFFFFFu}) {
    for (Arg arg : {Arg::kBuffer, Arg::kPoisoned, Arg::kReadOnly, Arg::kPastLimit}) {
      for (bool admin : {true, false}) {
        rows.push_back({"unrelated word", cmd, arg, admin, 0x12345678, {1, 2, 3, 4}, 0, {},
                        nullptr, kInfo, false, 0});
      }
    }
  }
  run_rows(fd, rows);
  EXPECT_EQ(uk_log_count("", -1), 0u);
  EXPECT_EQ(uk_compat_ioctl(fd, 0x80045301, 0), 0);
}

// "poe_power_status: %08X\n" (27 bytes) from offset 0x4; 0444.
TEST_F(Powerfeed, Attribute) {
  load();
  struct Row {
    uint32_t value;
    const char* text;
  };
  for (const Row& r : std::vector<Row>{{0, "poe_power_status: 00000000\n"},
                                       {0x0000A5C3, "poe_power_status: 0000A5C3\n"},
                                       {0xfedcba98, "poe_power_status: FEDCBA98\n"}}) {
    set_reg(0x4, r.value);
    char buf[64];
    EXPECT_EQ(uk_read_file(sysfs("reg_poe_power_status").c_str(), buf, sizeof buf), 27);
    EXPECT_STREQ(buf, r.text);
  }
  EXPECT_EQ(uk_write_file(sysfs("reg_poe_power_status").c_str(), "0"), -kEACCES);
  EXPECT_EQ(sim_board_writes(win_, 0x4), 0u);
}

// Open and release do nothing: no minor test, no context.
TEST_F(Powerfeed, OpenAnyMinor) {
  load("", true);
  auto* open_minor = symbol<int(unsigned)>("boardwin_test_open_minor");
  ASSERT_NE(open_minor, nullptr);
  EXPECT_EQ(open_minor(64), 0);
  EXPECT_EQ(open_minor(0), 0);
}

TEST_F(Powerfeed, LoadAndUnloadTexts) { check_load_texts(); }
TEST_F(Powerfeed, ProbeWithoutWindow) { check_probe_without_window({"reg_poe_power_status"}); }
TEST_F(Powerfeed, ProbeWithoutMiscDevice) { check_probe_without_misc({"reg_poe_power_status"}); }
TEST_F(Powerfeed, RegistrationFailures) { check_registration_failures(); }
TEST_F(Powerfeed, AllocationFailureSweep) { sweep_load_allocations(); }

}  // namespace
