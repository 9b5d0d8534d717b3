// Breaches of the rules a simulated device checks (a value wider than its
// register, an access to an address with no PHY, a mailbox misuse).  The
// model records them and carries on; tests assert that none was recorded.
#pragma once

#include <string>
#include <vector>

namespace simphy {

class Violations {
 public:
  void add(std::string what) { list_.push_back(std::move(what)); }
  const std::vector<std::string>& list() const { return list_; }
  bool empty() const { return list_.empty(); }
  void clear() { list_.clear(); }
  // One line each, for failure messages.
  std::string text() const {
    std::string out;
    for (const auto& v : list_) out += v + "\n";
    return out;
  }

 private:
  std::vector<std::string> list_;
};

}  // namespace simphy
