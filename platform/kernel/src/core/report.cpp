// Reports (faults found in the code under test) and the kernel log ring.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "core.h"
#include "uk_harness.h"

namespace uk {
namespace {

// Collects fault reports and kernel log lines in memory so that a test can count, read, search and
// clear them. Other code adds entries through report, uk_report, log_line and uk_log_append, with
// vformat turning printf arguments into text. Reports stay until they are taken or cleared, while
// the log drops its oldest line once full. One mutex guards both stores, and formatting and stderr
// output happen before it is taken.
std::mutex g_mu;
std::vector<std::string> g_reports;
struct LogLine {
  int level;
  std::string text;
};
std::deque<LogLine> g_log;
constexpr size_t kLogMax = 20000;

bool echo_log() {
  // The environment is read once, at the first logged line; later changes to the variable have no
  // effect.
  static const bool on = std::getenv("UK_PRINTK") != nullptr;
  return on;
}

}  // namespace

std::string vformat(const char* fmt, va_list ap) {
  char buf[1024];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  // vsnprintf returns the length the full text would have had, so it is capped at what the buffer
  // holds: a 1500-character result gives 1023. A formatting error gives an empty string.
  return std::string(buf, n < 0 ? 0 : std::min<size_t>(n, sizeof buf - 1));
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

void report(const std::string& text) {
  std::fprintf(stderr, "uk: REPORT: %s\n", text.c_str());
  std::lock_guard lk(g_mu);
  g_reports.push_back(text);
}

void log_line(int level, const std::string& text) {
  if (echo_log()) std::fprintf(stderr, "<%d>%s\n", level, text.c_str());
  std::lock_guard lk(g_mu);
  if (g_log.size() >= kLogMax) g_log.pop_front();
  g_log.push_back({level, text});
}

}  // namespace uk

using namespace uk;

extern "C" {

void uk_report(const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  report(text);
}

void uk_fatal(const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  // Goes straight to stderr and not into g_reports, since the process ends here.
  std::fprintf(stderr, "uk: FATAL: %s\n", text.c_str());
  std::abort();
}

void uk_log_append(int level, const char* text, uk_size_t len) {
  // The length is explicit, so text needs no terminating zero.
  log_line(level, std::string(text, len));
}

size_t uk_report_count(void) noexcept {
  std::lock_guard lk(g_mu);
  return g_reports.size();
}

// Returns the full length even when the copy is cut: a 40-character report read with size 16
// stores 15 characters and a zero, and returns 40. Size 0 only asks for the length; an index past
// the end gives -1.
int uk_report_get(size_t i, char* buf, size_t size) noexcept {
  std::lock_guard lk(g_mu);
  if (i >= g_reports.size()) return -1;
  const std::string& r = g_reports[i];
  if (size) std::snprintf(buf, size, "%s", r.c_str());
  return static_cast<int>(r.size());
}

// Removes every report containing text and returns how many went; the indexes of later reports
// shift down.
size_t uk_report_take(const char* text) noexcept {
  std::lock_guard lk(g_mu);
  size_t n = 0;
  for (auto it = g_reports.begin(); it != g_reports.end();) {
    if (it->find(text) != std::string::npos) {
      it = g_reports.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

void uk_report_clear(void) noexcept {
  std::lock_guard lk(g_mu);
  g_reports.clear();
}

// A negative level matches lines of all levels.
size_t uk_log_count(const char* text, int level) noexcept {
  std::lock_guard lk(g_mu);
  size_t n = 0;
  for (const auto& l : g_log)
    if ((level < 0 || l.level == level) && l.text.find(text) != std::string::npos) ++n;
  return n;
}

size_t uk_log_dump(char* buf, size_t size) noexcept {
  std::string all;
  {
    std::lock_guard lk(g_mu);
    for (const auto& l : g_log) {
      all += '<';
      all += std::to_string(l.level);
      all += '>';
      all += l.text;
      all += '\n';
    }
  }
  // The copy may be cut to fit, but the return value is the full length without the terminating
  // zero, so a call with size 0 tells how much room is needed.
  if (size) std::snprintf(buf, size, "%s", all.c_str());
  return all.size();
}

void uk_log_clear(void) noexcept {
  std::lock_guard lk(g_mu);
  g_log.clear();
}

}  // extern "C"
