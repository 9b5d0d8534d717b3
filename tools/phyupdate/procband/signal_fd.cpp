// The signal descriptor: the five signals that concern a separately run
// target, blocked and read through poll instead of delivered.
#include "signals.h"

#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "messages.h"
#include "procband.h"

namespace procband {

sigset_t launcher_signals() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGQUIT, SIGCHLD, SIGTERM, SIGUSR1}) sigaddset(&set, sig);
  return set;
}

}  // namespace procband

extern "C" int procband_setup_signal_fd(void) noexcept {
  pollfd& entry = procband_ctx.pollfd[PROCBAND_POLL_SIGNALS];
  if (entry.fd >= 0) return 0;
  const sigset_t set = procband::launcher_signals();
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
    PROCBAND_SAY(kSignalMaskFailed, std::strerror(errno));
    return -1;
  }
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    PROCBAND_SAY(kSignalFdFailed, std::strerror(errno));
    return -1;
  }
  entry = pollfd{fd, POLLIN, 0};
  return 0;
}
