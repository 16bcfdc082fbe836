// The program's own command line: what runs, what is printed, what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandLine.h"

namespace {

using TArgs = std::vector<std::string>;

// Each row gives the arguments and the whole expected result. The first option met decides:
// --version before --help prints the version, and an unknown -o before --help is refused.
// Addresses stay empty unless the action is clRun, even when some came before the option, and
// Refused holds the offending argument word for word. The first -- is dropped and ends the
// options, so a second one counts as an address.
TEST(CommandLine, OptionsDecideAndEverythingElseIsAnAddress) {
  const struct {
    const char* Name;
    TArgs Arguments;
    TCommandLine::TAction Action;
    TArgs Addresses;
    std::string Refused;
  } cases[] = {
      {"nothing", {}, TCommandLine::clRun, {}, ""},
      {"addresses", {"https://a.example/1", "x y"}, TCommandLine::clRun,
       {"https://a.example/1", "x y"}, ""},
      {"help", {"--help"}, TCommandLine::clHelp, {}, ""},
      {"short help", {"https://a.example/1", "-h"}, TCommandLine::clHelp, {}, ""},
      {"version", {"--version", "--help"}, TCommandLine::clVersion, {}, ""},
      {"an unknown option is refused", {"https://a.example/1", "--exec=rm"},
       TCommandLine::clRefused, {}, "--exec=rm"},
      {"so is a lone dash", {"-"}, TCommandLine::clRefused, {}, "-"},
      {"and an option Qt would take", {"-platform", "offscreen"}, TCommandLine::clRefused, {},
       "-platform"},
      {"the first one decides", {"-o", "--help"}, TCommandLine::clRefused, {}, "-o"},
      {"after -- anything is an address",
       {"https://a.example/1", "--", "-o/tmp/x", "--help", "--"}, TCommandLine::clRun,
       {"https://a.example/1", "-o/tmp/x", "--help", "--"}, ""},
      {"an empty argument is no option", {""}, TCommandLine::clRun, {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCommandLine line = ParseCommandLine(c.Arguments);
    EXPECT_EQ(line.Action, c.Action);
    EXPECT_EQ(line.Addresses, c.Addresses);
    EXPECT_EQ(line.Refused, c.Refused);
  }
}

TEST(CommandLine, VersionAndUsageTexts) {
  EXPECT_EQ(VersionText("0.7.2"), "Morva 0.7.2\n");
  const std::string usage = UsageText();
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix and not just that the words occur.
  EXPECT_EQ(usage.rfind("Usage: morva ", 0), 0u);
  for (const char* option : {"--help", "--version", "--"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
