// tallyd's system calls, seen through strace: how it closes its
// descriptors, and what its SIGHUP handler does.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "tallyd_fixture.h"

namespace tallyd_test {
namespace {

constexpr char kTrace[] = "/tmp/tallyd.trace";

class TracedTallyD : public TallyD {
 protected:
  // Starts tallyd under strace tracing CALLS into kTrace.
  void start_traced(const std::string& calls) {
    // LeakSanitizer cannot work under a tracer: a sanitized build leaves it
    // out here.
    std::string asan = "detect_leaks=0";
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    tracer_ = std::make_unique<tallykit::Child>(
        std::vector<std::string>{"strace", "-f", "-qq", "-e", "trace=" + calls, "-o", kTrace, TALLYD},
        std::map<std::string, std::string>{{"ASAN_OPTIONS", asan}});
    ASSERT_EQ(ctl({"wait-ready", "10"}).status, 0);
    // The starting process exits once it has forked the daemon, but under
    // strace it stays in the process table until the tracer lets it go and
    // reaps it, which on a loaded machine can come after the daemon is ready.
    auto pids = tallykit::pids_of("tallyd");
    for (int waits = 0; pids.size() > 1 && waits < 1000; ++waits) {
      usleep(10000);
      pids = tallykit::pids_of("tallyd");
    }
    ASSERT_EQ(pids.size(), 1u);
    daemon_ = pids[0];
  }
  // Ends the daemon with a get and returns the trace.
  std::string finish() {
    EXPECT_EQ(hup_and_get(), message_line(3, Digest{}) + "closed\n");
    EXPECT_EQ(tracer_->wait(), 0);
    return testsupport::read_file(kTrace);
  }
  std::unique_ptr<tallykit::Child> tracer_;
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(TracedTallyD, ClosesEveryDescriptorInOneCall) {
  // Closing one by one up to the descriptor limit would take a close per
  // possible descriptor (the limit is at least 1024).
  start_traced("close,close_range");
  std::string calls = finish();
  EXPECT_NE(calls.find("close_range(0, "), std::string::npos);
  EXPECT_LT(count(calls, " close("), 100u) << "not one close per possible descriptor";
}

TEST_F(TracedTallyD, TheSighupHandlerLogsNothing) {
  // Between the signal's delivery and the handler's return no log message
  // may be sent: syslog could block against the main loop's own call.
  start_traced("sendto,rt_sigreturn");
  std::string calls = finish();
  std::istringstream lines(calls);
  bool in_handler = false, seen = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("--- SIGHUP") != std::string::npos) in_handler = seen = true;
    else if (line.find("rt_sigreturn") != std::string::npos) in_handler = false;
    else if (in_handler && line.find("sendto") != std::string::npos) ADD_FAILURE() << "logged in the handler: " << line;
  }
  EXPECT_TRUE(seen) << calls;
  expect_log("Receive signal 1 sighup_rcvd 1", LOG_DEBUG);
}

}  // namespace
}  // namespace tallyd_test
