// The library's dynamic symbol table, its result texts and its printers.
#include "stdout_capture.h"
#include "testsupport.h"
#include "vectors.h"

namespace {

TEST(Exports, ExactlyTheListedNames) {
  EXPECT_EQ(testsupport::exported_symbols(VOUCH_SO), testsupport::export_list(EXPORTS_LIST));
  EXPECT_TRUE(testsupport::sh("readelf -d " VOUCH_SO " | grep -q 'NEEDED.*libsorvek'").status == 0)
      << "libvouch must carry its link to libsorvek";
}

TEST(ErrorTexts, TableEdgesAndFallback) {
  struct { unsigned code; const char* text; } rows[] = {
      {0, "No error"},
      {3, "Invalid paramter value passed by caller"},
      {19, "Digital signature verification failure"},
      {64, "SHA512 self test failure"},
      {65, "RSA self test error"},
      {66, "RSA self test verify error"},
      {69, "Dupicate keys are found in the key storage"},
      {91, "Vaultor/Tessel keys read failure."},
      {92, "Unknown error code"},
      {0xFFFFFFFF, "Unknown error code"},
  };
  for (auto& r : rows) EXPECT_STREQ(code_sign_decode_error_string(r.code), r.text) << r.code;
}

using vouch_test::captured;

TEST(Printers, PrintHashLayout) {
  const std::string pad = "\n                      ";
  EXPECT_EQ(captured([] {
              unsigned char b[17];
              for (int i = 0; i < 17; ++i) b[i] = static_cast<unsigned char>(i * 15);
              print_hash(b, 17);
            }),
            "000f1e2d3c4b5a69788796a5b4c3d2e1" + pad + "f0");
  EXPECT_EQ(captured([] {
              unsigned char b[64] = {};
              print_hash(b, 64);
            }),
            std::string(32, '0') + pad + std::string(32, '0') + pad + std::string(32, '0') + pad +
                std::string(32, '0') + pad);
  EXPECT_EQ(captured([] { print_hash(nullptr, 0); }), "");
}

TEST(Printers, TraceIsCutAt1023Characters) {
  EXPECT_EQ(captured([] { EXPECT_EQ(cs_printf_trace("%s-%d\n", "x", 7), 4); }), "x-7\n");
  EXPECT_EQ(captured([] { cs_printf_trace("%s", std::string(1500, 'y').c_str()); }),
            std::string(1023, 'y'));
}

}  // namespace
