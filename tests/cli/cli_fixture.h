// fotoferry-cli run in the test's process, with the desktop's folders in a
// temporary folder of the test's own and its output kept.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace ff::test {

class CliFixture : public ::testing::Test {
 protected:
  // Runs the command line (without the program's name) with no terminal
  // and no input; what it printed is in out_ and err_ until the next run.
  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    std::istringstream in;
    return RunCli(args, out_, err_, in, false);
  }

  TempDir dir_;
  XdgFolders xdg_{dir_};
  std::ostringstream out_;
  std::ostringstream err_;
};

}  // namespace ff::test
