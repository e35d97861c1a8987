/*
 * Runs a server process for the length of a test. Start() makes a directory under the system's
 * temporary one, spawns the binary there with its output redirected, and polls that output until
 * the port appears; port() and address() are meaningful only once it has returned true. The
 * destructor stops the child and removes the directory. pid_ links the two: above 0 it names a
 * child still to be stopped and reaped.
 */
#pragma once
// The real `quorlani` program on an ephemeral loopback port, for integration tests: started with its
// output in a file, its port read from the line it prints, stopped at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorlani::testkit {

namespace fs = std::filesystem;

// build/<preset>/tests/<area>/test_x -> build/<preset>/server/quorlani, unless QUORLANI_BINARY names one.
inline fs::path ServerBinary() {
  if (const char* named = std::getenv("QUORLANI_BINARY")) return named;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "server" / "quorlani";
}

// Used for two separate waits, for the address and for the stop, so one service can take about 20
// seconds at worst.
inline constexpr auto kServiceDeadline = std::chrono::seconds(10);

class RunningService {
 public:
  // `listen`: the address it listens on (a test network's address, say); `extra`: more flags.
  bool Start(std::string& why, const std::string& name = "test", std::string listen = "127.0.0.1",
             const std::vector<std::string>& extra = {}) {
    listen_ = std::move(listen);
    // The process id keeps test programs running side by side apart. Two services alive in one
    // program need different names, or they would share a directory and an output file.
    dir_ = fs::temp_directory_path() / ("quorlani-" + name + "-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "static");
    const fs::path binary = ServerBinary();
    if (!fs::exists(binary)) {
      why = "no server binary at " + binary.string();
      return false;
    }
    const fs::path out = dir_ / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file; standard error stays that of the test. O_TRUNC drops
    // what an earlier run may have left, so an old port cannot be read.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string bin = binary.string(), staticDir = (dir_ / "static").string();
    std::vector<std::string> args{bin, "--port", "0", "--static", staticDir, "--listen", listen_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn. The
    // list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      why = "cannot start " + bin;
      // posix_spawn returns the error number and leaves the pid unspecified on failure; 0 keeps
      // the destructor from signalling some other process.
      pid_ = 0;
      return false;
    }
    // The program prints its address once it listens.
    const std::string marker = "Quorlani is running: open http://" + listen_ + ":";
    for (auto until = std::chrono::steady_clock::now() + kServiceDeadline; std::chrono::steady_clock::now() < until;) {
      std::ifstream in(out);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      // The newline is required because the file may be read in mid-write: "80" could be the start
      // of "8080".
      if (auto at = s.find(marker); at != std::string::npos && s.find('\n', at) != std::string::npos) {
        port_ = std::atoi(s.c_str() + at + marker.size());
        return port_ > 0;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // waitpid has reaped the child, so its number may be reused and must not be signalled
        // later.
        pid_ = 0;
        why = "the program ended: " + s;
        return false;
      }
      std::this_thread::yield();
    }
    // The child may still be running; pid_ keeps its value so that the destructor ends it.
    why = "the program printed no address in time";
    return false;
  }

  ~RunningService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      auto until = std::chrono::steady_clock::now() + kServiceDeadline;
      while (waitpid(pid_, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (std::chrono::steady_clock::now() >= until) {
        // A program that outlasts SIGTERM is killed, and the blocking waitpid then reaps it.
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    // The overload with an error code does not report file errors by throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string address() const { return "ws://" + listen_ + ":" + std::to_string(port_) + "/ws"; }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::string listen_ = "127.0.0.1";
  fs::path dir_;
};


}  // namespace quorlani::testkit
