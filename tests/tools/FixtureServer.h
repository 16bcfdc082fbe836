#pragma once
// Starts tests/tools/fixture_server.py on a free port of 127.0.0.1 for the lifetime of
// the object, serving tests/tools/web/ or a folder the test made. MORVA_FIXTURE_SERVER
// and MORVA_WEB_DIR are compile definitions (the morva_testtools target sets them).
// Throws when the server does not come up within a few seconds.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ChildProcess.h"

class TFixtureServer {
 public:
  // slowMs > 0: media files trickle out, 512 bytes every slowMs milliseconds.
  explicit TFixtureServer(const std::string& folder = MORVA_WEB_DIR, int slowMs = 0) {
    std::vector<std::string> args = {MORVA_FIXTURE_SERVER, folder};
    if (slowMs > 0) args.push_back(std::to_string(slowMs));
    if (int err = Process.Start("python3", args); err != 0)
      throw std::runtime_error("cannot start python3: error " + std::to_string(err));
    std::string text;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > until)
        throw std::runtime_error("fixture server did not report its port");
      char buf[256];
      auto n = Process.Read(buf, sizeof buf, 100);
      if (n == 0) throw std::runtime_error("fixture server ended: " + text);
      if (n > 0) text.append(buf, std::size_t(n));
    }
    if (text.rfind("PORT ", 0) != 0) throw std::runtime_error("fixture server said: " + text);
    PortNumber = std::stoi(text.substr(5));
  }
  ~TFixtureServer() { Process.Terminate(); }
  TFixtureServer(const TFixtureServer&) = delete;
  TFixtureServer& operator=(const TFixtureServer&) = delete;

  int Port() const { return PortNumber; }
  // The address of a file of the web folder, e.g. Url("page.html").
  std::string Url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(PortNumber) + "/" + file;
  }

 private:
  TChildProcess Process;
  int PortNumber = 0;
};
