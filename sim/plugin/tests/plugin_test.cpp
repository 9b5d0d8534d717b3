// The simulated plug-in as the flash tool meets it: loaded with dlopen
// (RTLD_NOW | RTLD_DEEPBIND) by file name through LD_LIBRARY_PATH, every name
// of the plug-in interface resolved, configured by FLASHSIM_* only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "hw_plugin.h"
#include "testsupport.h"

namespace {

// SIM_PLUGIN_DIR comes from the build. lib holds the normal plug-ins, and its sibling directories
// hold variants.
const std::string kDir = SIM_PLUGIN_DIR;
const std::string kLib = kDir + "/lib";

struct Name {
  const char* name;
  bool required;
};
#define NAME_ENTRY(name, required) {#name, (required) != 0},
// The tables expand the interface header's own lists, so a name added there is tested here without
// an edit.
constexpr Name kNames[] = {HW_PLUGIN_NAMES(NAME_ENTRY)};
constexpr Name kTcpNames[] = {HW_PLUGIN_TCP_NAMES(NAME_ENTRY)};
#undef NAME_ENTRY
static_assert(std::size(kNames) == HW_PLUGIN_NAME_COUNT);

struct Exported {
  const char* dir;
  const char* file;
  const char* missing;  // the one name of the list it does not export
  bool tcp;
};

// The variants reuse the PCI file name, so the directory alone selects them. init_fails exports
// the full list; its difference shows when HW_Initialize is called.
constexpr Exported kPlugins[] = {
    {"lib", HW_PLUGIN_FILE_PCI, nullptr, false},
    {"lib", HW_PLUGIN_FILE_USB, nullptr, false},
    {"lib", HW_PLUGIN_FILE_PIN, nullptr, false},
    {"lib", HW_PLUGIN_FILE_NET, nullptr, true},
    {"no_read64", HW_PLUGIN_FILE_PCI, "HW_Read64", false},
    {"no_default_adapter", HW_PLUGIN_FILE_PCI, "HW_SetDefaultAdapter", false},
    {"init_fails", HW_PLUGIN_FILE_PCI, nullptr, false},
};

TEST(SimPlugin, DeepbindLoadResolvesEveryName) {
  for (const Exported& p : kPlugins) {
    std::string path = kDir + "/" + p.dir + "/" + p.file;
    SCOPED_TRACE(path);
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_DEEPBIND | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    size_t required = 0;
    for (const Name& n : kNames) {
      bool missing = p.missing && std::string(n.name) == p.missing;
      // Tests both directions: a listed name must be present, and the variant's missing name must
      // really be absent.
      EXPECT_EQ(dlsym(h, n.name) != nullptr, !missing) << n.name;
      required += n.required;
    }
    // Counts the required entries of the list, not the symbols found, and so checks the header's
    // constant against its list.
    EXPECT_EQ(required, size_t{HW_PLUGIN_REQUIRED_COUNT});
    for (const Name& n : kTcpNames) EXPECT_EQ(dlsym(h, n.name) != nullptr, p.tcp) << n.name;
    dlclose(h);
  }
}

// Symbols are compared with the union of both lists, so a TCP name exported by the PCI file would
// pass here and be caught by the test above.
TEST(SimPlugin, ExportsNothingBeyondTheInterface) {
  std::set<std::string> allowed;
  for (const Name& n : kNames) allowed.insert(n.name);
  for (const Name& n : kTcpNames) allowed.insert(n.name);
  allowed.insert("time");  // the virtual clock, used when LD_PRELOADed
  allowed.insert("clock_gettime");
  for (const char* file : {HW_PLUGIN_FILE_PCI, HW_PLUGIN_FILE_NET}) {
    for (const std::string& s : testsupport::exported_symbols(kLib + "/" + file))
      EXPECT_TRUE(allowed.count(s)) << file << " exports " << s;
  }
}

// Runs the script in a process of its own, because a plug-in reads its configuration once, at
// load. LD_LIBRARY_PATH is set last and overrides any value in env. The file name has no slash, so
// dlopen searches dir for it.
testsupport::RunResult probe(const std::string& file, const std::string& script,
                             std::map<std::string, std::string> env = {},
                             const std::string& dir = kLib) {
  testsupport::RunOptions o;
  o.env = std::move(env);
  o.env["LD_LIBRARY_PATH"] = dir;
  return testsupport::run({SIM_PLUGIN_PROBE, file, script}, o);
}

// String literals that join their neighbours in a script; the trailing semicolon separates them
// from the next step. WREN leaves register 530 at 0, so scripts set it again when the next command
// needs another value.
#define TAKE "W 538 2; W 534 110; "
#define WREN "W 530 0; W 100 8006; "

// A bad part name does not stop the load: the error is printed at that point, and HW_Initialize
// then returns 0 with code 35 and the same text.
TEST(SimPlugin, AnnouncesItselfAndItsPart) {
  auto r = probe(HW_PLUGIN_FILE_PCI, "init", {{"FLASHSIM_PART", "M25P40"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("flashsim: M25P40 (libregbridge.so)\n"), std::string::npos) << r.err;
  r = probe(HW_PLUGIN_FILE_PCI, "init", {{"FLASHSIM_PART", "nonesuch"}});
  EXPECT_NE(r.err.find("flashsim: error: unknown part 'nonesuch'"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("init 0 fail 35 'flashsim: unknown part 'nonesuch'"), std::string::npos) << r.out;
}

// The ID bytes EF 70 16 fill the data register from its lowest byte up, which gives 001670EF.
TEST(SimPlugin, JedecIdThroughTheDefaultAdapter) {
  auto r = probe(HW_PLUGIN_FILE_PCI, "init; names; open 0; " TAKE "W 530 400; W 100 809F; R 10C");
  EXPECT_EQ(r.out, "init 1 fail 0 ''\nname 0 0000-01:00.0\nopen 0: 1 fail 0\nR 10C = 001670EF\n")
      << r.err;
}

TEST(SimPlugin, InitialiseFailsVariant) {
  auto r = probe(HW_PLUGIN_FILE_PCI, "init", {}, kDir + "/init_fails");
  EXPECT_EQ(r.out, "init 0 fail 35 'Cannot find devices in HW_Initialize()'\n");
}

// HW_Read64 is required, so the probe stops with 63 before running the script.
// HW_SetDefaultAdapter is optional, so the probe runs on and reports its absence at the step that
// needs it.
TEST(SimPlugin, MissingNameVariants) {
  auto r = probe(HW_PLUGIN_FILE_PCI, "init", {}, kDir + "/no_read64");
  EXPECT_EQ(r.status, 63);
  EXPECT_EQ(r.out, "missing HW_Read64\n");
  r = probe(HW_PLUGIN_FILE_PCI, "init; open 0; default 0", {}, kDir + "/no_default_adapter");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("default: not exported"), std::string::npos);
}

// The two processes share only the files at the store path, so what the second reads back must
// have come from there.
TEST(SimPlugin, ContentsSurviveBetweenProcesses) {
  std::string dir = testsupport::make_temp_dir("plugin");
  std::string store = dir + "/flash.bin";
  // Parts ready at once: the script does not poll the status register.
  std::map<std::string, std::string> env = {{"FLASHSIM_PART", "W25Q32JV"},
                                            {"FLASHSIM_STORE", store},
                                            {"FLASHSIM_TIME_SCALE", "0"}};
  // First process: clear the protection bits, program four bytes at 0x100.
  auto r = probe(HW_PLUGIN_FILE_PCI,
                 "init; open 0; " TAKE WREN "W 530 1; W 108 0; W 100 8001; " WREN
                 "W 530 403; W 108 100; W 10C 78563412; W 100 C002; close",
                 env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("rule violated"), std::string::npos) << r.err;
  std::string contents = testsupport::read_file(store);
  // 4u << 20 is 4194304 bytes, the whole part: the file has its full size although only four bytes
  // were programmed.
  ASSERT_EQ(contents.size(), 4u << 20);
  // The data register goes out lowest byte first, so 78563412 is stored as 12 34 56 78.
  EXPECT_EQ(contents.substr(0x100, 4), "\x12\x34\x56\x78");
  // Erased flash holds FF, so a program running past the four bytes would show here.
  EXPECT_EQ(contents.find_first_not_of('\xFF', 0x104), std::string::npos);
  // Second process: the bytes and the cleared status register are still there.
  r = probe(HW_PLUGIN_FILE_PCI,
            "init; open 0; " TAKE "W 530 403; W 108 100; W 100 8003; R 10C; "
            "W 530 100; W 100 8005; R 10C",
            env);
  EXPECT_EQ(r.out, "init 1 fail 0 ''\nopen 0: 1 fail 0\nR 10C = 78563412\nR 10C = 00000000\n")
      << r.err;
  testsupport::remove_tree(dir);
}

TEST(SimPlugin, SecondAdapterHasItsOwnFlash) {
  std::string dir = testsupport::make_temp_dir("plugin");
  std::string store = dir + "/flash.bin";
  auto r = probe(HW_PLUGIN_FILE_PCI,
                 "init; names; open 0; open 1; " TAKE "W 530 400; W 100 809F; R 10C; close",
                 {{"FLASHSIM_STORE", store}, {"FLASHSIM_PART", "GD25Q64C"},
                  {"FLASHSIM_ADAPTERS", "0000-01:00.0,0000-02:00.0"}});
  EXPECT_NE(r.out.find("name 1 0000-02:00.0\n"), std::string::npos) << r.out;
  // The ID bytes C8 40 17, lowest byte first, belong to the GD25Q64C.
  EXPECT_NE(r.out.find("R 10C = 001740C8"), std::string::npos) << r.out;
  // Opening adapter 1 made it the default: its flash was touched, not adapter 0's.
  EXPECT_FALSE(testsupport::read_file(store + ".1").empty());
  // Adapter 0 was opened but none of its registers were accessed, and a store is opened only at
  // the first access.
  EXPECT_TRUE(testsupport::read_file(store).empty());
  testsupport::remove_tree(dir);
}

// The last two reads differ only in their port. The one on port 0 gets FFFFFFFF in place of the ID
// and is recorded as a violation.
TEST(SimPlugin, PinAdapterServesPort121Only) {
  auto r = probe(HW_PLUGIN_FILE_PIN,
                 "init; open 0; W 538 2 121; W 534 110 121; W 530 400 121; W 100 809F 121; "
                 "R 10C 121; R 10C 0");
  EXPECT_NE(r.out.find("R 10C = 001670EF\nR 10C = FFFFFFFF\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("rule violated: unexpected port"), std::string::npos) << r.err;
}

TEST(SimPlugin, TraceStatsAndFaults) {
  std::string dir = testsupport::make_temp_dir("plugin");
  // The first read of 100 shows busy before any transfer was started. The refused start still
  // leaves 9F in that register, which the second read shows without the busy bit once the reset is
  // done. Only the later start reaches the part.
  auto r = probe(HW_PLUGIN_FILE_PCI,
                 "init; open 0; " TAKE "R 100; W 530 400; W 100 809F; "
                 "W 438 3FFFF; W 53C 10; W 53C 0; R 100; W 100 809F; R 10C; close",
                 {{"FLASHSIM_TRACE", dir + "/trace"}, {"FLASHSIM_STATS", dir + "/stats"},
                  {"FLASHSIM_FAULT", "busy-until-reset"}});
  // Busy until the interface reset; the start while busy is refused and reported.
  EXPECT_EQ(r.out, "init 1 fail 0 ''\nopen 0: 1 fail 0\nR 100 = 00000100\nR 100 = 0000009F\n"
                   "R 10C = 001670EF\n") << r.err;
  EXPECT_NE(r.err.find("rule violated: transfer started while the interface is busy"),
            std::string::npos);
  std::string trace = testsupport::read_file(dir + "/trace");
  EXPECT_NE(trace.find("W 0538 00000002\n"), std::string::npos);
  EXPECT_NE(trace.find("interface reset\n"), std::string::npos);
  // One opcode byte and four FF bytes sent while the answer is read make five.
  EXPECT_NE(trace.find("spi 9F FF FF FF FF (5 bytes)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("call HW_Close\n"), std::string::npos);
  std::string stats = testsupport::read_file(dir + "/stats");
  // The reads are 100 twice and 10C once.
  EXPECT_NE(stats.find("reg_reads 3\n"), std::string::npos) << stats;
  // TAKE makes two writes, the refused transfer two, the reset sequence three and the new start
  // one, eight in all; the refused write counts too.
  EXPECT_NE(stats.find("reg_writes 8\n"), std::string::npos) << stats;
  // This is the first read of 100, the only one made while the interface was busy.
  EXPECT_NE(stats.find("busy_interface_reads 1\n"), std::string::npos) << stats;
  EXPECT_NE(stats.find("violations 1\n"), std::string::npos) << stats;
  testsupport::remove_tree(dir);
}

// Preloaded, the plug-in gives the process its virtual clock: a minute of
// polling passes at once, and a part busy for seconds (its datasheet time, by
// default) is ready after them.
TEST(SimPlugin, PreloadedVirtualClock) {
  // The preload path contains the plug-in's file name, which is what turns the virtual clock on.
  // No time scale is set, so the erase takes its full typical time.
  std::map<std::string, std::string> env = {{"LD_PRELOAD", kLib + "/libregbridge.so"},
                                            {"FLASHSIM_PART", "GD25Q64C"}};
  // Each status check repeats the 8005 write, since 10C holds the result of the last transfer.
  // Status 3 is the busy and write-enable bits together. time() counts whole seconds, so wait 19
  // ends 18 to 19 seconds after the erase began and wait 2 ends at 20 to 21, past the typical
  // time. At the default step of 100000 ns, 19 seconds take about 190000 calls.
  auto r = probe(HW_PLUGIN_FILE_PCI,
                 "init; open 0; " TAKE WREN "W 530 0; W 100 80C7; "
                 "W 530 100; W 100 8005; R 10C; wait 19; W 100 8005; R 10C; wait 2; "
                 "W 100 8005; R 10C; wait 60",
                 env);
  // Chip erase: 20 s typical.
  EXPECT_EQ(r.out, "init 1 fail 0 ''\nopen 0: 1 fail 0\nR 10C = 00000003\nwaited 19\n"
                   "R 10C = 00000003\nwaited 2\nR 10C = 00000000\nwaited 60\n") << r.err;
  // The announcement comes once: the loaded plug-in is the preloaded one.
  EXPECT_EQ(r.err, "flashsim: GD25Q64C (libregbridge.so)\n");
}

}  // namespace
