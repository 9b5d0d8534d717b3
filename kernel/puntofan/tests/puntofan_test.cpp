// puntofan through the kernel stand-in: the punt module's stub drives
// frames, statistics and the two scripted clients through /proc/punto_stub,
// and the dispatcher's counters are read back from its /proc file.
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "uk_gtest.h"

namespace {

const std::string kDir = UK_MODULE_DIR;
constexpr const char* kStub = "/proc/punto_stub";
constexpr const char* kProc = "/proc/driver/punto_dispatcher";

// The value after "key" on the stub's line starting with "key".
std::string field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return "<none>";
}

// Counter "name" of the dispatcher's slot (TX or RX part, slot index).
unsigned long long counter(const std::string& proc, const std::string& part, int slot,
                           const std::string& name) {
  // Walks from the part's heading over slot + 1 "====> order:" headers. For slot 1 the first pass
  // lands on slot 0's header and the second on slot 1's; the + 1 keeps find from returning the
  // header it already stands on. The first "name:" after that header is the slot's own.
  const size_t base = proc.find(part + ":\n");
  size_t at = base;
  for (int i = 0; i <= slot; ++i) at = proc.find("====> order:", at + 1);
  const size_t pos = proc.find(name + ":", at);
  return std::stoull(proc.substr(pos + name.size() + 1));
}

// Loads the stub and the dispatcher afresh for each test, with no client registered. Tests steer
// through stub() and read back through state(), calls(), word() and proc().
class Puntofan : public uk_test::Fixture {
 protected:
  void SetUp() override {
    // The stub goes in first because puntofan does not load without it; TearDown unloads in the
    // opposite order.
    ASSERT_EQ(uk_insmod((kDir + "/punto_stub.so").c_str(), ""), 0);
    ASSERT_EQ(uk_insmod((kDir + "/puntofan.so").c_str(), ""), 0);
  }
  void TearDown() override {
    // A client still registered would make the rmmod below fail, so both clients are taken out of
    // both directions. Results are ignored, since a test may have registered none of them.
    for (const char* dir : {"rx", "tx"})
      for (int c = 0; c < 2; ++c) stub(std::string("dereg ") + std::to_string(c) + " " + dir);
    // Some tests unload the dispatcher themselves or leave it failed to load.
    if (uk_module_loaded("puntofan")) {
      EXPECT_EQ(uk_rmmod("puntofan"), 0);
    }
    EXPECT_EQ(uk_rmmod("punto_stub"), 0);
    uk_test::Fixture::TearDown();
  }
  // Runs a stub command and gives its result.
  static long stub(const std::string& cmd) {
    // A successful write returns the number of bytes written, not the command's result, so the
    // result is read from the "last" line. std::stol stops at the first character that is no
    // digit, which drops the "word ..." that follows.
    const long n = uk_write_file(kStub, cmd.c_str());
    if (n < 0) return n;
    return std::stol(field(uk_test::read_file(kStub), "last"));
  }
  static std::string state() { return uk_test::read_file(kStub); }
  static std::string proc() { return uk_test::read_file(kProc); }
  // The clients that got frames, in order ("1 rx 2" per call).
  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(state());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("call ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }
  static void reg_rx(int c, int slot, int channel) {
    // Registering is not enough to be offered frames: the client also needs an indication on the
    // channel. A failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_EQ(stub("reg " + std::to_string(c) + " rx " + std::to_string(slot)), 0);
    ASSERT_EQ(stub("ind " + std::to_string(c) + " " + std::to_string(channel)), 0);
  }
  // The result word the dispatcher left for the last frame.
  static unsigned long word() {
    const std::string last = field(state(), "last");
    return std::stoul(last.substr(last.find("word ") + 5), nullptr, 16);
  }
};

TEST_F(Puntofan, WithNoClientNothingIsDispatchedAndNoCounterMoves) {
  // The whole /proc text is kept, so a change in any counter or slot shows up, not just in those a
  // test would name.
  const std::string before = proc();
  EXPECT_EQ(stub("tx 100"), 0);
  EXPECT_EQ(stub("rx 3 4"), 0);
  EXPECT_EQ(word(), 0u);
  EXPECT_EQ(stub("stat"), 0);
  EXPECT_EQ(field(state(), "stat"), "0 0 0 0 0 0");
  EXPECT_EQ(proc(), before);
  EXPECT_TRUE(calls().empty());
}

TEST_F(Puntofan, ReceiveTable) {
  struct Row {
    const char* what;
    std::vector<std::string> script;     // stub commands before the frames
    std::vector<std::string> frames;     // frames and client actions, in order
    std::vector<std::string> expected;   // the calls the clients saw
  };
  // The first place moves when its holder declines, and declining also clears that client's flag
  // for the channel. Third row: slot 1 declines and slot 0 takes (1, 0); slot 1 is indicated
  // again, slot 0 now declines first and slot 1 takes (0, 1); slot 0 is indicated again, but slot
  // 1 is first and takes (1).
  const Row rows[] = {
      {"after load slot 1 is offered first",
       {"answer 0 rx take 10", "answer 1 rx take 10"}, {"rx 2 4"}, {"1 rx 2"}},
      {"slot 0 taking a frame stays first",
       {"answer 0 rx take 10", "answer 1 rx nothing"}, {"rx 2 4", "rx 2 4"},
       {"1 rx 2", "0 rx 2", "0 rx 2"}},
      {"slot 0 refusing hands the first place to slot 1",
       {"answer 0 rx take 10", "answer 1 rx nothing"},
       {"rx 2 4", "ind 1 2", "answer 0 rx nothing", "answer 1 rx take 5", "rx 2 4",
        "ind 0 2", "answer 0 rx take 10", "rx 2 4"},
       {"1 rx 2", "0 rx 2", "0 rx 2", "1 rx 2", "1 rx 2"}},
      {"a client that took nothing is not asked again on that channel",
       {"answer 0 rx nothing", "answer 1 rx nothing"}, {"rx 2 4", "rx 2 4", "rx 3 4"},
       {"1 rx 2", "0 rx 2", "1 rx 3", "0 rx 3"}},
      {"channels -1 and 10 dispatch nothing",
       {"answer 0 rx take 10", "answer 1 rx take 10"}, {"rx -1 4", "rx 10 4"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    reg_rx(0, 0, 2);
    reg_rx(1, 1, 2);
    // Channel 3 is indicated as well for the row that shows the flags are kept per channel.
    ASSERT_EQ(stub("ind 0 3"), 0);
    ASSERT_EQ(stub("ind 1 3"), 0);
    for (const auto& s : row.script) ASSERT_EQ(stub(s), 0);
    // Drops the calls recorded by the previous row; the answers just scripted stay in force.
    ASSERT_EQ(stub("reset"), 0);
    // The result is not checked, because a taken frame returns the client's byte count, such as
    // 10, and not 0.
    for (const auto& f : row.frames) stub(f);
    EXPECT_EQ(calls(), row.expected);
    // Fresh dispatcher state for the next row.
    ASSERT_EQ(stub("dereg 0 rx"), 0);
    ASSERT_EQ(stub("dereg 1 rx"), 0);
    // The first place outlives deregistration tests cannot see into, so a reload puts slot 1 first
    // again. Both clients have to be gone before it, or rmmod is refused.
    ASSERT_EQ(uk_rmmod("puntofan"), 0);
    ASSERT_EQ(uk_insmod((kDir + "/puntofan.so").c_str(), ""), 0);
  }
}

TEST_F(Puntofan, ResultWordIsTheClientsOrZeroWhenNobodyTakesTheFrame) {
  reg_rx(1, 1, 4);
  ASSERT_EQ(stub("answer 1 rx take 60"), 0);
  EXPECT_EQ(stub("rx 4 4"), 60);
  EXPECT_EQ(word(), 0xC1u);
  // The flag is still set after a taken frame, so the client is asked again without a new
  // indication.
  ASSERT_EQ(stub("answer 1 rx nothing"), 0);
  EXPECT_EQ(stub("rx 4 4"), 0);
  EXPECT_EQ(word(), 0u);
}

TEST_F(Puntofan, IndicationSetsTheFlagCountsAndPassesItsArgumentsOn) {
  // Registers without reg_rx(), which would also send the indication whose absence is tested
  // first.
  ASSERT_EQ(stub("reg 1 rx 1"), 0);
  ASSERT_EQ(stub("answer 1 rx nothing"), 0);
  EXPECT_EQ(stub("rx 3 4"), 0);
  EXPECT_TRUE(calls().empty()) << "no indication yet on channel 3";
  EXPECT_EQ(stub("ind 1 3"), 0);
  const std::string s = state();
  EXPECT_EQ(field(s, "indications"), "1");
  EXPECT_EQ(field(s, "ind"), "3 client 1 args same");
  std::string p = proc();
  // rxind_i counts indications, while rx_ind is the flag that a declined frame clears below.
  EXPECT_EQ(counter(p, "RX", 1, "rxind_i[3]"), 1u);
  EXPECT_EQ(counter(p, "RX", 1, "rx_ind[3]"), 1u);
  EXPECT_EQ(stub("rx 3 4"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"1 rx 3"});
  EXPECT_EQ(counter(proc(), "RX", 1, "rx_ind[3]"), 0u) << "declined again: flag cleared";
  EXPECT_EQ(stub("rx 3 4"), 0);
  EXPECT_EQ(calls().size(), 1u);
  // Registration copies the punt module's words into the client's record.
  EXPECT_EQ(field(state(), "client 1").substr(field(state(), "client 1").find("words")), "words 1111 txword2 0");
}

TEST_F(Puntofan, TransmitFiltersAskSlot0FirstAndTheDefaultTakesEverything) {
  // A null expected means that no client is called; the transmit still returns 0.
  struct Row {
    const char* f0;
    const char* f1;
    const char* expected;
  } rows[] = {{"accept", "accept", "0 tx 100"},
              {"refuse", "accept", "1 tx 100"},
              {"refuse", "refuse", nullptr}};
  ASSERT_EQ(stub("reg 0 tx 0"), 0);
  ASSERT_EQ(stub("reg 1 tx 1"), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.f0) + "/" + r.f1);
    stub(std::string("filter 0 ") + r.f0);
    stub(std::string("filter 1 ") + r.f1);
    stub("reset");
    EXPECT_EQ(stub("tx 100"), 0);
    EXPECT_EQ(calls(), r.expected ? std::vector<std::string>{r.expected} : std::vector<std::string>{});
  }
  ASSERT_EQ(stub("dereg 1 tx"), 0);
  ASSERT_EQ(stub("reg 1 txdefault 1"), 0);
  stub("reset");
  // Both filters still refuse from the last row, so client 0 passes on the frame and the default
  // client gets it.
  EXPECT_EQ(stub("tx 7"), 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"1 tx 7"});
  EXPECT_EQ(field(state(), "client 1").substr(field(state(), "client 1").find("txword2")), "txword2 1");
}

TEST_F(Puntofan, CountersFollowResultsFlagsAndDescriptorLength) {
  reg_rx(0, 0, 1);
  ASSERT_EQ(stub("reg 0 tx 0"), 0);
  ASSERT_EQ(stub("filter 0 accept"), 0);
  ASSERT_EQ(stub("answer 0 rx take 40"), 0);
  stub("rx 1 4");   // a packet: rxpak
  stub("rx 1 0");   // a fragment: bytes only
  ASSERT_EQ(stub("answer 0 rx error"), 0);
  stub("rx 1 4");
  ASSERT_EQ(stub("answer 0 tx take 0"), 0);
  // The client answers 0, yet txbytes ends at 300 + 200 = 500: transmit counts the frame's length,
  // whereas receive counts the client's result, 40 + 40 = 80.
  stub("tx 300");
  stub("tx 200");
  ASSERT_EQ(stub("answer 0 tx error"), 0);
  EXPECT_EQ(stub("tx 50"), -5);
  const std::string p = proc();
  EXPECT_EQ(counter(p, "RX", 0, "rxpak"), 1u);
  EXPECT_EQ(counter(p, "RX", 0, "rxbytes"), 80u);
  EXPECT_EQ(counter(p, "RX", 0, "rxerr"), 1u);
  EXPECT_EQ(counter(p, "TX", 0, "txpak"), 2u);
  EXPECT_EQ(counter(p, "TX", 0, "txbytes"), 500u);
  EXPECT_EQ(counter(p, "TX", 0, "txerr"), 1u);
  // Registering again clears the slot's counters.
  ASSERT_EQ(stub("dereg 0 tx"), 0);
  ASSERT_EQ(stub("dereg 0 rx"), 0);
  ASSERT_EQ(stub("reg 0 tx 0"), 0);
  // Plain registration without an indication, so rxind_i[1] must read 0 although reg_rx() had
  // raised it.
  ASSERT_EQ(stub("reg 0 rx 0"), 0);
  const std::string q = proc();
  EXPECT_EQ(counter(q, "TX", 0, "txpak") + counter(q, "TX", 0, "txbytes") +
                counter(q, "TX", 0, "txerr") + counter(q, "RX", 0, "rxbytes") +
                counter(q, "RX", 0, "rxerr") + counter(q, "RX", 0, "rxind_i[1]"),
            0u);
}

TEST_F(Puntofan, RegistrationRefusesBadSlotsBusySlotsAndForeignHandles) {
  EXPECT_EQ(stub("reg 0 rx 2"), -22);
  EXPECT_EQ(stub("reg 0 tx 2"), -22);
  EXPECT_EQ(stub("reg 0 rx -1"), -22);
  ASSERT_EQ(stub("reg 0 rx 1"), 0);
  EXPECT_EQ(stub("reg 1 rx 1"), -22);
  const std::string before = proc();
  EXPECT_EQ(stub("dereg foreign rx"), -22);
  EXPECT_EQ(stub("dereg foreign tx"), -22);
  EXPECT_EQ(proc(), before);
}

TEST_F(Puntofan, StatisticsSumTheClientsThatAnswer) {
  ASSERT_EQ(stub("statfn 0 ok"), 0);
  ASSERT_EQ(stub("statfn 1 ok"), 0);
  ASSERT_EQ(stub("reg 0 tx 0"), 0);
  ASSERT_EQ(stub("reg 1 tx 1"), 0);
  EXPECT_EQ(stub("stat"), 0);
  // Client 0 supplies 101 to 106 and client 1 supplies 201 to 206, so the first sum is 101 + 201 =
  // 302. When client 1 fails, its share is left out and the call still returns 0.
  EXPECT_EQ(field(state(), "stat"), "302 304 306 308 310 312");
  ASSERT_EQ(stub("statfn 1 fail"), 0);
  EXPECT_EQ(stub("stat"), 0);
  EXPECT_EQ(field(state(), "stat"), "101 102 103 104 105 106");
}

std::string masked(std::string text) {
  // Pointers differ from run to run and are masked, but the lookahead leaves sixteen zeros alone,
  // so the golden text still tells a null handler from a set one.
  static const std::regex ptr("(filter|tx_h|rx_h):(?!0{16})[0-9a-f]{16}");
  return std::regex_replace(text, ptr, "$1:<ptr>");
}

TEST_F(Puntofan, ProcTextMatchesTheGoldenFile) {
  reg_rx(1, 1, 0);
  ASSERT_EQ(stub("answer 1 rx take 9"), 0);
  stub("rx 0 4");
  ASSERT_EQ(stub("reg 0 txdefault 0"), 0);
  ASSERT_EQ(stub("answer 0 tx take 0"), 0);
  stub("tx 1500");
  std::ifstream in(PUNTOFAN_GOLDEN);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(masked(proc()), golden.str());
}

TEST_F(Puntofan, DeregistrationWaitsForARunningClientCall) {
  reg_rx(0, 1, 5);
  ASSERT_EQ(stub("answer 0 rx block 12"), 0);
  // Writes directly instead of through stub(), as the command stays inside the blocked client
  // until "release 0".
  std::thread frame([] { uk_write_file(kStub, "rx 5 4"); });
  while (field(state(), "client 0").rfind("blocked 1", 0) != 0) std::this_thread::yield();
  std::atomic<bool> returned{false};
  std::thread dereg([&] {
    uk_write_file(kStub, "dereg 0 rx");
    returned = true;
  });
  // It cannot return while the call runs; the call is released only now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The pause gives the second thread time to reach the wait. A slow start could only hide an
  // early return, never cause a false failure.
  EXPECT_FALSE(returned.load());
  // 9 is the length of "release 0", the write's byte count.
  ASSERT_EQ(uk_write_file(kStub, "release 0"), 9);
  dereg.join();
  frame.join();
  EXPECT_TRUE(returned.load());
}

TEST_F(Puntofan, AClientKeepsTheDispatcherLoaded) {
  ASSERT_EQ(stub("reg 0 tx 1"), 0);
  EXPECT_EQ(uk_rmmod("puntofan"), -11);  // EWOULDBLOCK
  ASSERT_EQ(stub("dereg 0 tx"), 0);
  EXPECT_EQ(uk_rmmod("puntofan"), 0);
}

TEST_F(Puntofan, UnloadEmptiesTheRecordsAndTheVariables) {
  EXPECT_EQ(field(state(), "vars"), "11111");
  EXPECT_EQ(field(state(), "rxrec"), "11111 0");
  EXPECT_EQ(field(state(), "txrec"), "11111 0");
  ASSERT_EQ(uk_rmmod("puntofan"), 0);
  EXPECT_EQ(field(state(), "vars"), "00000");
  EXPECT_EQ(field(state(), "rxrec"), "00000 0");
  EXPECT_EQ(field(state(), "txrec"), "00000 0");
  EXPECT_EQ(stub("rx 1 4"), -19) << "the punt module calls no dispatcher any more";
}

TEST_F(Puntofan, ProcFailureUndoesTheRegistrationsAndGivesEnxio) {
  const std::string msg = "punto_dispatcher: Failed to create proc entry for driver/punto_dispatcher\n";
  ASSERT_EQ(uk_rmmod("puntofan"), 0);
  ASSERT_EQ(stub("squat"), 0);
  // The load fails with -6 either way; err_flag only decides whether the message is logged.
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    uk_log_clear();
    EXPECT_EQ(uk_insmod((kDir + "/puntofan.so").c_str(), ("err_flag=" + std::to_string(flag)).c_str()), -6);
    EXPECT_EQ(uk_report_take("already registered"), 1u);
    EXPECT_EQ(uk_log_count(msg.substr(0, msg.size() - 1).c_str(), 3), flag ? 1u : 0u);
    EXPECT_EQ(field(state(), "vars"), "00000");
    EXPECT_EQ(field(state(), "rxrec"), "00000 0");
  }
  ASSERT_EQ(stub("unsquat"), 0);
}

TEST(PuntofanLoad, NeedsThePuntModule) {
  // Uses plain TEST, so no fixture has loaded the stub.
  EXPECT_EQ(uk_insmod((kDir + "/puntofan.so").c_str(), ""), -2);
  EXPECT_FALSE(uk_module_loaded("puntofan"));
}

}  // namespace
