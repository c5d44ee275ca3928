// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

// Starts a child with a filtered environment and its standard error going to a temporary file,
// then follows it by polling. Running is also what reaps the child: it stores the exit status and
// peak memory, and from then on status_ is not negative and the pid is no longer signalled. Finish
// builds on it, kills a child that outlasts the limit, and reads the file back.
extern char** environ;

ProgramRun::ProgramRun(const std::string& executable, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Matches at position 0 only, so WAYLAND_DISPLAY needs its own test although it contains
    // "DISPLAY=".
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  char errorsPath[] = "/tmp/schedutil-stderr-XXXXXX";
  const int errorsFd = mkstemp(errorsPath);
  errorsPath_ = errorsPath;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must not change from here until the
  // spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // With pid_ at -1, Running is false at once and Finish reports status -1.
  if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(errorsFd);
}

ProgramRun::~ProgramRun() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(errorsPath_.c_str());
}

bool ProgramRun::Running() {
  if (pid_ < 0 || status_ >= 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peakResidentKb_ = usage.ru_maxrss;
    return false;
  }
  return true;
}

void ProgramRun::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

ProgramOutcome ProgramRun::Finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (Running()) {
    // Reaped through Running rather than a plain waitpid, so that the status and peak memory are
    // recorded for the outcome.
    kill(pid_, SIGKILL);
    while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ProgramOutcome outcome;
  outcome.status = status_;
  outcome.peakResidentKb = peakResidentKb_;
  std::ifstream in(errorsPath_);
  std::stringstream text;
  text << in.rdbuf();
  outcome.errors = text.str();
  return outcome;
}

ProgramOutcome RunProgram(const std::string& executable, const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv) {
  ProgramRun run(executable, args, extraEnv);
  // The outcome holds its own copy of the error text, since the destructor of `run` deletes the
  // file.
  return run.Finish();
}
