// Runs loader and connection cases against the fake plug-ins, with a fresh
// call log per case; the plug-in is always unloaded afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hw_loader.h"
#include "testsupport.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("plug");
    log_ = dir_ + "/calls.log";
    setenv("FAKE_PLUGIN_LOG", log_.c_str(), 1);
    unsetenv("FAKE_PLUGIN_FAIL");
    unsetenv("FAKE_PLUGIN_ADAPTERS");
  }
  void TearDown() override {
    unloadInterfaceLibrary();
    unsetenv("FAKE_PLUGIN_LOG");
    testsupport::remove_tree(dir_);
  }
  // The fake plug-in built as FILE in the variant folder DIR.
  static std::string variant(const std::string& dir, const std::string& file) {
    return std::string(FAKEPLUG_DIR) + "/" + dir + "/" + file;
  }
  // The calls logged since the last look, one a line.
  std::string calls() {
    std::string all = testsupport::read_file(log_);
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }
  void startCapture() { testing::internal::CaptureStdout(); }
  std::string output() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_, log_;
  size_t seen_ = 0;
};
