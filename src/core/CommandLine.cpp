/*
 * Sorts the arguments in one pass that ends at the first deciding option, and supplies the texts
 * printed for help and version.
 */
#include "core/CommandLine.h"

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  bool addressesOnly = false;
  for (const std::string& argument : arguments) {
    if (!addressesOnly && !argument.empty() && argument[0] == '-') {
      if (argument == "--") {
        addressesOnly = true;
        continue;
      }
      // Addresses read before the option are dropped, so a result other than clRun carries none:
      // "a --help b" gives clHelp with an empty list, and "b" is not looked at.
      line.Addresses.clear();
      if (argument == "--help" || argument == "-h") {
        line.Action = TCommandLine::clHelp;
      } else if (argument == "--version") {
        line.Action = TCommandLine::clVersion;
      } else {
        line.Action = TCommandLine::clRefused;
        line.Refused = argument;
      }
      return line;
    }
    // An empty argument lands here as well, and so does a second "--", since the first one has
    // already switched option reading off.
    line.Addresses.push_back(argument);
  }
  return line;
}

std::string UsageText() {
  return "Usage: morva [ADDRESS...] [-- ADDRESS...]\n"
         "Starts Morva and queues each ADDRESS as a download with the format and folder the\n"
         "window shows; with Morva already running, hands them to it.\n"
         "\n"
         "  -h, --help  show this text and exit\n"
         "  --version   show Morva's version and exit\n"
         "  --          every argument after it is an address, also one that starts with \"-\"\n";
}

std::string VersionText(const std::string& version) {
  return "Morva " + version + "\n";
}
