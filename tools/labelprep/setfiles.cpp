// The relabeller: /sbin/setfiles with the targeted policy's file contexts.
#include <cerrno>
#include <cstring>

#include "labelprep.h"

namespace {
constexpr const char* kSetfiles = "/sbin/setfiles";
constexpr const char* kFileContexts = "/etc/selinux/targeted/contexts/files/file_contexts";

// execve takes the vector as char* const[]; it never writes through it.
char* arg(const char* s) { return const_cast<char*>(s); }
}  // namespace

int run_setfiles(const char* root) noexcept {
  if (root == nullptr) return EINVAL;
  if (std::strcmp(root, "/") == 0) {
    char* const argv[] = {arg(kSetfiles), arg("-V"), arg(kFileContexts), arg("/"), nullptr};
    return run_program(kSetfiles, argv);
  }
  // Another root: the file contexts apply with the root's prefix taken off.
  char* const argv[] = {arg(kSetfiles), arg("-V"),          arg("-r"), arg(root),
                        arg(kFileContexts), arg(root), nullptr};
  return run_program(kSetfiles, argv);
}
