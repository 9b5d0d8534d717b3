// Option and assertion library stand-in: a short-option parser over the
// caller's table, with the parsed state kept per process.
#include "kelpos.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns an argument vector into two arrays indexed by option letter, which the query functions
// then read. Each parse first clears the arrays, then walks the arguments, looks each letter up in
// the caller's table and stores a flag or a pointer to the value. Values are not copied, so the
// argument strings must outlive the queries. The state has no lock.
struct Parsed {
  std::array<bool, KELPOS_OPTION_COUNT> set{};
  std::array<const char*, KELPOS_OPTION_COUNT> value{};
};

Parsed parsed;

constexpr int letter_index(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return 26 + (c - 'A');
  return -1;
}
static_assert(letter_index('f') == 5 && letter_index('V') == 47 && letter_index('*') == -1);

// Returns only rows whose letter has an index, so the parser can use letter_index on the result
// without a range check.
const kelpos_option* find_row(const kelpos_option* options, char letter) {
  for (const kelpos_option* row = options; row->kind != KELPOS_OPT_END; ++row) {
    if (row->letter == letter && letter_index(letter) >= 0) return row;
  }
  return nullptr;
}

const char* program_name(const char* argv0) {
  if (!argv0 || !*argv0) return "program";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

void print_usage(FILE* stream, const char* argv0, const kelpos_option* options) {
  std::fprintf(stream, "Usage: %s [options]\n", program_name(argv0));
  for (const kelpos_option* row = options; row->kind != KELPOS_OPT_END; ++row) {
    const bool takes_value = row->kind == KELPOS_OPT_VALUE;
    // The padded column lines up the help texts of flags and value options.
    std::fprintf(stream, "  -%c %-8s %s\n", row->letter, takes_value ? "<value>" : "",
                 row->help ? row->help : "");
  }
}

constexpr char kHelp[] = "--help";

bool valid_index(int index) { return index >= 0 && index < KELPOS_OPTION_COUNT; }

}  // namespace

extern "C" int kelpos_process_options(int argc, char** argv,
                                      const kelpos_option* options) noexcept {
  // Cleared before the argument check, so even a call that fails there drops the previous result.
  parsed = Parsed{};
  if (!argv || !options) return -1;
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg || arg[0] != '-' || arg[1] == '\0') break;  // first operand
    if (std::strcmp(arg, "--") == 0) break;
    // Must come before the general long-option check below, which would report it as unknown.
    // Options parsed so far stay set.
    if (std::strcmp(arg, kHelp) == 0) {
      print_usage(stdout, argv0, options);
      return KELPOS_HELP;
    }
    if (arg[1] == '-') {  // no other long option: one message for the word
      std::fprintf(stderr, "%s: unknown option %s\n", program_name(argv0), arg);
      result = -1;
      continue;
    }
    // Walks a group letter by letter. For "-Vf a", V is set as a flag, then f ends the word and
    // takes "a" from the next argument.
    for (int j = 1; arg[j] != '\0'; ++j) {
      const char letter = arg[j];
      const kelpos_option* row = find_row(options, letter);
      if (!row) {
        std::fprintf(stderr, "%s: unknown option -%c\n", program_name(argv0), letter);
        // Parsing goes on, so later letters are still reported or set.
        result = -1;
        continue;
      }
      const int index = letter_index(letter);
      if (row->kind != KELPOS_OPT_VALUE) {
        parsed.set[index] = true;
        continue;
      }
      const char* value = nullptr;
      if (arg[j + 1] != '\0') {
        value = &arg[j + 1];
      } else if (i + 1 < argc && argv[i + 1]) {
        // Advancing i keeps the outer loop from reading the value as an option, even when it
        // starts with '-'.
        value = argv[++i];
      } else {
        std::fprintf(stderr, "%s: option -%c needs a value\n", program_name(argv0), letter);
        print_usage(stderr, argv0, options);
        std::fflush(stdout);
        std::exit(2);
      }
      parsed.set[index] = true;
      // A repeated option overwrites the earlier value, so the last one wins.
      parsed.value[index] = value;
      break;  // the rest of this argument was the value
    }
  }
  if (result != 0) print_usage(stderr, argv0, options);  // once, after every message
  return result;
}

extern "C" int boption_is_set(int index) noexcept {
  // The range check comes first, so a bad index never reaches the array.
  return valid_index(index) && parsed.set[index] ? 1 : 0;
}

extern "C" const char* boption_get_val(int index) noexcept {
  return valid_index(index) ? parsed.value[index] : nullptr;
}

extern "C" void bassert(const char* expression, const char* file, int line) noexcept {
  // abort does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n",
               expression ? expression : "?", file ? file : "?", line);
  std::abort();
}
