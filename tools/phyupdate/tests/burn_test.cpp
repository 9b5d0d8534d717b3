// Firmware updates end to end: phyupdate and the PHY programming library
// writing a W25Q32-class part behind the simulated PHY's NVR flash interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "phyupdate_run.h"

namespace phyupdate_test {
namespace {

constexpr char kProgress[] = "\nBay 0 Phy upgrade is in progress. Will take time. Please wait.... \n";
constexpr char kSuccess[] = "\nBay 0 PHY firmware update completed successfully\n";
constexpr char kUpgradeFailed[] = "mwr_firmware_upgrade failed with error = ";

std::string failure_line(int result) {
  return "\nBay 0 PHY  firmware update failed with error " + std::to_string(result) + "\n";
}

class BurnTest : public PhyupdateTest {
 protected:
  std::string flash() const { return testsupport::read_file(path("flash.bin")); }
  Outcome burn(const std::string& image, std::map<std::string, std::string> env = {}) {
    env["MIISIM_STATE"] = path("flash.bin");
    return run({"-f", write("image.bin", image)}, env);
  }
};

TEST_F(BurnTest, WritesTheImageBeforeItsTrailer) {
  const std::string firmware = random_bytes(1500, 1);
  const Outcome r = burn(with_trailer(firmware));
  EXPECT_EQ(r.out, std::string(kProgress) + kSuccess);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count("violation"), 0u);
  EXPECT_EQ(r.count("socket"), 1u);
  EXPECT_EQ(r.count("close"), 1u);
  const std::string array = flash();
  ASSERT_EQ(array.size(), 4u << 20);
  EXPECT_EQ(array.substr(0, firmware.size()), firmware);
  EXPECT_EQ(array.find_first_not_of('\xFF', firmware.size()), std::string::npos);
  std::cout << "MII ioctls for " << firmware.size() << " firmware bytes: "
            << r.count("read") + r.count("write") << " (" << r.count("read") << " reads)\n";
}

struct LibraryFailure {
  const char* name;
  std::string image;
  std::map<std::string, std::string> env;
  int result;
};

TEST_F(BurnTest, LibraryFailuresAreReportedAndExitOne) {
  const std::string firmware = random_bytes(600, 2);
  std::string badTrailer = with_trailer(firmware);
  badTrailer.back() = static_cast<char>(badTrailer.back() ^ 1);
  const LibraryFailure cases[] = {
      {"bad trailer", badTrailer, {}, 207},
      {"one byte", "\x5A", {}, 207},
      {"larger than the part", with_trailer(random_bytes((512u << 10) + 100, 3)),
       {{"MIISIM_FLASH", "M25P40"}}, 208},
      {"read-back differs", with_trailer(firmware), {{"MIISIM_FAULTS", "flip@0x10"}}, 209},
  };
  for (const LibraryFailure& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::remove_tree(path("flash.bin"));
    testsupport::remove_tree(path("flash.bin.nv"));
    // The part holds an earlier image.
    const std::string earlier = with_trailer(random_bytes(300, 4));
    ASSERT_EQ(burn(earlier, c.env).status, c.result == 209 ? 1 : 0);
    const std::string before = flash();
    const Outcome r = burn(c.image, c.env);
    EXPECT_EQ(r.out, kProgress + failure_line(c.result));
    EXPECT_EQ(r.err, std::string(kUpgradeFailed) + "-5\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.count("violation"), 0u);
    if (c.result == 207 || c.result == 208) {
      EXPECT_EQ(flash(), before);  // untouched
    }
  }
}

TEST_F(BurnTest, FailedWriteMidBurnEndsInFailure) {
  const Outcome r = burn(with_trailer(random_bytes(600, 5)), {{"MIISIM_FAIL_WRITE_AT", "200"}});
  EXPECT_EQ(r.out.find(kSuccess), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nBay 0 PHY  firmware update failed with error "), std::string::npos);
  EXPECT_NE(r.out.find("mwr570_exit failed with error -1\n"), std::string::npos);
  // The write gave up the socket; the closing step reports it, once.
  EXPECT_EQ(r.err, "Error in  the socket: Bad file descriptor\n" + std::string(kUpgradeFailed) + "-6\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.count("close"), 1u);
  EXPECT_EQ(r.count("write"), 200u);  // nothing after the failed one reached the PHY
}

TEST_F(BurnTest, FailedReadAnywhereNeverReportsSuccess) {
  const std::string image = with_trailer(random_bytes(600, 6));
  for (const char* at : {"1", "40", "400", "4000"}) {
    SCOPED_TRACE(at);
    const Outcome r = burn(image, {{"MIISIM_FAIL_READ_AT", at}});
    EXPECT_EQ(r.out.rfind(kProgress + std::string("\nBay 0 PHY  firmware update failed with error "), 0), 0u) << r.out;
    EXPECT_EQ(r.err, std::string(kUpgradeFailed) + "-5\n");
    EXPECT_EQ(r.status, 1);
  }
}

// The library saves 1E.C001, C450, C451 and 0100 before it takes the flash
// interface and writes them back when it returns it.  A save whose read
// failed is not written back: its 0xFFFF would be no value the PHY held (in
// 1E.0100, a start of opcode 0xFF with write and hold).
TEST_F(BurnTest, FailedSaveReadIsNotWrittenBack) {
  const std::string image = with_trailer(random_bytes(600, 9));
  const char* saved[] = {"reg=0xc001", "reg=0xc450", "reg=0xc451", "reg=0x0100"};
  for (int at = 1; at <= 4; ++at) {
    SCOPED_TRACE(at);
    const Outcome r = burn(image, {{"MIISIM_FAIL_READ_AT", std::to_string(at)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(kUpgradeFailed) + "-5\n");
    EXPECT_EQ(r.count("violation"), 0u);
    const std::string failed = r.log.at(1 + at);  // socket, 1E.C452 = 3, then the saves
    ASSERT_NE(failed.find("failed"), std::string::npos) << failed;
    for (const std::string& line : r.log) {
      if (line.rfind("write phy_id=0x001e ", 0) != 0) continue;
      for (const char* reg : saved)
        EXPECT_EQ(line.find(std::string(reg) + " value=0xffff"), std::string::npos) << line;
    }
  }
}

// A whole burn on the NVR interface's own timing, with transfers refused
// unless the PHY processor is halted.  At the default SPI clock every
// transfer has ended before the next MDIO access: the library never finds
// the interface busy.  With an SPI clock slower than one access the same
// sequence starts transfers while the last one still runs; the model refuses
// and records them, and the update fails.
TEST_F(BurnTest, InterfaceTimingAndHaltRequired) {
  const std::string firmware = random_bytes(3000, 10);
  const auto busyReads = [](const Outcome& r) {
    std::size_t busy = 0;
    for (const std::string& line : r.log)
      if (line.rfind("read phy_id=0x001e reg=0x0100 ", 0) == 0)
        busy += (std::stoul(line.substr(line.rfind('=') + 1), nullptr, 16) & 0x0100) != 0;
    return busy;
  };
  const Outcome r = burn(with_trailer(firmware), {{"MIISIM_NVR_HALT", "1"}});
  EXPECT_EQ(r.out, std::string(kProgress) + kSuccess);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count("violation"), 0u);
  EXPECT_EQ(busyReads(r), 0u);
  const std::string array = flash();
  EXPECT_EQ(array.substr(0, firmware.size()), firmware);
  EXPECT_EQ(array.find_first_not_of('\xFF', firmware.size()), std::string::npos);

  // 100 kHz at the divider 16: one byte takes longer than an MDIO access.
  const Outcome slow = burn(with_trailer(firmware),
                            {{"MIISIM_NVR_HALT", "1"}, {"MIISIM_NVR_SPI_BASE_HZ", "1600000"}});
  EXPECT_EQ(slow.status, 1);
  EXPECT_EQ(slow.out.find(kSuccess), std::string::npos);
  std::size_t busyStarts = 0;
  for (const std::string& line : slow.log)
    busyStarts += line == "violation: flash: 1E.0100 start while bit 8 (busy) is set";
  EXPECT_GT(busyStarts, 0u);
  EXPECT_GT(busyReads(slow), 0u);
}

// Inputs refused before the PHY is touched: the flash keeps its earlier
// image, byte for byte.  A FIFO with no writer is opened without waiting for
// one (should the open block, a writer comes after ten seconds and the test
// fails instead of hanging).
TEST_F(BurnTest, BadImageFilesLeaveTheFlashAsItWas) {
  ASSERT_EQ(burn(with_trailer(random_bytes(300, 11))).status, 0);
  const std::string before = flash();
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(path("directory").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string file;
    std::string out, err;
  } const cases[] = {
      {"no firmware, CRC 0000", write("two.bin", std::string(2, '\0')), kProgress + failure_line(207),
       std::string(kUpgradeFailed) + "-5\n"},
      {"FIFO", path("fifo"), "",
       "Error during file stat. Error: Invalid argument\n" + std::string(kUpgradeFailed) + "-3\n"},
      {"directory", path("directory"), "",
       "Error during file stat. Error: Is a directory\n" + std::string(kUpgradeFailed) + "-3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable done_cv;
    bool done = false;
    std::thread writer([&] {
      std::unique_lock lock(m);
      if (done_cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
      const int fd = open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    });
    const Outcome r = run({"-f", c.file}, {{"MIISIM_STATE", path("flash.bin")}});
    {
      std::lock_guard lock(m);
      done = true;
    }
    done_cv.notify_one();
    writer.join();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.count("read") + r.count("write"), 0u);
    EXPECT_EQ(flash(), before);
  }
}

TEST_F(BurnTest, FailedSocketCloseAfterABurnIsReported) {
  const std::string firmware = random_bytes(600, 7);
  const Outcome r = burn(with_trailer(firmware), {{"MIISIM_CLOSE_ERRNO", "5"}});
  EXPECT_EQ(r.out, std::string(kProgress) + kSuccess + "mwr570_exit failed with error -1\n");
  EXPECT_EQ(r.err, "Error in  the socket: Input/output error\n" + std::string(kUpgradeFailed) + "-6\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.count("close"), 1u);
  EXPECT_EQ(flash().substr(0, firmware.size()), firmware);
}

TEST_F(BurnTest, VersionThenUpdateEachWithItsOwnSocket) {
  const std::string firmware = random_bytes(600, 8);
  const Outcome r = run({"-V", "-f", write("image.bin", with_trailer(firmware))},
                        {{"MIISIM_STATE", path("flash.bin")}});
  EXPECT_EQ(r.out, "1.2.52.4660\n" + std::string(kProgress) + kSuccess);
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.log.size(), 6u);
  EXPECT_EQ(r.log[0].rfind("socket ", 0), 0u);
  EXPECT_EQ(r.log[5].rfind("close ", 0), 0u);  // after the four version reads
  EXPECT_EQ(r.log[6].rfind("socket ", 0), 0u);
  EXPECT_EQ(r.count("socket"), 2u);
  EXPECT_EQ(r.count("close"), 2u);
}

}  // namespace
}  // namespace phyupdate_test
