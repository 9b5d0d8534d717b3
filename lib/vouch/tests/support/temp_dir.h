// A fresh directory for one test's files, removed with everything in it.
#pragma once

#include <string>
#include <vector>

#include "testsupport.h"

namespace vouch_test {

class TempDir {
 public:
  explicit TempDir(const std::string& stem = "vouch") : path_(testsupport::make_temp_dir(stem)) {}
  ~TempDir() { testsupport::remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes DATA to the file NAME in the directory; its path.
  std::string file(const std::string& name, const std::vector<unsigned char>& data) const {
    const std::string p = path_ + "/" + name;
    testsupport::write_file(p, std::string(data.begin(), data.end()));
    return p;
  }

 private:
  std::string path_;
};

}  // namespace vouch_test
