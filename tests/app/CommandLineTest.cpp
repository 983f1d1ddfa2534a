// The command line: each token in order, "--screenshot" taking the next one whatever it is.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct Case
{
  std::vector<std::string> args;
  std::string path;
  bool noIO;
};

void PrintTo(const Case& c, std::ostream* os)
{
  for (const std::string& arg : c.args)
    *os << '"' << arg << "\" ";
}

class CommandLineTable : public testing::TestWithParam<Case>
{
};

TEST_P(CommandLineTable, Parses)
{
  const Case& c = GetParam();
  const CommandLine line = ParseCommandLine(c.args);
  EXPECT_EQ(line.screenshotPath, c.path);
  EXPECT_EQ(line.noIO, c.noIO);
}

INSTANTIATE_TEST_SUITE_P(
  Options, CommandLineTable,
  testing::Values(Case{{}, "", false}, Case{{"--no-io"}, "", true}, Case{{"--screenshot", "a.png"}, "a.png", true},
                  // A last "--screenshot" sets no path and leaves the devices on.
                  Case{{"--screenshot"}, "", false},
                  // The token after "--screenshot" is the path, even when it looks like an option.
                  Case{{"--screenshot", "--no-io"}, "--no-io", true},
                  Case{{"--no-io", "--screenshot", "x y.png", "extra"}, "x y.png", true},
                  Case{{"--screenshot", "a.png", "--screenshot", "b.png"}, "b.png", true},
                  Case{{"--screenshot", ""}, "", false}, Case{{"--NO-IO", "-no-io", "--no-io=1"}, "", false}));

TEST(CommandLine, ArgvSkipsTheProgramName)
{
  const char* argv[] = {"--no-io", "--screenshot", "s.png"};
  const CommandLine line = ParseCommandLine(3, argv);
  EXPECT_EQ(line.screenshotPath, "s.png");
  EXPECT_TRUE(line.noIO);
  const char* programOnly[] = {"--no-io"};
  EXPECT_FALSE(ParseCommandLine(1, programOnly).noIO);
}
}  // namespace
