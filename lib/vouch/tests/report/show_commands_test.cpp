// The show-command dispatcher, the package file command and the file
// verification.  Runs inside nsrun with a private /mnt (the mount directory
// of the device "dev") and a /tarnvol of its own (the result file).
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "envelope_bytes.h"
#include "planted.h"
#include "quillet.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "testsupport.h"
#include "verify_fixture.h"

namespace {

using namespace vouch_test;

const std::string kMount = "/mnt/dev";
const std::string kResult = "/tarnvol/cs_verify_rc.txt";

// Packages signed by the fixture builder, once per program, on the device.
class Packages {
 public:
  static const Packages& get() {
    static Packages p;
    return p;
  }
  bool ok = false;

 private:
  Packages() {
    mkdir(kMount.c_str(), 0755);
    testsupport::write_file(
        kMount + "/spec.json",
        R"([{"out": "signed.bin", "kind": "package", "signer": "primary-production", "size": 9000,
             "envelope_opts": {"signer_name": "CN=Pkg;OU=Unit;O=Orvane", "ca_serial": "SN7"}},
            {"out": "missing.bin", "kind": "package", "signer": "primary-production",
             "envelope_opts": {"omit": [12]}},
            {"out": "foreign.bin", "kind": "package", "signer": "foreign"}])");
    const auto run = vouchkit({"batch", kMount + "/spec.json", "--dir", kMount});
    ok = run.status == 0;
    if (!ok) ADD_FAILURE() << "vouchkit batch: " << run.err;
  }
};

// A package header of SIZE bytes: header length HL at offset 64, then the
// TLV heads given (type, length) from offset 144.
Bytes header(size_t size, uint32_t hl, const std::vector<std::pair<uint32_t, uint32_t>>& tlvs = {}) {
  Bytes b(size, 0);
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
  };
  be32(64, hl);
  size_t at = 144;
  for (auto [type, length] : tlvs) {
    be32(at, type);
    be32(at + 4, length);
    at += 8;
  }
  return b;
}

class ShowCommands : public VerifyDriver {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    VerifyDriver::SetUp();
    ASSERT_TRUE(Packages::get().ok);
    unlink(kResult.c_str());
  }
  static void put(const std::string& name, const Bytes& data) {
    testsupport::write_file(kMount + "/" + name, std::string(data.begin(), data.end()));
  }
  static std::string result_file() { return testsupport::read_file(kResult); }
};

TEST_F(ShowCommands, DispatcherPicksByTheLastCharacter) {
  struct {
    const char* command;
    const char* file;
    const char* out;
  } rows[] = {
      {"show 9", "dev:x", "\ncommand show 9 file name dev:x"},
      {"show x", "f", "\ncommand show x file name f"},
      {"", "f", "\ncommand  file name f"},
      {nullptr, nullptr, "\ncommand (null) file name (null)"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(captured([&] { EXPECT_EQ(cs_show_commands(r.command, r.file, 0), 0); }), r.out);
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_show_commands("1", nullptr, 0), 0); }),
            captured([] { code_sign_show_software_authenticity_keys_command(); }));
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_show_commands("sh 2", "tftp:x", 0), 0); }),
            "%Error processing tftp:x: Unsupported operation\n");
}

// ---- the package file command -----------------------------------------------------

TEST_F(ShowCommands, PackageFileCommand) {
  const std::string block =
      "\nFile Name                     : stby-dev:signed.bin\n"
      "Image type                    : Production"
      "\n    Signer Information"
      "\n        Common Name           : Pkg"
      "\n        Organization Unit     : Unit"
      "\n        Organization Name     : Orvane"
      "\n    Certificate Serial Number : SN7"
      "\n    Hash Algorithm            : SHA512"
      "\n    Signature Algorithm       : 2048-bit RSA"
      "\n    Key Version               : A\n";
  EXPECT_EQ(captured([] { code_sign_show_software_authenticity_url_command("stby-dev:signed.bin"); }),
            block);
  // Remote names read no file, whatever follows the scheme.
  for (const char* name : {"tftp:dev:signed.bin", "ftp:h/x", "scp:h:x", "rcp:h:x"})
    EXPECT_EQ(captured([&] { code_sign_show_software_authenticity_url_command(name); }),
              std::string("%Error processing ") + name + ": Unsupported operation\n");
  struct {
    const char* name;
    std::string out;
  } rows[] = {
      // An envelope with missing fields: the processing error, no block.
      {"dev:missing.bin", std::string("%Error processing dev:missing.bin: ") +
                              code_sign_decode_error_string(54) + "\n"},
      {"signed.bin", std::string("Filename signed.bin is not in NORVEX format\n%Error processing "
                                 "signed.bin: ") + code_sign_decode_error_string(3) + "\n"},
      {"dev:../signed.bin", std::string("Failed to resolve file dev:../signed.bin\n%Error "
                                        "processing dev:../signed.bin: ") +
                                code_sign_decode_error_string(3) + "\n"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(captured([&] { code_sign_show_software_authenticity_url_command(r.name); }), r.out)
        << r.name;
}

// ---- the file verification (command 4) -------------------------------------------

TEST_F(ShowCommands, FileVerificationResults) {
  mkdir((kMount + "/adir").c_str(), 0755);
  put("unsigned.bin", header(400, 144));
  put("short.bin", Bytes(40, 0));
  put("long_header.bin", header(200, 4096));
  // 144 + 8 + 0xfffffff8 wraps to 144 in 32 bits.
  put("wrap.bin", header(300, 200, {{12, 0xfffffff8}}));
  put("cut_head.bin", header(300, 150, {{12, 4}}));
  put("past_header.bin", header(300, 200, {{12, 49}}));
  put("fits_header.bin", header(300, 200, {{7, 48}}));
  struct {
    const char* name;
    int result;
  } rows[] = {
      {"dev:signed.bin", 0},      {"dev:unsigned.bin", 4},   {"dev:nothing.bin", 15},
      {"signed.bin", 15},         {"dev:adir", 8},           {"dev:foreign.bin", 19},
      {"dev:short.bin", 13},      {"dev:long_header.bin", 13}, {"dev:wrap.bin", 1},
      {"dev:cut_head.bin", 4},    {"dev:past_header.bin", 1}, {"dev:fits_header.bin", 4},
  };
  for (const auto& r : rows) {
    unlink(kResult.c_str());
    const std::string out = captured([&] { EXPECT_EQ(cs_show_commands("4", r.name, 0), r.result) << r.name; });
    EXPECT_EQ(result_file(), std::to_string(r.result)) << r.name;
    // The user line ends the output (after the conversion's own line).
    const std::string line = captured([&] { cs_errmsg(r.result, r.name, nullptr); });
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), line.size())), line) << r.name;
  }
  EXPECT_EQ(captured([] { cs_show_commands("4", "dev:signed.bin", 0); }),
            "Digital signature successfully verified in file dev:signed.bin\n");
  EXPECT_EQ(captured([] { cs_show_commands("4", "dev:unsigned.bin", 0); }),
            "%Error verifying dev:unsigned.bin: Digital signature is not present\n");
}

// An object that another user (a real second uid) left at the result
// file's name, saying 0, gives way to this verification's result, written
// into a file made exclusively; the file behind a link or a second name is
// left as it was, and a FIFO holds nothing up.
TEST_F(ShowCommands, ObjectsAtTheResultFileNameGiveWay) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod("/tarnvol", 01777), 0);  // every user may write there
  put("unsigned.bin", header(400, 144));
  const std::string victim = "/tarnvol/victim";
  auto verify = [] { captured([] { cs_show_commands("4", "dev:unsigned.bin", 0); }); };
  for (const auto& c : testsupport::planted_cases()) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(victim, "0");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    testsupport::plant_as_other_user(c.kind, kResult, victim, "0");
    EXPECT_TRUE(testsupport::finishes_within(5, verify));
    EXPECT_EQ(testsupport::read_file(victim), "0");
    struct stat st {};
    ASSERT_EQ(lstat(kResult.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(result_file(), "4");
    testsupport::remove_tree(kResult);
    unlink(victim.c_str());
  }
  // A file of ours is replaced whole.
  testsupport::write_file(kResult, "123456");
  verify();
  EXPECT_EQ(result_file(), "4");
}

// Where the result cannot be written, no earlier result stays under its name
// and the library says why: a result file of ours that cannot grow (the file
// size limit) is removed; an object that cannot move aside (a mount point)
// stays (the lines say so), and is no result.
TEST_F(ShowCommands, AResultThatCannotBeWrittenLeavesNoEarlierOne) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(chmod("/tarnvol", 01777), 0);
  put("unsigned.bin", header(400, 144));
  cs_enable_debug_flag(4, 1);  // the failure explanations
  // In a child: the limit stays there.
  testsupport::write_file(kResult, "0");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
    // Its lines go to the test's output: a captured copy could not grow either.
    _exit(cs_show_commands("4", "dev:unsigned.bin", 0) == 4 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_NE(access(kResult.c_str(), F_OK), 0) << "no earlier result stays";

  ASSERT_EQ(mkdir(kResult.c_str(), 0755), 0);
  ASSERT_EQ(mount("planted", kResult.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  testsupport::write_file(kResult + "/x", "0");
  const std::string out = captured([] { cs_show_commands("4", "dev:unsigned.bin", 0); });
  cs_enable_debug_flag(4, 0);
  EXPECT_NE(out.find("Error: " + kResult + " is not this system's file and could not be replaced"),
            std::string::npos)
      << out;
  struct stat st {};
  ASSERT_EQ(lstat(kResult.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(testsupport::read_file(kResult + "/x"), "0") << "left as it is";
  EXPECT_EQ(umount(kResult.c_str()), 0);
  rmdir(kResult.c_str());
}

TEST_F(ShowCommands, FileVerificationLines) {
  cs_enable_debug_flag(4 | 8, 1);
  const std::string out = captured([] { cs_show_commands("4", "dev:signed.bin", 1); });
  EXPECT_EQ(out.rfind("\nStarting image verification\n", 0), 0u) << out;
  EXPECT_NE(out.find("Digital signature successfully verified for /mnt/dev/signed.bin"),
            std::string::npos)
      << out;
  mkdir((kMount + "/adir").c_str(), 0755);
  put("unsigned.bin", header(400, 144));
  const std::string text_of_8 = code_sign_decode_error_string(8);
  EXPECT_EQ(captured([] { cs_show_commands("4", "dev:adir", 0); }),
            "File /mnt/dev/adir is a directoryDigital signature verification failed for "
            "/mnt/dev/adir. error=" + text_of_8 + "%Error verifying dev:adir: " + text_of_8 + "\n");
  EXPECT_NE(captured([] { cs_show_commands("4", "dev:unsigned.bin", 0); })
                .find("Digital signature verification failed for /mnt/dev/unsigned.bin. error=" +
                      std::string(code_sign_decode_error_string(4))),
            std::string::npos);
  EXPECT_NE(captured([] { cs_show_commands("4", "dev:nothing.bin", 0); })
                .find("File /mnt/dev/nothing.bin open failed"),
            std::string::npos);
}

}  // namespace
