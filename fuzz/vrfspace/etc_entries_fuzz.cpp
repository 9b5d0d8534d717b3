// The private view of a namespace (set_netns_with_etc): any namespace name,
// and any entries in its "/etc/netns/NAME" directory (files, directories,
// links that lead to a file or nowhere) over any counterparts in /etc
// (missing, files, directories, links).  The target covers /etc, /run and
// /dev/shm with tmpfs mounts of its own and makes one network namespace,
// which every name's namespace file leads to.
//
// A model of the view gives, for each entry, what the thread sees at
// "/etc/ENTRY" while inside (the entry's content when it is bound), the
// line printed when an entry is skipped, and what stays at "/etc/ENTRY"
// once the thread is back (an empty file made for a bind, nothing else);
// inside, "/sys" must be the namespace's own (its only interface is "lo").
//
// Input: the name's length (2 bytes, little-endian) and the name (up to its
// first NUL), then entries: a kind byte (bits 0-1 the entry: file,
// directory, link to a file, link to nothing; bits 2-3 its counterpart in
// /etc: none, file, directory, link to a file), a name length and name, a
// content length and content.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "private_mounts.h"
#include "quiet_stderr.h"
#include "read_all.h"
#include "vrfspace.h"

namespace {

constexpr char kBase[] = "/run/netns/.base";
constexpr size_t kEtcNameMax = 254;
constexpr int kMaxEntries = 24;

int g_cwd = -1;

void write_file(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, content.data(), content.size()) < 0) {
  }
  close(fd);
}

enum Kind { kNone, kFile, kDir, kLinkToFile, kLinkToNothing };

// What is at PATH, links told apart by where they lead.
Kind kind_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return kNone;
  if (S_ISDIR(st.st_mode)) return kDir;
  if (!S_ISLNK(st.st_mode)) return kFile;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? kLinkToFile : kLinkToNothing;
}

struct Entry {
  std::string name, content;
  Kind source = kNone, target = kNone;
  std::string target_content;  // what /etc/NAME reads before the call
};

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }
void empty_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
      nftw((dir + "/" + e->d_name).c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  closedir(d);
}

bool plain_entry_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.size() <= 255;
}

// The entries as made: each in /etc/netns/NAME and its counterpart in /etc.
std::vector<Entry> make_entries(const std::string& dir, const uint8_t* data, size_t size) {
  std::vector<Entry> entries;
  std::set<std::string> names = {"netns"};
  size_t at = 0;
  auto take = [&](size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  };
  for (int made = 0; at < size && made < kMaxEntries; ++made) {
    const uint8_t kind = data[at++];
    const std::string raw = take(at < size ? data[at++] : 0);
    const std::string content = take(at < size ? data[at++] : 0);
    const std::string name(raw.c_str());
    if (!plain_entry_name(name) || !names.insert(name).second) continue;
    const std::string source = dir + "/" + name, target = "/etc/" + name;
    const std::string linked = "/run/l-" + std::to_string(made);
    const std::string counterpart = "/run/t-" + std::to_string(made);
    switch (kind & 3) {
      case 0:
        write_file(source, content);
        break;
      case 1:
        mkdir(source.c_str(), 0755);
        break;
      case 2:
        write_file(linked, "linked " + name);
        symlink(linked.c_str(), source.c_str());
        break;
      case 3:
        symlink("/run/nowhere", source.c_str());
        break;
    }
    switch ((kind >> 2) & 3) {
      case 1:
        write_file(target, "etc " + name);
        break;
      case 2:
        mkdir(target.c_str(), 0755);
        break;
      case 3:
        write_file(counterpart, "counterpart " + name);
        symlink(counterpart.c_str(), target.c_str());
        break;
    }
    Entry e{name, content, kind_of(source), kind_of(target),
            fuzzsupport::read_file(target).value_or("")};
    if (e.source == kNone) continue;
    entries.push_back(e);
  }
  return entries;
}

std::string source_content(const Entry& e) {
  return e.source == kFile ? e.content : "linked " + e.name;
}

// What the view makes of one entry: the content /etc/NAME shows inside (or
// nothing when the entry is skipped) and the line printed for a skip.
struct Bound {
  std::optional<std::string> inside;
  std::string line;
};

Bound model(const Entry& e, const std::string& dir) {
  const std::string source = dir + "/" + e.name, target = "/etc/" + e.name;
  const bool regular = e.source == kFile || e.source == kLinkToFile;
  const bool target_there = e.target == kFile || e.target == kDir || e.target == kLinkToFile;
  if (e.target == kDir) return {std::nullopt, "fopen " + target + " failed: Is a directory\n"};
  if (e.target == kLinkToNothing)  // never followed to make a file elsewhere
    return {std::nullopt, "fopen " + target + " failed: " +
                              (regular ? "File exists\n" : "No such file or directory\n")};
  if (!target_there && !regular)
    return {std::nullopt, "fopen " + target + " failed: No such file or directory\n"};
  if (e.source == kDir)
    return {std::nullopt, "bind " + source + " -> " + target + " failed: Not a directory\n"};
  if (e.source == kLinkToNothing)
    return {std::nullopt,
            "bind " + source + " -> " + target + " failed: No such file or directory\n"};
  return {source_content(e), ""};
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::set<std::string> interfaces() {
  std::set<std::string> names;
  if (DIR* d = opendir("/sys/class/net")) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

void make_base_namespace() {
  mkdir("/run/netns", 0755);
  const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  write_file(kBase, "");
  if (own < 0 || unshare(CLONE_NEWNET) != 0 ||
      mount("/proc/thread-self/ns/net", kBase, nullptr, MS_BIND, nullptr) != 0 ||
      setns(own, CLONE_NEWNET) != 0)
    std::abort();
  close(own);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Per-VRF files lie in /etc/netns and are bound over /etc; namespace files
  // lie in /run/netns; the VRF table would be in /dev/shm.
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/etc", "/run", "/dev/shm"})) std::abort();
  make_base_namespace();
  g_cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = std::min<size_t>(data[0] | data[1] << 8, 300);
  const std::string raw(reinterpret_cast<const char*>(data + 2), std::min(length, size - 2));
  const std::string name(raw.c_str());
  const size_t rest = 2 + raw.size();

  const bool plain =
      !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  const bool valid = plain && name.size() <= 255;
  const std::string link = "/run/netns/" + name, dir = "/etc/netns/" + name;
  mkdir("/etc/netns", 0755);
  std::vector<Entry> entries;
  if (valid) {
    symlink(".base", link.c_str());
    if (mkdir(dir.c_str(), 0755) == 0) entries = make_entries(dir, data + rest, size - rest);
  }

  int32_t net = -1, mnt = -1, result = 0, back = 0;
  std::vector<std::optional<std::string>> inside;
  std::set<std::string> seen;
  const std::string lines = fuzzsupport::stderr_of([&] {
    result = set_netns_with_etc(name.c_str(), &net, &mnt);
    if (result != 0) return;
    for (const Entry& e : entries) inside.push_back(fuzzsupport::read_file("/etc/" + e.name));
    seen = interfaces();
    back = reset_netns_with_etc(net, mnt);
  });
  // Coming back into a mount namespace puts the thread at its root; the
  // fuzzer's own paths may be relative.
  if (fchdir(g_cwd) != 0) std::abort();
  FUZZ_CHECK(back == 0, "the way back gave %d", back);

  if (!valid) {
    FUZZ_CHECK(result == (plain ? -36 : -22), "name refused with %d", result);
  } else if (name.rfind("vrf.", 0) == 0) {
    FUZZ_CHECK(result < 0, "a VRF of no table gave %d", result);
  } else {
    FUZZ_CHECK(result == 0, "the view gave %d", result);
    FUZZ_CHECK(seen == std::set<std::string>{"lo"}, "/sys is not the namespace's");
    std::string expected_lines;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const Bound b = name.size() <= kEtcNameMax ? model(e, dir) : Bound{std::nullopt, ""};
      expected_lines += b.line;
      if (b.inside) {
        FUZZ_CHECK(inside[i] == b.inside, "/etc/%s is not bound to its entry", e.name.c_str());
      } else if (e.target == kFile || e.target == kLinkToFile) {
        FUZZ_CHECK(inside[i] == e.target_content, "/etc/%s changed without a bind", e.name.c_str());
      }
      // Back outside: the counterpart as it was, or the empty file a bind
      // needed.
      const bool made = e.target == kNone && b.inside;
      if (made)
        FUZZ_CHECK(
            kind_of("/etc/" + e.name) == kFile && fuzzsupport::read_file("/etc/" + e.name) == "",
            "/etc/%s is not the empty file made for the bind", e.name.c_str());
      else
        FUZZ_CHECK(kind_of("/etc/" + e.name) == e.target &&
                       fuzzsupport::read_file("/etc/" + e.name).value_or("") == e.target_content,
                   "/etc/%s changed outside the view", e.name.c_str());
    }
    FUZZ_CHECK(sorted_lines(lines) == sorted_lines(expected_lines), "lines [%s], expected [%s]",
               lines.c_str(), expected_lines.c_str());
  }

  empty_dir("/etc");
  if (valid && name != ".base") unlink(link.c_str());
  for (int i = 0; i < kMaxEntries; ++i) {
    unlink(("/run/l-" + std::to_string(i)).c_str());
    unlink(("/run/t-" + std::to_string(i)).c_str());
  }
  return 0;
}
