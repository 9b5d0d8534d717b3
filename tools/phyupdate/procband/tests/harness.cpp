// procband_harness: the launcher in front of an entry that shows what it was
// given.  The entry writes two JSON lines on standard output and flushes them:
//   {"argv":["...",...],"pid":N}
//   {"env":{"NAME":"value" or null,...}}   (the names of ENTRY_SHOW, comma-separated)
// then sleeps ENTRY_SLEEP milliseconds, with ENTRY_WAIT_STDIN=1 also waits
// until its standard input ends, and returns ENTRY_RC.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "procband.h"
#include "quillet.h"

namespace {

std::string json_string(const char* text) {
  if (!text) return "null";
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  return out + "\"";
}

long number_from(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::strtol(value, nullptr, 10) : 0;
}

int show_and_return(int argc, char** argv) {
  std::string line = "{\"argv\":[";
  for (int i = 0; i < argc; ++i) {
    if (i) line += ',';
    line += json_string(argv[i]);
  }
  line += "],\"pid\":" + std::to_string(::getpid()) + "}\n";

  line += "{\"env\":{";
  const std::string names = std::getenv("ENTRY_SHOW") ? std::getenv("ENTRY_SHOW") : "";
  bool first = true;
  for (std::size_t at = 0; at < names.size();) {
    std::size_t comma = names.find(',', at);
    if (comma == std::string::npos) comma = names.size();
    const std::string name = names.substr(at, comma - at);
    if (!name.empty()) {
      if (!first) line += ',';
      line += json_string(name.c_str());
      line += ':';
      line += json_string(std::getenv(name.c_str()));
      first = false;
    }
    at = comma + 1;
  }
  line += "}}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);

  const long sleep_ms = number_from("ENTRY_SLEEP");
  if (sleep_ms > 0) {
    const timespec pause{sleep_ms / 1000, (sleep_ms % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
  }
  if (number_from("ENTRY_WAIT_STDIN") == 1) {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
  }
  return static_cast<int>(number_from("ENTRY_RC"));
}

}  // namespace

int main(int argc, char** argv) {
  __quillet_init_tls_var_for_memory_tracking();
  return procband_main(argc, argv, show_and_return);
}
