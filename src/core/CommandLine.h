#pragma once
// The program's own command line: `morva [--help | --version] [ADDRESS...] [-- ADDRESS...]`.
// Pure functions; any thread.

#include <string>
#include <vector>

struct TCommandLine {
  enum TAction { clRun, clHelp, clVersion, clRefused };
  TAction Action = clRun;
  // clRun: the addresses, in order (each may hold several; AddressList::FromArguments).
  std::vector<std::string> Addresses;
  // clRefused: the argument that was refused.
  std::string Refused;
};

// Reads the arguments (without the program's name) in order: "--help" or "-h" and
// "--version" decide at once; any other argument that starts with "-" before a lone "--"
// is refused, so an option mistyped never becomes a download; after "--" every argument
// is an address.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What --help prints, and what --version prints for `version` ("Morva 0.7.2").
std::string UsageText();
std::string VersionText(const std::string& version);
