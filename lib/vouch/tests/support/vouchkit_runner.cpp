/*
 * Runs the fixture builder as a child process and picks values out of the JSON it prints. The JSON
 * is searched as text, not parsed, which suffices for manifests of simple values but relies on
 * their plain form.
 */
#include "vouchkit_runner.h"

#include <gtest/gtest.h>

#include <cctype>

namespace vouch_test {

bool test_keys_available() { return std::string(VOUCHKIT_KEYS).size() > 0; }

std::string vouchkit_private_key(const std::string& name) {
  return std::string(VOUCHKIT_KEYS) + "/" + name + ".pem";
}

std::string storage_files_dir() { return VOUCH_KEY_STORAGE_FILES_DIR; }

testsupport::RunResult vouchkit(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VOUCHKIT};
  // The option goes in front of the subcommand, and is left out when the build has no test keys.
  if (test_keys_available()) argv.insert(argv.end(), {"--keys", VOUCHKIT_KEYS});
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv);
}

std::string vouchkit_make(const std::string& kind, const std::string& out,
                          const std::vector<std::string>& options) {
  std::vector<std::string> args{"make", kind, out};
  args.insert(args.end(), options.begin(), options.end());
  auto r = vouchkit(args);
  EXPECT_EQ(r.status, 0) << "vouchkit make " << kind << ": " << r.err;
  return r.out;
}

// Finds the first occurrence at any nesting depth. The colon must directly follow the closing
// quote of the key; white space is accepted only after it.
std::string manifest_field(const std::string& manifest, const std::string& key) {
  std::string quoted = "\"" + key + "\":";
  size_t at = manifest.find(quoted);
  if (at == std::string::npos) return "";
  size_t p = at + quoted.size();
  while (p < manifest.size() && std::isspace(static_cast<unsigned char>(manifest[p]))) ++p;
  if (p < manifest.size() && manifest[p] == '"') {
    size_t end = manifest.find('"', p + 1);
    return manifest.substr(p + 1, end - p - 1);
  }
  // A bare value runs to the next comma or closing bracket: "offset": 200}] gives 200.
  size_t end = manifest.find_first_of(",}]", p);
  return manifest.substr(p, end - p);
}

std::vector<std::string> json_objects(const std::string& text, size_t from, size_t to) {
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = from; i < to; ++i) {
    // Only the outermost braces delimit a result: [{"a": {"b": 1}}, {"c": 2}] gives two objects,
    // the first with its inner one.
    if (text[i] == '{' && depth++ == 0) start = i;
    if (text[i] == '}' && --depth == 0) out.push_back(text.substr(start, i + 1 - start));
    // At depth 0 this bracket ends the list itself; those of lists inside an object are met at
    // depth 1 or more.
    if (depth == 0 && text[i] == ']') break;
  }
  return out;
}

// Returns -1 when the key is missing; text that does not start with a number makes std::stoll
// throw.
long long manifest_number(const std::string& manifest, const std::string& key) {
  std::string text = manifest_field(manifest, key);
  return text.empty() ? -1 : std::stoll(text);
}

}  // namespace vouch_test
