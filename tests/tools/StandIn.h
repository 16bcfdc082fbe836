#pragma once
// Helpers for tests that drive the scripted stand-in downloader (see standin.cpp for its
// script language). Header-only, for Linux and Windows. MORVA_STANDIN (a compile
// definition) is the stand-in's full path.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPlatform.h"

namespace StandIn {

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Text for a script line that must reach the output unchanged: backslashes (Windows
// paths) doubled, so that "\\r" in "C:\\Users\\root" stays two characters.
inline std::string Escape(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == '\\') r += '\\';
    r += c;
  }
  return r;
}

// The arguments the stand-in recorded, one per line.
inline std::vector<std::string> ReadStandInArgs(const std::string& path) {
  std::vector<std::string> args;
  std::ifstream f(path, std::ios::binary);
  for (std::string line; std::getline(f, line);) args.push_back(line);
  return args;
}

// The pids that "child" and "pid" appended.
inline std::vector<pid_t> ReadPids(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream f(path);
  for (long long pid; f >> pid;) pids.push_back(pid_t(pid));
  return pids;
}

using TestPlatform::ProcessAlive;

// True once none of `pids` is alive; a SIGKILL takes effect a moment after it is sent.
inline bool AllGoneWithin(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool alive = false;
    for (pid_t pid : pids) alive = alive || ProcessAlive(pid);
    if (!alive) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    TestPlatform::SleepMs(10);
  }
}

// A fresh folder under the system's temp folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() : Dir(TestPlatform::MakeTempFolder()) {}
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Dir; }
  // The full path of a name inside the folder.
  std::string File(const std::string& name) const { return Dir + TestPlatform::Delim + name; }

 private:
  std::string Dir;
};

// Sets an environment variable for the lifetime of the object (the child inherits it).
class TScopedEnv {
 public:
  TScopedEnv(std::string name, const std::string& value) : Name(std::move(name)) {
    if (const char* old = std::getenv(Name.c_str())) {
      Had = true;
      Old = old;
    }
    TestPlatform::SetEnv(Name, value.c_str());
  }
  ~TScopedEnv() { TestPlatform::SetEnv(Name, Had ? Old.c_str() : nullptr); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string Name, Old;
  bool Had = false;
};

// A stand-in set up in a temp folder: the script file, the argument and pid files, and
// the environment that points the stand-in at them. One per test (the environment is
// process-wide).
class TStandInRun {
 public:
  explicit TStandInRun(const std::string& script)
      : Script(Dir.File("script.txt"), script),
        EnvScript("MORVA_STANDIN_SCRIPT", Dir.File("script.txt")),
        EnvArgs("MORVA_STANDIN_ARGS", Dir.File("args.txt")),
        EnvPids("MORVA_STANDIN_PIDS", Dir.File("pids.txt")) {}

  std::vector<std::string> Args() const { return ReadStandInArgs(Dir.File("args.txt")); }
  std::vector<pid_t> Pids() const { return ReadPids(Dir.File("pids.txt")); }
  const TTempDir& Temp() const { return Dir; }

 private:
  struct TScriptFile {
    TScriptFile(const std::string& path, const std::string& text) { WriteFile(path, text); }
  };
  TTempDir Dir;
  TScriptFile Script;
  TScopedEnv EnvScript, EnvArgs, EnvPids;
};

}  // namespace StandIn

// The names the tests of every folder use without qualification.
using StandIn::ProcessAlive;
using StandIn::ReadStandInArgs;
using StandIn::TTempDir;
using StandIn::WriteFile;
