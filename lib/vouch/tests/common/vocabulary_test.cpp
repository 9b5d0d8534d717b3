// Every text of the fifteen decoders against the expected-text file, and the
// first index past each section against its fallback.  The callers' edge
// cases (result 91 and 92, version 2 record names 12 and 24, key kind and
// key name 4) are rows of the file.
#include <climits>
#include <fstream>
#include <map>
#include <sstream>

#include "testsupport.h"
#include "vouch.h"

namespace {

using Decoder = const char* (*)(unsigned);

const std::map<std::string, Decoder> kDecoders = {
    {"code_sign_env_decode_name", code_sign_env_decode_name},
    {"code_sign_ldwm_decode_algo_string", code_sign_ldwm_decode_algo_string},
    {"code_sign_ldwm_decode_sig_string", code_sign_ldwm_decode_sig_string},
    {"code_sign_ldwm_decode_w_parm_string", code_sign_ldwm_decode_w_parm_string},
    {"code_sign_ldwm_decode_mts_algo_string", code_sign_ldwm_decode_mts_algo_string},
    {"code_sign_ldwm_decode_mts_path_string", code_sign_ldwm_decode_mts_path_string},
    {"code_sign_key_record_decode_name", code_sign_key_record_decode_name},
    {"code_sign_key_record_decode_name_v2", code_sign_key_record_decode_name_v2},
    {"code_sign_get_keyname", code_sign_get_keyname},
    {"code_sign_get_key_string", code_sign_get_key_string},
    {"code_sign_decode_show_msgs", code_sign_decode_show_msgs},
    {"code_sign_decode_entity_string", code_sign_decode_entity_string},
    {"code_sign_decode_key_storage_type_string", code_sign_decode_key_storage_type_string},
    {"code_sign_decode_error_string", code_sign_decode_error_string},
    {"code_sign_decode_error_msg_string", code_sign_decode_error_msg_string},
};

// The text of a C string literal ("..." with \n, \" and \\ escapes).
std::string unquote(const std::string& literal) {
  EXPECT_GE(literal.size(), 2u);
  EXPECT_EQ(literal.front(), '"');
  EXPECT_EQ(literal.back(), '"');
  std::string text;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    char c = literal[i];
    if (c == '\\') {
      c = literal[++i];
      if (c == 'n') c = '\n';
    }
    text += c;
  }
  return text;
}

struct Expected {
  std::map<unsigned, std::string> texts;  // index -> text; the last is the fallback
};

std::map<std::string, Expected> read_expected() {
  std::ifstream in(testsupport::source_dir() + "/lib/vouch/tests/data/vocabulary.txt");
  EXPECT_TRUE(in) << "expected-text file missing";
  std::map<std::string, Expected> all;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string decoder;
    unsigned index;
    fields >> decoder >> index;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    all[decoder].texts[index] = unquote(rest);
  }
  return all;
}

TEST(Vocabulary, EveryTextAndEveryFallback) {
  const auto expected = read_expected();
  ASSERT_EQ(expected.size(), kDecoders.size());
  size_t rows = 0;
  for (const auto& [name, decoder] : kDecoders) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(expected.count(name));
    const auto& texts = expected.at(name).texts;
    // Indices run 0..last without a gap; the last is the first invalid one.
    const unsigned first_invalid = texts.rbegin()->first;
    ASSERT_EQ(texts.size(), first_invalid + 1);
    rows += first_invalid;
    for (const auto& [index, text] : texts) EXPECT_EQ(decoder(index), text) << "index " << index;
    const std::string fallback = texts.at(first_invalid);
    EXPECT_EQ(decoder(first_invalid + 1), fallback);
    EXPECT_EQ(decoder(UINT_MAX), fallback);
  }
  // 249 rows, of which 9 are nulls between sections.
  EXPECT_EQ(rows, 249u - 9u);
}

}  // namespace
