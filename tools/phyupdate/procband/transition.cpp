// The transition function: for each state, what each event leads to.
#include <cstddef>
#include <cstdint>

#include "messages.h"
#include "procband.h"

namespace {

enum class Rule : uint8_t {
  kKeep,                // the next state is not written
  kToDormant,
  kToUp,
  kToTerminate,
  kLaunchWhenMet,       // check again (recheck): launch when every slot is met, else dormant
  kUpOrDormant,         // a prerequisite gone: up when the exit was announced, else dormant
  kTerminateOrRestart,  // the target exited: terminate for the codes below, else restart
};

constexpr int kFirstEvent = PROCBAND_EVENT_PREREQ_PRESENT;
constexpr int kLastEvent = PROCBAND_EVENT_TIMER;
constexpr int kEventCount = kLastEvent - kFirstEvent + 1;

struct StateRules {
  procband_state state;
  Rule on[kEventCount];  // events 2 to 8
};

using enum Rule;

// Events:                   2 present       3 gone        4 announced   5 exited             6 killed      7 interrupt   8 timer
constexpr StateRules kRules[] = {
    {PROCBAND_STATE_INIT,      {kToDormant,     kToDormant,   kToDormant,   kToDormant,          kToDormant,   kToDormant,   kToDormant}},
    {PROCBAND_STATE_DORMANT,   {kLaunchWhenMet, kKeep,        kToTerminate, kToDormant,          kToDormant,   kToTerminate, kLaunchWhenMet}},
    {PROCBAND_STATE_LAUNCH,    {kToTerminate,   kToTerminate, kToTerminate, kToTerminate,        kToTerminate, kToTerminate, kToTerminate}},
    {PROCBAND_STATE_UP,        {kToUp,          kUpOrDormant, kToUp,        kTerminateOrRestart, kToTerminate, kToUp,        kToUp}},
    {PROCBAND_STATE_RESTART,   {kToTerminate,   kToTerminate, kToTerminate, kToTerminate,        kToTerminate, kToTerminate, kToTerminate}},
    {PROCBAND_STATE_TERMINATE, {kKeep,          kKeep,        kKeep,        kKeep,               kKeep,        kKeep,        kKeep}},
};

consteval bool rows_follow_states() {
  std::size_t i = 0;
  for (const StateRules& row : kRules) {
    if (static_cast<std::size_t>(row.state) != i + 1) return false;
    ++i;
  }
  return i == PROCBAND_STATE_TERMINATE;
}
static_assert(rows_follow_states(), "kRules rows must follow the states 1 to 6");

// Exit codes after which a target is not restarted.
constexpr int kFinalExitCodes[] = {69, 70, 71, 76, 100};

bool is_final_exit_code(int code) {
  for (int final_code : kFinalExitCodes) {
    if (code == final_code) return true;
  }
  return false;
}

}  // namespace

extern "C" void procband_transition(int state, int event, int datum, int* next) noexcept {
  if (state < PROCBAND_STATE_INIT || state > PROCBAND_STATE_TERMINATE) {
    PROCBAND_SAY(kInvalidCurrentState, state);
    procband_stop_and_end();
  }
  if (event < kFirstEvent || event > kLastEvent) return;  // no such event: nothing changes
  switch (kRules[state - 1].on[event - kFirstEvent]) {
    case kKeep:
      return;
    case kToDormant:
      *next = PROCBAND_STATE_DORMANT;
      return;
    case kToUp:
      *next = PROCBAND_STATE_UP;
      return;
    case kToTerminate:
      *next = PROCBAND_STATE_TERMINATE;
      return;
    case kLaunchWhenMet:
      *next = procband_check_prerequisites(1) ? PROCBAND_STATE_LAUNCH : PROCBAND_STATE_DORMANT;
      return;
    case kUpOrDormant:
      *next = procband_ctx.exit_notified ? PROCBAND_STATE_UP : PROCBAND_STATE_DORMANT;
      return;
    case kTerminateOrRestart:
      *next = is_final_exit_code(datum) ? PROCBAND_STATE_TERMINATE : PROCBAND_STATE_RESTART;
      return;
  }
}
