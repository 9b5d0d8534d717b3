// The show-command dispatcher (cs_show_commands) with any command text and
// file name: the last character picks the command, command 5 reads two
// module numbers from the file name, commands 2 and 4 turn the name into a
// path.  The target covers /tmp and /mnt with tmpfs mounts of its own (the
// report files and the devices' mount directories).  Checks, from the
// commands' rules:
// - an unknown command prints exactly its "command ... file name ..." line;
// - command 5 shows the report of the module numbers that "%d/%d" reads
//   (a report file is made for the numbers the model reads, so a command
//   that read others shows none), and shows the same as the display called
//   with those numbers; command 3 shows the same as the local display;
// - a remote name is refused with the unsupported-operation line, a name
//   that cannot be turned into a path with result 3 (command 2) or 15
//   (command 4); a directory gives 8;
// - nothing of the tracked allocator is left.
//
// Input: the command text, a NUL, the file name (up to the next NUL).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "check.h"
#include "private_mounts.h"
#include "quillet.h"
#include "scanf_number.h"
#include "stdout_capture.h"
#include "vouch.h"

namespace {

// The module numbers of command 5: both -1 unless read.
struct Modules {
  int first = -1, second = -1;
  bool overflow = false;
};

Modules modules_of(const std::string& file) {
  Modules m;
  size_t at = 0;
  const auto first = fuzzsupport::scanf_number(file, at, m.overflow);
  if (!first) return m;
  m.first = *first;
  if (at < file.size() && file[at] == '/') {
    ++at;
    if (const auto second = fuzzsupport::scanf_number(file, at, m.overflow)) m.second = *second;
  }
  return m;
}

std::string report_file(const Modules& m) {
  return m.first < 0 ? "/tmp/csinfo"
                     : "/tmp/csinfo." + std::to_string(m.first) + "-" + std::to_string(m.second);
}

bool remote(const std::string& name) {
  for (const char* scheme : {"tftp:", "ftp:", "scp:", "rcp:"})
    if (name.rfind(scheme, 0) == 0) return true;
  return false;
}

// Whether the name turns into a path (the conversion has its own target).
bool converts(const std::string& name) {
  char* path = convert_filename_from_norvex_to_linux(name.c_str());
  __quillet_free(path);
  return path != nullptr;
}

void write_file(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
}

void check_display(const std::string& command, const std::string& file, const std::string& out) {
  const char last = command.empty() ? '\0' : command.back();
  if (last == '3') {
    const std::string local =
        fuzzsupport::stdout_of([] { code_sign_show_software_authenticity_command(-1, -1); });
    FUZZ_CHECK(out == local, "command 3 shows something other than the local display");
    return;
  }
  const Modules m = modules_of(file);
  if (m.overflow) return;
  const std::string shown = fuzzsupport::stdout_of(
      [&] { code_sign_show_software_authenticity_command(m.first, m.second); });
  FUZZ_CHECK(out == shown, "command 5 does not show modules %d/%d", m.first, m.second);
  FUZZ_CHECK(out.find("report of " + report_file(m)) != std::string::npos, "no report of %d/%d",
             m.first, m.second);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  struct stat st;
  // Report files lie in /tmp, mount directories in /mnt; the verification
  // result goes to /tarnvol where there is one.
  const bool result_dir = stat("/tarnvol", &st) == 0;
  if (!(result_dir ? fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/tmp", "/mnt", "/tarnvol"})
                   : fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/tmp", "/mnt"})))
    std::abort();
  mkdir("/mnt/dev", 0755);
  mkdir("/mnt/dev/a", 0755);
  write_file("/mnt/dev/short.bin", std::string(100, 'p'));
  write_file("/tmp/csinfo", "report of /tmp/csinfo\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t command_length = strnlen(text, size);
  const std::string command(text, command_length);
  const std::string file =
      command_length < size
          ? std::string(text + command_length + 1,
                        strnlen(text + command_length + 1, size - command_length - 1))
          : std::string();
  const char last = command.empty() ? '\0' : command.back();
  const Modules modules = modules_of(file);
  const std::string module_report = report_file(modules);
  if (last == '5' && modules.first >= 0 && !modules.overflow)
    write_file(module_report, "report of " + module_report + "\n");

  int result = -1;
  const std::string out =
      fuzzsupport::stdout_of([&] { result = cs_show_commands(command.c_str(), file.c_str(), 1); });

  switch (last) {
    case '1':
    case '3':
    case '5':
      FUZZ_CHECK(result == 0, "command %c gave %d", last, result);
      if (last != '1') check_display(command, file, out);
      break;
    case '2':
      FUZZ_CHECK(result == 0, "command 2 gave %d", result);
      if (remote(file))
        FUZZ_CHECK(out == "%Error processing " + file + ": Unsupported operation\n",
                   "remote name shown as [%s]", out.c_str());
      else if (!converts(file))
        FUZZ_CHECK(out.find("%Error processing " + file + ": " + code_sign_decode_error_string(3) +
                            "\n") != std::string::npos,
                   "unconverted name shown as [%s]", out.c_str());
      break;
    case '4':
      if (!converts(file)) FUZZ_CHECK(result == 15, "an unconverted name gave %d", result);
      if (file == "dev:a" || file == "dev:") FUZZ_CHECK(result == 8, "a directory gave %d", result);
      FUZZ_CHECK(result >= 0 && result <= 91, "result %d", result);
      break;
    default:
      FUZZ_CHECK(result == 0, "an unknown command gave %d", result);
      FUZZ_CHECK(out == "\ncommand " + command + " file name " + file,
                 "unknown command shown as [%s]", out.c_str());
  }
  if (module_report != "/tmp/csinfo") unlink(module_report.c_str());
  FUZZ_CHECK(quillet_outstanding_total() == 0, "tracked blocks left");
  return 0;
}
