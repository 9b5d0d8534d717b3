// The NURV stand-in itself: what it intercepts and what it refuses.  Each case
// runs a small shell or this program again with the stand-in preloaded.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testsupport.h"

namespace {

// Runs "this program --probe WHAT" with the stand-in preloaded: the probe's
// exit status is the errno of the call (0 for success).
testsupport::RunResult probe(const std::string& what, const std::string& fail = "") {
  testsupport::RunOptions opts;
  opts.env["LD_PRELOAD"] = NURV_STUB_SO;
  // AddressSanitizer refuses to start when a preloaded library comes ahead of its runtime, so that
  // check is off; a leak report could also change the exit status.
  opts.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
  opts.env["NURV_STUB_FAIL"] = fail;
  // The log goes to the child's standard output, so r.out holds the text that the cases search.
  opts.env["NURV_STUB_LOG"] = "/dev/stdout";
  return testsupport::run({"/proc/self/exe", "--probe", what}, opts);
}

TEST(NurvStub, OnlyTheDevicePathIsReplaced) {
  auto r = probe("open");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(probe("open-readonly").status, EACCES);
  EXPECT_EQ(probe("open", "open=ENOENT").status, ENOENT);
  EXPECT_EQ(probe("other-file").status, 0);
}

TEST(NurvStub, ChecksCommandAndRecord) {
  struct Case {
    const char* what;
    int status;
    const char* log;
  };
  for (const Case& c : {
           Case{"sar-good", 0, "\"op\":2"},
           Case{"sar-bad-one", EINVAL, "first byte is not 1"},
           Case{"sar-dirty", EINVAL, "zero fields are not zero"},
           Case{"sar-wrong-size", EINVAL, "command does not match its record"},
           Case{"unknown", ENOTTY, "unknown command"},
           Case{"bind-not-netns", EINVAL, "not a network namespace"},
           Case{"table-id-own-netns", 0, "\"family\":2"},
           Case{"table-id-bad-family", EINVAL, "family is neither 2 nor 10"},
       }) {
    auto r = probe(c.what);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find(c.log), std::string::npos) << c.what << ": " << r.out;
  }
  // The same well-formed call as sar-good, now told to fail: ENODEV is 19, the number looked for
  // in the log.
  auto r = probe("sar-good", "sar=ENODEV");
  EXPECT_EQ(r.status, ENODEV);
  EXPECT_NE(r.out.find("\"injected\":19"), std::string::npos) << r.out;
}

// ---- the probe, run in a child with the stand-in preloaded ----

int call(int rc) { return rc < 0 ? errno : 0; }

// main returns this value as the exit status. Each probe returns before the descriptors and
// buffers of later ones are set up.
int run_probe(const std::string& what) {
  if (what == "other-file") {
    int fd = open("/proc/self/status", O_RDONLY);
    return fd >= 0 ? 0 : errno;
  }
  int dev = open("/dev/dev_nurv", what == "open-readonly" ? O_RDONLY : O_RDWR);
  if (dev < 0) return errno;
  if (what.rfind("open", 0) == 0) return 0;
  unsigned char sar[168] = {1, 2, 0, 0, 0x34, 0x12, 0, 0, 10};
  // Bits 16 to 29 of the command give the record's size: the upper half 0x40A8 holds 0xA8, or 168
  // bytes, the length of sar.
  if (what == "sar-good") return call(ioctl(dev, 0x40A870B7, sar));
  if (what == "sar-bad-one") {
    sar[0] = 2;
    return call(ioctl(dev, 0x40A870B7, sar));
  }
  if (what == "sar-dirty") {
    sar[100] = 1;
    return call(ioctl(dev, 0x40A870B7, sar));
  }
  // 0x40A9 announces 169 bytes, one more than sar has.
  if (what == "sar-wrong-size") return call(ioctl(dev, 0x40A970B7, sar));
  if (what == "unknown") return call(ioctl(dev, 0x402070B6, sar));
  int ns = open("/proc/thread-self/ns/net", O_RDONLY);
  int other = open("/proc/self/status", O_RDONLY);
  unsigned char bind[32] = {};
  std::memcpy(bind, &other, 4);
  bind[8] = 1;
  if (what == "bind-not-netns") return call(ioctl(dev, 0x402070B4, bind));
  // Three 32-bit integers make the 12 bytes (0x0C) that the command announces; the next probe
  // changes just the family to 3.
  int32_t table[3] = {ns, 2, 100};
  if (what == "table-id-own-netns") return call(ioctl(dev, 0x400C70B5, table));
  table[1] = 3;
  if (what == "table-id-bad-family") return call(ioctl(dev, 0x400C70B5, table));
  // An unmatched name ends here with 100, a status that no case expects, so a misspelt probe fails
  // its test.
  return 100;
}

}  // namespace

int main(int argc, char** argv) {
  // The probe is picked out before GoogleTest starts, or the child would run the whole suite
  // again.
  if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return run_probe(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
