// One worker of the crash run: runs vouchimage over its packages one after
// the other, kills about one run in six (or as set; after a random delay or
// at a chosen point through the fault library) and runs a killed package
// again until it exits 0.  Runs in a process of its own; its figures go to shared memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crash_run {

// Where a run is killed.
enum class Kill {
  kNone,
  kTimer,              // after 0 to 20 ms
  kBeforeRecord,       // before the data-file write
  kTornRecord,         // in the middle of it: a short write
  kAfterConnect,       // connected, nothing sent
  kAfterExtend,        // the extend is out, the reply not read
  kDatabaseWrite,      // at a write of the database or its journal
  kBeforePost,         // before the semaphore's post
  kCount,
};
const char* kill_name(Kill k);

struct WorkerFigures {
  long runs = 0;
  long killed[static_cast<int>(Kill::kCount)] = {};  // runs that died by SIGKILL
  double longest_run_s = 0;
  int bad_status = 0;      // of a run that ended otherwise than 0 or SIGKILL
  char bad_package[64] = {};  // that run's package, or the one stopped at
  bool stopped = false;    // a run outlived the hard limit and was killed
};

struct WorkerSetup {
  std::string vouchimage, verify_stub, fault_library;
  std::vector<std::string> packages;  // paths, in the order to run them
  uint64_t seed = 0;
  int kill_one_in = 6;                // about one run in this many is killed; 0: none
  // A run still alive then is killed as hung: past the 30 s a run waits for
  // its turn at most, so a slow machine never reaches it.
  double hard_limit_s = 60;
};

// Runs every package to a successful end; fills FIGURES.
void run_worker(const WorkerSetup& setup, WorkerFigures& figures);

}  // namespace crash_run
