// Preloaded into a program under test: its system log lines go to the file
// $SYSLOG_CAPTURE instead, one a line as "LEVEL TEXT" with the text's
// backslashes and newlines escaped (\\ and \n).  openlog is recorded as
// "openlog IDENT OPTIONS FACILITY" (numbers in decimal).
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void append(const std::string& line) {
  const char* path = std::getenv("SYSLOG_CAPTURE");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

void capture(int priority, const char* format, va_list ap) {
  char text[4096];
  vsnprintf(text, sizeof text, format, ap);
  std::string line = std::to_string(LOG_PRI(priority)) + " ";
  for (const char* p = text; *p; ++p) {
    if (*p == '\\') line += "\\\\";
    else if (*p == '\n') line += "\\n";
    else line += *p;
  }
  append(line + "\n");
}

}  // namespace

extern "C" {

void openlog(const char* ident, int option, int facility) {
  append(std::string("openlog ") + (ident ? ident : "(null)") + " " + std::to_string(option) + " " +
         std::to_string(facility) + "\n");
}

void closelog(void) {}

void vsyslog(int priority, const char* format, va_list ap) { capture(priority, format, ap); }

void __vsyslog_chk(int priority, int, const char* format, va_list ap) { capture(priority, format, ap); }

void syslog(int priority, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  capture(priority, format, ap);
  va_end(ap);
}

void __syslog_chk(int priority, int, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  capture(priority, format, ap);
  va_end(ap);
}

}  // extern "C"
