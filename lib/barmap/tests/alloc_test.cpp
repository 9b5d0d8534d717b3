// Allocation failures: the allocprobe helper runs one call under the
// failalloc preload with the n-th allocation failing, for every n until the
// call gets through untouched.  Under the sanitizers the helper's exit also
// checks for leaks.
#include <cstdio>
#include <cstdlib>

#include "sysfs_fixture.h"

namespace barmap_test {
namespace {

struct Outcome {
  int rc = -1;
  std::string devices;
  long walked = -2;
  int fired = -1;
};

Outcome run_probe(const std::string& op, int n) {
  testsupport::RunOptions o;
  o.env["LD_PRELOAD"] = BARMAP_FAILALLOC_SO;
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  auto r = testsupport::run({BARMAP_ALLOCPROBE, op, std::to_string(n)}, o);
  Outcome out;
  char devices[32] = {};
  EXPECT_EQ(r.status, 0) << op << " " << n << ": " << r.err;
  if (std::sscanf(r.out.c_str(), "rc=%d devices=%31s walked=%ld fired=%d", &out.rc, devices, &out.walked,
                  &out.fired) != 4)
    ADD_FAILURE() << "unexpected output: " << r.out << r.err;
  out.devices = devices;
  return out;
}

using AllocFailure = FakeSysfs;

TEST_F(AllocFailure, EveryFailingAllocationOfTheScanIsReported) {
  scan({fakepci::nic("0000:01:00.0", 0xA5A5, 1), fakepci::nic("0000:02:00.0", 0xA5A5, 2),
        fakepci::nic("0000:03:00.0", 0xA5A5, 3)});
  pci_system_cleanup();
  int n = 1;
  bool saw_13 = false;
  for (; n < 200; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Outcome o = run_probe("init", n);
    if (!o.fired) {
      EXPECT_EQ(o.rc, PCI_OK);
      EXPECT_EQ(o.devices, "3");
      EXPECT_EQ(o.walked, 3);
      break;
    }
    // Out of memory, or a listing that failed (which the scan takes as an
    // empty directory); never a count over missing records.
    if (o.rc == PCI_ERR_NO_MEMORY) saw_13 = true;
    else EXPECT_EQ(o.rc, PCI_OK);
    if (o.devices == "none") {
      EXPECT_EQ(o.walked, -1);
    } else {
      EXPECT_EQ(o.devices, "0");
      EXPECT_EQ(o.walked, 0);
    }
  }
  EXPECT_LT(n, 200);
  EXPECT_TRUE(saw_13);
}

TEST_F(AllocFailure, IteratorAndListNodeReportNoMemory) {
  scan({fakepci::nic("0000:01:00.0", 0xA5A5, 1)});
  pci_system_cleanup();
  for (const char* op : {"iter", "push"}) {
    SCOPED_TRACE(op);
    Outcome first = run_probe(op, 1);
    EXPECT_EQ(first.fired, 1);
    EXPECT_EQ(first.rc, PCI_ERR_NO_MEMORY);
    EXPECT_EQ(first.walked, std::string(op) == "iter" ? 1 : 0);
    Outcome second = run_probe(op, 2);
    EXPECT_EQ(second.fired, 0);
    EXPECT_EQ(second.rc, PCI_OK);
  }
}

}  // namespace
}  // namespace barmap_test
