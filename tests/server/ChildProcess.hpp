#pragma once

// A child process whose output comes through a pipe, for tests that run the real programs.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorlani::test {

// Starts `args` (the program's path first); its output (stderr too, when asked) comes through
// `fd`. `inChild` runs in the child before the program starts.
inline pid_t spawnWithOutput(std::vector<std::string> args, int& fd, bool withStderr, void (*inChild)() = nullptr) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (withStderr) dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (inChild) inChild();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  fd = out[0];
  return pid;
}

// What `fd` has by `deadline`, added to `into`; false at the deadline or the output's end.
inline bool readSome(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  pollfd p{fd, POLLIN, 0};
  if (fd < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  char buf[4096];
  const auto n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace quorlani::test
