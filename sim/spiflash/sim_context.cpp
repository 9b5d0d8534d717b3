/*
 * Collects what happens during a simulation and parses the faults to inject. Rule violations go to
 * stderr, to the trace and into a list that violated searches; finished SPI commands go to the
 * trace and, if keep_commands is set, into a list of their own. Without an open trace file the
 * trace calls do nothing, so callers need not check first.
 */
#include "spiflash/sim_context.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace flashsim {
namespace {

// rule_from_key matches key, while rule_name returns name for messages. Both must stay string
// literals: violate prints the name with %s, which needs the terminating zero a string_view does
// not promise.
struct RuleText {
  Rule rule;
  std::string_view key;
  std::string_view name;
};

constexpr RuleText rule_texts[] = {
    {Rule::no_write_enable, "no_write_enable", "write without write enable"},
    {Rule::command_while_busy, "command_while_busy", "command while busy"},
    {Rule::page_crossing, "page_crossing", "program crosses a page end"},
    {Rule::data_count, "data_count", "more than four data bytes"},
    {Rule::outside_bracket, "outside_bracket", "transfer outside the control bracket"},
    {Rule::transfer_while_busy, "transfer_while_busy", "transfer started while the interface is busy"},
    {Rule::data_while_busy, "data_while_busy", "data read while the interface is busy"},
    {Rule::malformed_command, "malformed_command", "malformed command"},
    {Rule::unexpected_port, "unexpected_port", "unexpected port"},
    {Rule::write_enable_on_dataflash, "write_enable_on_dataflash", "write enable sent to a DataFlash part"},
    {Rule::unknown_command, "unknown_command", "command the part does not decode"},
};

// Base 0 accepts "16", "0x10" and octal "020", all giving 16. Trailing text and overflow are
// refused. A leading sign is refused because strtoull would take "-1" and wrap it to the largest
// value.
std::optional<uint64_t> parse_offset(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || s[0] == '-' || s[0] == '+' || s[0] == ' ')
    return std::nullopt;
  return v;
}

}  // namespace

bool identification_opcode(uint8_t opcode) {
  return opcode == 0x15 || opcode == 0x9F || opcode == 0x5A;
}

std::string_view rule_name(Rule rule) {
  for (const RuleText& t : rule_texts)
    if (t.rule == rule) return t.name;
  return "unknown rule";
}

std::optional<Rule> rule_from_key(std::string_view key) {
  for (const RuleText& t : rule_texts)
    if (t.key == key) return t.rule;
  return std::nullopt;
}

// Reads comma-separated words of the form key, key@offset or key@offset:mask.
// "flip@0x10,unprogrammed@0x200:0x0F" sets flip_at to 16, unprogrammed_at to 512 and its mask to
// 0x0F. Empty words are skipped, a repeated key takes its last value, and one bad word rejects the
// whole text.
std::optional<Faults> parse_faults(std::string_view text) {
  Faults f;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view word = text.substr(0, comma);
    // The npos case needs its own branch: npos + 1 is 0, so substr would return the same text
    // again and the loop would not end.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (word.empty()) continue;
    size_t at = word.find('@');
    std::string_view key = word.substr(0, at);
    std::optional<uint64_t> offset, mask;
    if (at != std::string_view::npos) {
      std::string_view value = word.substr(at + 1);
      if (size_t colon = value.find(':'); colon != std::string_view::npos) {
        mask = parse_offset(value.substr(colon + 1));
        // Only unprogrammed takes a mask, and it must be 1 to 0xFF.
        if (!mask || *mask == 0 || *mask > 0xFF || key != "unprogrammed") return std::nullopt;
        value = value.substr(0, colon);
      }
      offset = parse_offset(value);
      if (!offset) return std::nullopt;
    }
    // The offset tests make a stray or absent offset an error: "wip-stuck@5" and a bare "flip"
    // both fall through to the final else.
    if (key == "stuck-busy" && !offset) f.stuck_busy = true;
    else if (key == "busy-until-reset" && !offset) f.busy_until_reset = true;
    else if (key == "wip-stuck" && !offset) f.wip_stuck = true;
    else if (key == "flip" && offset) f.flip_at = offset;
    else if (key == "crcpreserve" && offset) f.crc_preserve_at = offset;
    else if (key == "unprogrammed" && offset) {
      f.unprogrammed_at = offset;
      f.unprogrammed_mask = static_cast<uint8_t>(mask.value_or(0xFF));
    } else if (key == "unerased" && offset) f.unerased_at = offset;
    else return std::nullopt;
  }
  return f;
}

SimContext::~SimContext() {
  if (trace_) std::fclose(trace_);
}

// An earlier trace is closed first, and a failed open leaves tracing off. With glibc the "e" flag
// keeps child processes from inheriting the file across exec.
bool SimContext::open_trace(const std::string& path) {
  if (trace_) std::fclose(trace_);
  trace_ = std::fopen(path.c_str(), "we");
  return trace_ != nullptr;
}

void SimContext::trace(const char* format, ...) {
  if (!trace_) return;
  std::va_list ap;
  va_start(ap, format);
  std::vfprintf(trace_, format, ap);
  va_end(ap);
  std::fputc('\n', trace_);
}

void SimContext::flush_trace() {
  if (trace_) std::fflush(trace_);
}

void SimContext::violate(Rule rule, std::string text) {
  std::fprintf(stderr, "flashsim: rule violated: %s: %s\n", rule_name(rule).data(), text.c_str());
  trace("violation %s: %s", rule_name(rule).data(), text.c_str());
  // Flushed at once, so the violation reaches the file even if the process aborts soon after.
  flush_trace();
  violations_.push_back({rule, std::move(text), clock.now_ns()});
}

bool SimContext::violated(Rule rule) const {
  for (const Violation& v : violations_)
    if (v.rule == rule) return true;
  return false;
}

void SimContext::record_command(SpiCommand command) {
  if (tracing()) {
    // Each head byte takes three characters, such as " 9F", plus one final zero. This fits as long
    // as head holds at most kHeadBytes, the limit PartBase::shift keeps.
    char line[3 * SpiCommand::kHeadBytes + 1] = {};
    size_t pos = 0;
    for (uint8_t b : command.head) pos += std::snprintf(line + pos, sizeof line - pos, " %02X", b);
    trace("spi%s (%llu bytes)", line, static_cast<unsigned long long>(command.length));
  }
  if (keep_commands) commands_.push_back(std::move(command));
}

}  // namespace flashsim
