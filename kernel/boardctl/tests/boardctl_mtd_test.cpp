// boardctl's SPI PROM as the MTD device "cpld_morla", on the simulated CPLD
// controller and its NOR PROM: the partitions, the commands each request
// sends (a table of traces), a whole image through the image partition with
// the PROM's real busy times, every failure ending in bounded virtual time
// with -EIO (so the character device's write loop stops), and two threads
// serialised by the device mutex.
#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "boardctl_fixture.h"

namespace {

using namespace boardctl_test;

constexpr int kImage = 0, kHeader = 1;  // /dev/mtd0 and /dev/mtd1
constexpr uint32_t kImageBase = 0x10000, kImageSize = 0x70000, kHeaderSize = 0x10000;
constexpr uint32_t kPromSize = 0x800000, kSector = 0x10000;
constexpr uint64_t kFailAddrUnknown = ~uint64_t{0};
constexpr long kELOOP = 40;

using ReadFn = int(long long, size_t, size_t*, unsigned char*);
using WriteFn = int(long long, size_t, size_t*, const unsigned char*);
using EraseFn = int(uint64_t, uint64_t, uint64_t*);

// A request through the MTD core on a partition, or straight to the
// driver's operation (hooked build) with a PROM address.
enum Op { kRead, kWrite, kErase, kReadDirect, kWriteDirect, kEraseDirect };

class Mtd : public Board {
 protected:
  // Runs the request; *done gets the length done, *fail the erase's failure
  // address (set to 0 before a direct erase).
  int request(Op op, int dev, uint64_t offset, uint64_t len, size_t* done, uint64_t* fail,
              uint8_t* buf) {
    const auto pos = static_cast<long long>(offset);
    switch (op) {
      case kRead: return uk_mtd_read(dev, offset, len, done, buf);
      case kWrite: return uk_mtd_write(dev, offset, len, done, buf);
      case kErase: return uk_mtd_erase(dev, offset, len, fail);
      case kReadDirect: return hook<ReadFn>("boardctl_test_mtd_read")(pos, len, done, buf);
      case kWriteDirect: return hook<WriteFn>("boardctl_test_mtd_write")(pos, len, done, buf);
      case kEraseDirect: *fail = 0; return hook<EraseFn>("boardctl_test_mtd_erase")(offset, len, fail);
    }
    return -kEINVAL;
  }

  void load_prom(const std::string& module = "boardctl") {
    load(kRpSubtype2, "pelvo_drv_log_level=2", module);
    prom_ = sim_cpld_prom(cpld_);
    ASSERT_NE(prom_, nullptr);
    sim_spi_prom_clear_commands(prom_);
  }

  // The commands since the last clear, as "06 02@10010+240 05+1 04": the
  // opcode, the address when there was one, the data bytes when there were
  // any, "!" when the busy PROM ignored the command.
  std::string trace() {
    std::vector<sim_spi_prom_command> cmds(sim_spi_prom_commands(prom_, nullptr, 0));
    sim_spi_prom_commands(prom_, cmds.data(), cmds.size());
    std::string out;
    char word[32];
    for (const auto& c : cmds) {
      int n = std::snprintf(word, sizeof word, "%s%02X", out.empty() ? "" : " ", c.opcode);
      if (c.has_address) n += std::snprintf(word + n, sizeof word - n, "@%X", c.address);
      if (c.length) n += std::snprintf(word + n, sizeof word - n, "+%u", c.length);
      if (c.ignored) std::snprintf(word + n, sizeof word - n, "!");
      out += word;
    }
    return out;
  }
  size_t count_opcode(uint8_t opcode) {
    std::vector<sim_spi_prom_command> cmds(sim_spi_prom_commands(prom_, nullptr, 0));
    sim_spi_prom_commands(prom_, cmds.data(), cmds.size());
    return static_cast<size_t>(
        std::count_if(cmds.begin(), cmds.end(), [&](const auto& c) { return c.opcode == opcode; }));
  }
  sim_spi_prom_counts counts() {
    sim_spi_prom_counts c{};
    sim_spi_prom_get_counts(prom_, &c);
    return c;
  }
  std::vector<uint8_t> prom_bytes(uint32_t addr, size_t len) {
    std::vector<uint8_t> v(len);
    EXPECT_EQ(sim_spi_prom_peek(prom_, addr, v.data(), len), 0);
    return v;
  }

  sim_spi_prom* prom_ = nullptr;
};

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

TEST_F(Mtd, TwoPartitionsInOrderAndNoWholeDevice) {
  load_prom();
  struct Want {
    const char* name;
    uint64_t size;
  };
  constexpr Want want[] = {{"cpld_morla upgrade image", kImageSize},
                           {"cpld_morla upgrade image header", kHeaderSize}};
  ASSERT_EQ(uk_mtd_count(), 2);
  for (int i = 0; i < 2; ++i) {
    char name[64];
    uint64_t size = 0;
    uint32_t erasesize = 0;
    ASSERT_EQ(uk_mtd_info(i, name, sizeof name, &size, &erasesize), 0);
    EXPECT_STREQ(name, want[i].name);
    EXPECT_EQ(size, want[i].size);
    EXPECT_EQ(erasesize, kSector);
  }
  // The set-up's identification and status reads, traced at level 2.
  EXPECT_EQ(uk_log_count("init_morla_spi_prom_module: Manufacturer 0xc8, Device ID 0x1740c8", 6), 1u);
  EXPECT_EQ(uk_log_count("init_morla_spi_prom_module: partition done", 6), 1u);
  ASSERT_EQ(uk_rmmod("boardctl"), 0);
  EXPECT_EQ(uk_mtd_count(), 0);
  EXPECT_EQ(uk_log_count("cleanup_morla_spi_prom_module: module exit", 6), 1u);
}

// Reads, writes and erases at the edges of the partitions and the device, the
// PROM instant: every command each request sends, or the refusal it logs.
TEST_F(Mtd, CommandTraceOfEachRequest) {
  load_prom("boardctl_hooked");
  sim_spi_prom_timing(prom_, 0);
  auto* write = hook<WriteFn>("boardctl_test_mtd_write");
  ASSERT_TRUE(write);

  struct Row {
    const char* what;
    Op op;
    int dev;  // partition for the core's calls
    uint64_t offset;
    uint64_t len;
    int ret;
    uint64_t done;  // length done, or the failure address of an erase
    const char* trace;
    const char* log;  // the level-3 line, when the request is refused
  };
  const char* const wren_wrsr = "06 01+1 05+1 04";
  const std::string unprotect = wren_wrsr;
  const std::string w300 = unprotect + " 06 02@10010+240 05+1 04 06 02@10100+60 05+1 04";
  const std::string e1 = unprotect + " 06 D8@10000 04 05+1";
  const std::string e2 = unprotect + " 06 D8@0 04 05+1";
  const Row rows[] = {
      {"read of 0 bytes", kReadDirect, 0, 0x1234, 0, 0, 0, "", nullptr},
      {"read of 257 bytes", kRead, kImage, 0, 257, 0, 257, "03@10000+256 03@10100+1", nullptr},
      {"image offset 0 is PROM 0x10000", kRead, kImage, 0, 16, 0, 16, "03@10000+16", nullptr},
      {"header offset 0 is PROM 0", kRead, kHeader, 0, 1, 0, 1, "03@0+1", nullptr},
      {"read past 8 MiB", kReadDirect, 0, kPromSize - 0x100, 0x101, -kEINVAL, 0, "",
       "morla_spi_mtd_read (line"},
      {"read of a negative offset", kReadDirect, 0, ~uint64_t{0}, 2, -kEINVAL, 0, "",
       "morla_spi_mtd_read (line"},
      {"write past 8 MiB", kWriteDirect, 0, kPromSize - 1, 2, -kEINVAL, 0, "",
       "morla_spi_mtd_write (line"},
      {"300 bytes at 0x10010", kWrite, kImage, 0x10, 300, 0, 300, w300.c_str(), nullptr},
      {"erase at 0x8000", kEraseDirect, 0, 0x8000, kSector, -kEINVAL, 0, "",
       "[cpld-spi] unaligned erase request"},
      {"erase at image offset 0x8000", kErase, kImage, 0x8000, kSector, -kEINVAL,
       kFailAddrUnknown, "", "[cpld-spi] unaligned erase request"},
      {"erase of 32 KiB", kErase, kHeader, 0, kSector / 2, -kEINVAL, kFailAddrUnknown, "",
       "[cpld-spi] unaligned erase request"},
      {"erase past 8 MiB", kEraseDirect, 0, kPromSize - kSector, 2 * kSector, -kEINVAL, 0, "",
       "[cpld-spi] attempt to erase past end of device"},
      {"erase of one image sector", kErase, kImage, 0, kSector, 0, kFailAddrUnknown, e1.c_str(),
       nullptr},
      {"erase of the header", kErase, kHeader, 0, kSector, 0, kFailAddrUnknown, e2.c_str(),
       nullptr},
  };
  std::vector<uint8_t> buf(1024, 0xA5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sim_spi_prom_clear_commands(prom_);
    uk_log_clear();
    size_t done = 12345;
    uint64_t fail = 12345;
    EXPECT_EQ(request(r.op, r.dev, r.offset, r.len, &done, &fail, buf.data()), r.ret);
    if (r.op == kErase || r.op == kEraseDirect) EXPECT_EQ(fail, r.done);
    else EXPECT_EQ(done, r.done);
    EXPECT_EQ(trace(), r.trace);
    if (r.log) {
      EXPECT_EQ(uk_log_count(r.log, 3), 1u);
    } else {
      EXPECT_EQ(uk_log_count("", 3), 0u);
    }
  }
  // The write refuses with the read's words.
  uk_log_clear();
  size_t done = 0;
  EXPECT_EQ(write(kPromSize, 1, &done, buf.data()), -kEINVAL);
  EXPECT_EQ(uk_log_count("morla_spi_mtd_write (line", 3), 1u);
  EXPECT_EQ(uk_log_count("[cpld-spi] attempt to read beyond end of device", 3), 1u);
  // Sync, suspend and resume wait on the mutex and do nothing else.
  sim_spi_prom_clear_commands(prom_);
  uk_log_clear();
  EXPECT_EQ(hook<int()>("boardctl_test_mtd_idle_ops")(), 0);
  EXPECT_EQ(trace(), "");
  EXPECT_EQ(uk_log_count("stubbed function", 6), 3u);
}

// A 448 KiB image through the image partition with the PROM's busy times:
// erase, write(2) as the character device does it, read back.
TEST_F(Mtd, WholeImageThroughTheImagePartition) {
  load_prom();
  const std::vector<uint8_t> old = pattern(kImageSize, 1);
  const std::vector<uint8_t> image = pattern(kImageSize, 2);
  const std::vector<uint8_t> header = prom_bytes(0, kHeaderSize);
  ASSERT_EQ(sim_spi_prom_poke(prom_, kImageBase, old.data(), old.size()), 0);
  EXPECT_EQ(sim_spi_prom_status(prom_) & 0x1C, 0x1C);  // shipped protected
  const sim_spi_prom_counts c0 = counts();
  const uint64_t t0 = uk_clock_now_ns();

  uint64_t fail = 0;
  ASSERT_EQ(uk_mtd_erase(kImage, 0, kImageSize, &fail), 0);
  EXPECT_EQ(fail, kFailAddrUnknown);
  const uint64_t t_erase = uk_clock_now_ns();
  ASSERT_EQ(uk_mtdchar_write(kImage, 0, image.data(), image.size(), 1000),
            static_cast<long>(image.size()));
  const uint64_t t_write = uk_clock_now_ns();
  std::vector<uint8_t> back(kImageSize);
  size_t done = 0;
  ASSERT_EQ(uk_mtd_read(kImage, 0, back.size(), &done, back.data()), 0);
  EXPECT_EQ(done, back.size());
  const uint64_t t_read = uk_clock_now_ns();

  EXPECT_TRUE(back == image);
  EXPECT_TRUE(prom_bytes(kImageBase, kImageSize) == image);
  EXPECT_TRUE(prom_bytes(0, kHeaderSize) == header);
  EXPECT_EQ(sim_spi_prom_status(prom_) & 0x1C, 0);  // cleared, not set again

  // The only commands the busy PROM ignored: each erase's write disable.
  const sim_spi_prom_counts c = counts();
  EXPECT_EQ(c.ignored_while_busy - c0.ignored_while_busy, kImageSize / kSector);
  // Write disables: the erase's unprotect and sectors, then per write(2)
  // chunk of 4 KiB an unprotect, and per page.
  EXPECT_EQ(count_opcode(0x04), 1 + kImageSize / kSector + kImageSize / 4096 + kImageSize / 256);
  EXPECT_EQ(count_opcode(0xD8), kImageSize / kSector);
  EXPECT_EQ(count_opcode(0x02), kImageSize / 256);
  std::printf("448 KiB image: %llu commands, %llu PROM status reads (%llu busy), "
              "%llu controller polls; erase %.1f ms, program %.1f ms, read %.1f ms (virtual)\n",
              static_cast<unsigned long long>(c.commands - c0.commands),
              static_cast<unsigned long long>(c.status_reads - c0.status_reads),
              static_cast<unsigned long long>(c.busy_status_reads - c0.busy_status_reads),
              static_cast<unsigned long long>(c.status_polls - c0.status_polls),
              (t_erase - t0) / 1e6, (t_write - t_erase) / 1e6, (t_read - t_write) / 1e6);
  // A 64 KiB sector takes 300 ms, a page 0.6 ms: the time is the PROM's.
  EXPECT_GE(t_erase - t0, 7 * 300'000'000ull);
  EXPECT_GE(t_write - t_erase, 1792 * 600'000ull);
}

// NOR programming only clears bits: a write over data that was not erased
// reads back as the AND of the two, so a lost erase cannot go unseen.
TEST_F(Mtd, ProgramWithoutEraseReadsBackTheAnd) {
  load_prom();
  const std::vector<uint8_t> old = pattern(512, 3), data = pattern(512, 4);
  ASSERT_EQ(sim_spi_prom_poke(prom_, 0x100, old.data(), old.size()), 0);
  size_t done = 0;
  ASSERT_EQ(uk_mtd_write(kHeader, 0x100, data.size(), &done, data.data()), 0);
  EXPECT_EQ(done, data.size());
  std::vector<uint8_t> back(data.size()), want(data.size());
  ASSERT_EQ(uk_mtd_read(kHeader, 0x100, back.size(), &done, back.data()), 0);
  for (size_t i = 0; i < want.size(); ++i) want[i] = old[i] & data[i];
  EXPECT_TRUE(back == want);
  EXPECT_FALSE(back == data);
}

// Every failure ends with -EIO within its bound of virtual time, with the
// length done counting what succeeded or the failed sector.
TEST_F(Mtd, FailuresEndInBoundedTimeWithEio) {
  struct Row {
    const char* what;
    sim_spi_prom_fault_kind fault;
    uint8_t opcode;
    unsigned nth;
    Op op;
    int dev;
    uint64_t offset, len;
    uint64_t done;  // length done, or the failure address (partition-relative)
    uint64_t polls;        // controller status reads, at least
    uint64_t busy_reads;   // PROM status reads answered busy, at least
    uint64_t min_ms, max_ms;  // virtual time
    const char* log;          // a level-3 line, and how often it appears
    size_t log_n;
  };
  const Row rows[] = {
      {"controller never done", SIM_SPI_PROM_NEVER_DONE, 0, 1, kWrite, kHeader, 0, 256, 0,
       2 * 2501, 0, 5002, 11000, "[cpld-spi] write enable for spi flash device failed", 1},
      {"controller stops on the second read", SIM_SPI_PROM_NEVER_DONE, 0x03, 2, kRead, kImage, 0,
       1024, 256, 2 * 2501, 0, 5002, 11000,
       "[cpld-spi] read/write not done. status_reg 0x0, rdsr 0x0", 2},
      {"PROM stuck busy after the second page", SIM_SPI_PROM_STUCK_BUSY, 0x02, 2, kWrite, kImage,
       0, 768, 256, 0, 2501, 2500, 6000, "[cpld-spi] spi prom not ready", 1},
      {"PROM stuck after the second sector erase", SIM_SPI_PROM_STUCK_BUSY, 0xD8, 2, kErase,
       kImage, 0, 3 * kSector, kSector, 0, 20001, 20000, 41000,
       "[cpld-spi] erase operation timed out", 1},
      {"unprotect refused, write", SIM_SPI_PROM_WRSR_REFUSED, 0, 0, kWrite, kImage, 0, 256, 0,
       2501, 0, 2501, 6000, "[cpld-spi] failed to unprotect spi prom device", 1},
      {"unprotect refused, erase", SIM_SPI_PROM_WRSR_REFUSED, 0, 0, kErase, kImage, 0, kSector,
       kFailAddrUnknown, 2501, 0, 2501, 6000, "[cpld-spi] failed to unprotect SPI device", 1},
  };
  std::vector<uint8_t> data = pattern(3 * kSector, 5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    load_prom();
    sim_spi_prom_set_fault(prom_, r.fault, r.opcode, r.nth);
    uk_log_clear();
    const sim_spi_prom_counts c0 = counts();
    const uint64_t t0 = uk_clock_now_ns();
    std::vector<uint8_t> buf(r.len, 0xEE);
    size_t done = 0;
    uint64_t fail = 0;
    const int ret =
        request(r.op, r.dev, r.offset, r.len, &done, &fail, r.op == kRead ? buf.data() : data.data());
    const uint64_t ms = (uk_clock_now_ns() - t0) / 1'000'000;
    const sim_spi_prom_counts c = counts();
    EXPECT_EQ(ret, -kEIO);
    EXPECT_EQ(r.op == kErase ? fail : done, r.done);
    EXPECT_GE(c.status_polls - c0.status_polls, r.polls);
    EXPECT_GE(c.busy_status_reads - c0.busy_status_reads, r.busy_reads);
    EXPECT_GE(ms, r.min_ms);
    EXPECT_LE(ms, r.max_ms);
    EXPECT_EQ(uk_log_count(r.log, 3), r.log_n) << r.log;
    if (r.op == kRead) {
      // The bytes before the failed command are the PROM's, and only those count.
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 256, prom_bytes(kImageBase, 256).begin()));
    }
    if (r.fault == SIM_SPI_PROM_WRSR_REFUSED) {
      EXPECT_EQ(count_opcode(0x02) + count_opcode(0xD8), 0u);
    }
    ASSERT_EQ(uk_rmmod("boardctl"), 0);
  }
}

// The character device's write loop stops at the driver's -EIO after one
// call; were the failure answered as "0 bytes done", it would call forever.
TEST_F(Mtd, CharacterDeviceWriteLoopEnds) {
  load_prom("boardctl_hooked");
  sim_spi_prom_timing(prom_, 0);
  sim_spi_prom_set_fault(prom_, SIM_SPI_PROM_WRSR_REFUSED, 0, 0);
  const std::vector<uint8_t> data = pattern(256, 6);
  EXPECT_EQ(uk_mtdchar_write(kHeader, 0, data.data(), data.size(), 1000), -kEIO);
  EXPECT_EQ(count_opcode(0x01), 1u);  // one call: one unprotect

  ASSERT_EQ(hook<int()>("boardctl_test_mtd_write_failures_as_zero")(), 0);
  sim_spi_prom_clear_commands(prom_);
  // Each call waits out its time-out; any limit of calls is reached.
  EXPECT_EQ(uk_mtdchar_write(kHeader, 0, data.data(), data.size(), 100), -kELOOP);
  EXPECT_EQ(count_opcode(0x01), 100u);
  EXPECT_EQ(count_opcode(0x02), 0u);
}

// Two threads on the two partitions: the mutex keeps their commands apart
// (the controller model reports any overlap) and both images land.
TEST_F(Mtd, TwoThreadsAreSerialised) {
  load_prom();
  sim_spi_prom_timing(prom_, 0);
  struct Job {
    int dev;
    uint32_t base;
    std::vector<uint8_t> data;
    int failures = 0;
  };
  Job jobs[2] = {{kImage, kImageBase, pattern(4096, 7)}, {kHeader, 0, pattern(4096, 8)}};
  auto run = [](Job* j) {
    for (int round = 0; round < 8; ++round) {
      uint64_t fail = 0;
      size_t done = 0;
      std::vector<uint8_t> back(j->data.size());
      j->failures += uk_mtd_erase(j->dev, 0, kSector, &fail) != 0;
      j->failures += uk_mtd_write(j->dev, round * 16, j->data.size(), &done, j->data.data()) != 0;
      j->failures += uk_mtd_read(j->dev, round * 16, back.size(), &done, back.data()) != 0;
      j->failures += back != j->data;
    }
  };
  std::thread a(run, &jobs[0]), b(run, &jobs[1]);
  a.join();
  b.join();
  for (const Job& j : jobs) {
    EXPECT_EQ(j.failures, 0);
    EXPECT_TRUE(prom_bytes(j.base + 7 * 16, j.data.size()) == j.data);
  }
}

}  // namespace
