#pragma once
// What the benchmarks that build a large history or measure a program of their own share:
// one history that looks like years of use, and a run of a program with a changed
// environment whose printed figures are read back. POSIX only, like those benchmarks.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DLInfo.h"
#include "store/History.h"
#include "util/DateTime.h"

extern char** environ;

namespace Bench {

// `entries` downloaded records in `folder`, newest first, 0.03 days apart.
inline void FillHistory(THistory& history, int entries, const std::string& folder) {
  history.reserve(history.size() + std::size_t(entries));
  double added = EncodeOleDate({2026, 12, 1, 12, 0, 0, 0});
  for (int i = 0; i < entries; ++i) {
    auto item = std::make_unique<TDLInfo>();
    const std::string id = "id" + std::to_string(100000000 + i);
    item->Address = "https://www.example.org/watch?v=" + id;
    item->Folder = folder;
    item->Filename =
        "A video of the benchmark history, number " + std::to_string(i) + "-" + id + ".mp4";
    item->Format = "best";
    item->Site = "generic";
    item->ID = id;
    item->Progress = 100;
    item->State = dlsDownloaded;
    item->Added = added;
    item->Created = added;
    added -= 0.03;
    history.push_back(std::move(item));
  }
}

// This process's environment without the variables named in `drop`, plus `add`
// ("NAME=value" entries). Without a display the child gets the offscreen platform.
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& drop,
                                                 const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const std::string& name : drop) dropped = dropped || entry.rfind(name + "=", 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    env.push_back("QT_QPA_PLATFORM=offscreen");
  return env;
}

// Runs `argv` with `env` to its end and returns what it wrote to its standard output;
// `usage` gets what the child used, `spawned` the steady clock right before the start.
// Throws when it cannot be started.
inline std::string RunAndRead(std::vector<std::string> argv, std::vector<std::string> env,
                              rusage* usage = nullptr,
                              std::chrono::steady_clock::time_point* spawned = nullptr) {
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  if (spawned) *spawned = std::chrono::steady_clock::now();
  const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  rusage used{};
  ::wait4(pid, &status, 0, &used);
  if (usage) *usage = used;
  return text;
}

}  // namespace Bench
