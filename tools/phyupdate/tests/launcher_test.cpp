// phyupdate started by the process manager: the launcher waits for the
// startup trigger, then runs the tool in the same process over the simulated
// PHY (libmiisim preloaded).
#include <signal.h>

#include <filesystem>
#include <memory>

#include "phyupdate_run.h"
#include "spawned.h"

namespace phyupdate_test {
namespace {

using procband_test::Spawned;
using procband_test::StateWatch;

constexpr char kSuccess[] = "\nBay 0 PHY firmware update completed successfully\n";
// Bound on a whole burn.
constexpr double kBurnSeconds = 100.0;

class LauncherTest : public PhyupdateTest {
 protected:
  LauncherTest() {
    env_ = launcher_env();
    env_["SYSTEM_STARTUP_TRIGGER"] = trigger();
    testsupport::write_file(path("miisim.log"), "");
  }

  std::string trigger() const { return manager_path("trig/startup"); }

  std::unique_ptr<Spawned> start(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {}) {
    std::map<std::string, std::string> all = env_;
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> argv{PHYUPDATE};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Spawned>(argv, options(all));
  }

  // Started, left dormant until the trigger appears, then run to its end
  // (within SECONDS once triggered).
  Outcome run_after_trigger(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {},
                            double seconds = procband_test::kPatience) {
    StateWatch watch(state_dir(), "phyupdate");
    auto p = start(args, env);
    EXPECT_TRUE(watch.wait_for(*p, "dormant"));
    EXPECT_EQ(p->out(), "");
    EXPECT_EQ(p->err(), "");
    EXPECT_EQ(outcome(0, "", "").log.size(), 0u);  // the tool has not run
    testsupport::write_file(trigger(), "");
    const int status = p->wait(seconds);
    return outcome(status, p->out(), p->err());
  }

  bool no_state_file() const { return std::filesystem::is_empty(state_dir()); }

  std::map<std::string, std::string> env_;
};

TEST_F(LauncherTest, TheVersionComesOnceTheTriggerAppears) {
  const Outcome r = run_after_trigger({"-V"});
  EXPECT_EQ(r.out, "1.2.52.4660\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.count("socket"), 1u);
  EXPECT_EQ(r.count("violation"), 0u);
  EXPECT_TRUE(no_state_file());
}

TEST_F(LauncherTest, AnUpdateRunsUnderTheLauncherAndItsStatusCarriesThrough) {
  const std::string firmware = random_bytes(300, 11);
  {
    SCOPED_TRACE("valid image");
    const std::string image = write("image.bin", with_trailer(firmware));
    // The burn itself takes the part's busy times (long under the sanitizers).
    const Outcome r =
        run_after_trigger({"-f", image}, {{"MIISIM_STATE", path("flash.bin")}}, kBurnSeconds);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(kSuccess), std::string::npos) << r.out;
    EXPECT_EQ(r.count("violation"), 0u);
    EXPECT_EQ(testsupport::read_file(path("flash.bin")).substr(0, firmware.size()), firmware);
    EXPECT_TRUE(no_state_file());
  }
  SCOPED_TRACE("corrupt image");
  std::string corrupt = with_trailer(firmware);
  corrupt.back() = static_cast<char>(corrupt.back() ^ 1);
  testsupport::write_file(path("miisim.log"), "");
  ::unlink(trigger().c_str());
  const std::string image = write("image.bin", corrupt);
  const Outcome r = run_after_trigger({"-f", image}, {{"MIISIM_STATE", path("flash.bin")}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("firmware update failed with error 207"), std::string::npos) << r.out;
  EXPECT_EQ(r.count("violation"), 0u);
  EXPECT_TRUE(no_state_file());
}

TEST_F(LauncherTest, UnderADebuggerItStartsAtOnce) {
  auto p = start({"-V"}, {{"PROCESS_UNDER_DEBUGGER", "1"}});
  EXPECT_EQ(p->wait(), 0);
  EXPECT_EQ(p->out(), "1.2.52.4660\n");
  EXPECT_EQ(outcome(0, "", "").count("violation"), 0u);
  EXPECT_TRUE(no_state_file());
}

// The five signals keep their usual actions: nothing catches SIGTERM, and
// the state file is left as it was.
TEST_F(LauncherTest, SigtermWhileDormantEndsItBySignal) {
  StateWatch watch(state_dir(), "phyupdate");
  auto p = start({"-V"});
  ASSERT_TRUE(watch.wait_for(*p, "dormant"));
  const std::string file = watch.file(*p);
  p->signal(SIGTERM);
  EXPECT_EQ(p->wait(), 128 + SIGTERM);
  EXPECT_EQ(testsupport::read_file(file), "dormant");
  EXPECT_EQ(p->out(), "");
}

// The launcher's weak reference to the prelaunch hook binds to a definition
// in a preloaded library.
TEST_F(LauncherTest, APreloadedHookReachesTheProgram) {
  testsupport::write_file(trigger(), "");
  auto p = start({}, {{"LD_PRELOAD", std::string(MIISIM) + " " + PRELAUNCH_HOOK},
                      {"PRELAUNCH_ADD", "-V"}});
  EXPECT_EQ(p->wait(), 0) << p->err();
  EXPECT_EQ(p->out(), "1.2.52.4660\n");
  EXPECT_EQ(outcome(0, "", "").count("violation"), 0u);
}

}  // namespace
}  // namespace phyupdate_test
