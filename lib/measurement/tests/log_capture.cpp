/*
 * Stands in for the system log: both entry points format the line and append it to one
 * mutex-guarded list, which take empties.
 */
#include "log_capture.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex mu;
std::vector<logcap::Line> lines;

void add(int priority, const char* format, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, format, ap);
  std::lock_guard<std::mutex> lock(mu);
  // LOG_PRI drops the facility bits: LOG_DAEMON | LOG_ERR, 24 + 3 = 27, is stored as 3.
  lines.push_back({LOG_PRI(priority), text});
}
}  // namespace

extern "C" void syslog(int priority, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  add(priority, format, ap);
  va_end(ap);
}

// With fortified headers glibc turns syslog calls into this one, whose extra int is ignored here.
extern "C" void __syslog_chk(int priority, int, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  add(priority, format, ap);
  va_end(ap);
}

namespace logcap {

std::vector<Line> take() {
  std::lock_guard<std::mutex> lock(mu);
  std::vector<Line> out;
  out.swap(lines);
  return out;
}

std::vector<Line> matching(const std::vector<Line>& all, const std::string& text) {
  std::vector<Line> out;
  for (const auto& l : all)
    if (l.text == text) out.push_back(l);
  return out;
}

}  // namespace logcap
