// tallyd's start-up reload of the ZKV data file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "planted.h"
#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

// Puts a data file in place, starts the daemon and drains it with hup_and_get to see what the
// preload queued. The file has to be there before start(), as the daemon reads it once, ahead of
// its main loop. Good files must come back record by record in file order, refused ones must leave
// only the eof. The mode is set explicitly because the preload refuses a file that others can
// write.
void write_data_file(const std::string& data, mode_t mode = 0600) {
  testsupport::write_file(kDataFile, data);
  chmod(kDataFile, mode);
}

TEST_F(TallyD, RecordsAreHandedOutFirstInFileOrder) {
  // The 100 bytes at the end are less than a 320-byte record (256 for the name, 64 for the
  // digest), so they must yield no message.
  write_data_file(record("c.pkg", digest_of(3)) + record("a.pkg", digest_of(1)) +
                  record("b.pkg", digest_of(2)) + std::string(100, 'x'));
  start();
  ASSERT_TRUE(extend(digest_of(4)));
  EXPECT_EQ(hup_and_get(), message_line(1, digest_of(3)) + message_line(1, digest_of(1)) +
                               message_line(1, digest_of(2)) + message_line(1, digest_of(4)) +
                               message_line(3, Digest{}) + "closed\n");
  expect_log("Start loading package qiv.", LOG_INFO);
  expect_log("Package name ", LOG_INFO, 3);
  for (const char* name : {"c.pkg", "a.pkg", "b.pkg"}) expect_log(std::string("Package name ") + name, LOG_INFO);
  expect_log("Finish loading package qiv.", LOG_INFO);
  EXPECT_EQ(tallykit::find_log("Package name ").size(), 3u);
}

TEST_F(TallyD, AnUnterminatedNameIsLoggedAsItsWhole256Bytes) {
  std::string name(256, 'n');
  name[0] = 'A';
  name[255] = 'Z';
  // With no NUL in the name the digest follows it directly; a log call without a length limit
  // would run on into it.
  std::string rec = name + std::string(reinterpret_cast<const char*>(digest_of(5).data()), 64);
  write_data_file(rec);
  start();
  auto lines = tallykit::wait_for_log("Package name ");
  ASSERT_EQ(lines.size(), 1u);
  // 13 is the length of "Package name "; comparing the whole rest of the line also catches extra
  // bytes.
  EXPECT_EQ(lines[0].text.substr(lines[0].text.find("Package name ") + 13), name);
  EXPECT_EQ(hup_and_get(), message_line(1, digest_of(5)) + message_line(3, Digest{}) + "closed\n");
}

// Whatever someone else left at the data file's name is skipped, without a
// wait on a FIFO, and the daemon starts with an empty queue.
TEST_F(TallyD, PlantedDataFilesAreNotPreloaded) {
  const std::string forged = record("forged", digest_of(66));
  struct Case {
    std::string what;
    std::function<void()> plant;
    const char* error;
  };
  std::vector<Case> cases;
  for (const auto& c : testsupport::planted_cases()) {
    // For a symlink O_NOFOLLOW makes the open itself fail; the other cases are expected to fail
    // with the ownership check's error.
    const bool link = c.kind == testsupport::Planted::kSymlink;
    // The kind is copied because c no longer exists when the lambda runs.
    cases.push_back({c.name,
                     [&, kind = c.kind] {
                       testsupport::write_file("/tmp/elsewhere", forged);
                       ASSERT_EQ(chmod("/tmp/elsewhere", 0644), 0);
                       testsupport::plant(kind, kDataFile, "/tmp/elsewhere", forged);
                     },
                     link ? "Too many levels of symbolic links" : "Operation not permitted"});
  }
  cases.push_back(
      {"writable by others", [&] { write_data_file(forged, 0666); }, "Operation not permitted"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(kDataFile);
    unlink("/tmp/elsewhere");
    // Lines of the previous round would otherwise satisfy the log checks below.
    testsupport::sh("truncate -s 0 \"$NSRUN_SYSLOG\"");
    c.plant();
    start();
    // A fatal assertion inside plant or start leaves only that function, so the loop has to stop
    // here.
    ASSERT_FALSE(HasFailure()) << "the daemon did not start";
    expect_log(std::string("ERROR: Can not open zkv data file - ") + c.error +
                   ", zkv data collection aborted.",
               LOG_ERR);
    EXPECT_TRUE(tallykit::find_log("Finish loading").empty());
    EXPECT_EQ(hup_and_get(), message_line(3, Digest{}) + "closed\n");
    // The next round's daemon can create its semaphore only after this one has ended and removed
    // its own.
    EXPECT_EQ(wait_daemon(), 0);
  }
  testsupport::remove_tree(kDataFile);
  unlink("/tmp/elsewhere");
}

}  // namespace
}  // namespace tallyd_test
