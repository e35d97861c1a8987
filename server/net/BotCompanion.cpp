/*
 * Runs the bots' program as a child process, turning lines from its output into engine calls and
 * engine output into lines for its input. A request through want() starts the program if need be;
 * each "open" line then pairs a number of the program with a new client id, by which later lines
 * and deliveries find each other. The maps ids, numbers and heard are filled and emptied together.
 * Asynchronous handlers keep the Impl alive and carry the generation they began in: if it has
 * changed, their run is over and they do nothing.
 */
#include "net/BotCompanion.hpp"

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <istream>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace quorlani::net {

namespace asio = boost::asio;
using server::ClientId;
using server::Millis;

struct BotCompanion::Impl : std::enable_shared_from_this<Impl> {
  Impl(asio::io_context& loop, server::Engine& e, BotProgram p, std::function<Millis()> n,
       std::function<ClientId()> id, std::function<void()> pmp)
      : ioc(&loop), engine(e), program(std::move(p)), now(std::move(n)), newId(std::move(id)), pump(std::move(pmp)) {}

  asio::io_context* ioc;
  server::Engine& engine;
  BotProgram program;
  std::function<Millis()> now;
  std::function<ClientId()> newId;
  std::function<void()> pump;

  pid_t pid = -1;
  std::unique_ptr<asio::posix::stream_descriptor> in;   // the program's output, read here
  std::unique_ptr<asio::posix::stream_descriptor> out;  // its input, written here
  asio::streambuf buffer;
  std::deque<std::string> queue;
  bool writing = false;
  bool stopped = true;  // until start()
  std::uint64_t generation = 0;  // one per run of the program

  std::map<long, ClientId> ids;  // the program's connection numbers
  std::map<ClientId, long> numbers;
  std::map<ClientId, Millis> heard;

  bool Start() {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the service's own pipe ends out of the child, which would otherwise hold
    // its input open itself and never read its end. The copies made by adddup2 as 0 and 1 do
    // survive the exec.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]), close(toChild[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::ostringstream scale;
    scale << program.timeScale;
    std::vector<std::string> args{program.path, "--timescale", scale.str()};
    std::vector<char*> argv;
    // These pointers lead into args, which must not change before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. Were its output end still open here, reading would never meet
    // the end of file that tells Ended() the program is gone.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
      close(toChild[1]);
      close(fromChild[0]);
      // A failed spawn may leave any value in pid, and Reap() would signal it.
      pid = -1;
      std::fprintf(stderr, "quorlani: cannot start the bots (%s): %s\n", program.path.c_str(), std::strerror(rc));
      return false;
    }
    ++generation;
    in = std::make_unique<asio::posix::stream_descriptor>(*ioc, fromChild[0]);
    out = std::make_unique<asio::posix::stream_descriptor>(*ioc, toChild[1]);
    // Leftovers of an earlier run must not mix with this one. The flag can still be set, because a
    // write handler of an older generation returns without clearing it.
    queue.clear();
    writing = false;
    buffer.consume(buffer.size());
    Read();
    return true;
  }

  void Read() {
    asio::async_read_until(*in, buffer, '\n',
                           [self = shared_from_this(), gen = generation](boost::system::error_code ec, std::size_t) {
                             if (gen != self->generation) return;
                             if (ec) return self->Ended();
                             // A read may bring in several lines. One is taken here; the rest stay
                             // in the buffer, where the next Read() finds them first.
                             std::istream s(&self->buffer);
                             std::string line;
                             std::getline(s, line);
                             self->OnLine(line);
                             self->Read();
                           });
  }

  void OnLine(const std::string& line) {
    const auto sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    if (sp == std::string::npos) return;
    const auto sp2 = line.find(' ', sp + 1);
    long n = 0;
    try {
      // In "frame 12 {}" the spaces are at 5 and 8, so the number is the 2 characters from 6 and
      // the message starts at 9. Later spaces belong to the message.
      n = std::stol(line.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1));
    } catch (...) {
      return;
    }
    const Millis t = now();
    if (verb == "open") {
      if (ids.count(n)) return;
      const ClientId id = newId();
      ids[n] = id;
      numbers[id] = n;
      heard[id] = t;
      engine.openBot(id, t);
    } else if (verb == "frame") {
      auto it = ids.find(n);
      if (it == ids.end() || sp2 == std::string::npos) return;
      heard[it->second] = t;
      engine.handleFrame(it->second, std::string_view(line).substr(sp2 + 1), t);
    } else if (verb == "close") {
      auto it = ids.find(n);
      if (it == ids.end()) return;
      // Copied, since Forget() erases the entry that the iterator points to.
      const ClientId id = it->second;
      Forget(id);
      engine.disconnect(id, t);
    } else {
      return;
    }
    pump();
  }

  void Forget(ClientId id) {
    auto it = numbers.find(id);
    if (it == numbers.end()) return;
    ids.erase(it->second);
    numbers.erase(it);
    heard.erase(id);
  }

  // The program ended (or broke its pipe): its bots are dropped players; it starts again soon.
  void Ended() {
    // The read and the write can both fail when the program dies; the second handler now finds
    // another generation and does not end the run twice.
    ++generation;
    const Millis t = now();
    std::vector<ClientId> gone;
    for (auto& [id, n] : numbers) gone.push_back(id);
    // Emptied before the engine is told, so deliver() no longer claims events for these clients.
    ids.clear(), numbers.clear(), heard.clear();
    for (ClientId id : gone) engine.disconnect(id, t);
    pump();
    in.reset();
    out.reset();
    Reap();
    // Started again when bots are next wanted.
  }

  void Reap() {
    // Also guards the signal below: kill() with -1 would reach every process the service may
    // signal, and with 0 its own group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Blocks until the program has exited. Until then its pid cannot pass to another process, so
    // the signal above cannot go astray.
    waitpid(pid, &status, 0);
    pid = -1;
  }

  void Write(std::string line) {
    if (!out) return;
    line += '\n';
    queue.push_back(std::move(line));
    Flush();
  }

  void Flush() {
    if (writing || queue.empty() || !out) return;
    writing = true;
    // One write at a time, or parts of two lines could interleave. The buffer is the queue's front
    // itself: adding at the back does not move it, and it is removed only once written.
    asio::async_write(*out, asio::buffer(queue.front()),
                      [self = shared_from_this(), gen = generation](boost::system::error_code ec, std::size_t) {
                        if (gen != self->generation) return;
                        self->writing = false;
                        if (ec) return self->Ended();
                        self->queue.pop_front();
                        self->Flush();
                      });
  }
};

BotCompanion::BotCompanion(asio::io_context& engineLoop, server::Engine& engine, BotProgram program,
                           std::function<Millis()> now, std::function<ClientId()> newId, std::function<void()> pump)
    : impl_(std::make_shared<Impl>(engineLoop, engine, std::move(program), std::move(now), std::move(newId),
                                   std::move(pump))) {}

BotCompanion::~BotCompanion() { stop(); }

bool BotCompanion::start() {
  // A write to a program that has just ended must not end the service.
  signal(SIGPIPE, SIG_IGN);
  impl_->stopped = false;
  return true;
}

void BotCompanion::stop() {
  Impl& i = *impl_;
  if (i.stopped) return;
  i.stopped = true;
  // Closing the pipes aborts the pending handlers; with the old generation they would call Ended()
  // and use the engine.
  ++i.generation;
  boost::system::error_code ec;
  if (i.out) i.out->close(ec);  // the program reads the end of its input and stops
  if (i.in) i.in->close(ec);
  i.out.reset();
  i.in.reset();
  i.Reap();
}

void BotCompanion::want(const server::BotRequest& r) {
  // The program runs only once bots are wanted (and again after it ended).
  if (!impl_->stopped && !impl_->out && !impl_->Start()) return;
  impl_->Write("bots " + std::to_string(r.count) + " " + r.version + " " + r.room);
}

bool BotCompanion::deliver(const server::Delivery& d) {
  auto it = impl_->numbers.find(d.to);
  if (it == impl_->numbers.end()) return false;
  impl_->Write("frame " + std::to_string(it->second) + " " + d.message->text());
  return true;
}

bool BotCompanion::closing(const server::Closing& c) {
  auto it = impl_->numbers.find(c.client);
  if (it == impl_->numbers.end()) return false;
  impl_->Write("closed " + std::to_string(it->second));
  impl_->Forget(c.client);
  return true;
}

void BotCompanion::watch(Millis now) {
  Impl& i = *impl_;
  // Gathered first, because Forget() erases from the map being walked. Only opening and sending
  // frames count as being heard. With a silence of 6000 ms, a bot last heard 6000 ms ago stays and
  // one at 6001 goes.
  std::vector<ClientId> silent;
  for (const auto& [id, at] : i.heard)
    if (now - at > i.program.silence && i.engine.inMatch(id)) silent.push_back(id);
  for (ClientId id : silent) {
    i.Write("closed " + std::to_string(i.numbers.at(id)));
    i.Forget(id);
    i.engine.disconnect(id, now);
  }
  if (!silent.empty()) i.pump();
}

std::size_t BotCompanion::connections() const { return impl_->numbers.size(); }

bool BotCompanion::idle() const { return !impl_->in && !impl_->out; }

void BotCompanion::moveTo(asio::io_context& loop) {
  // The pipe streams are bound to the loop they were made with, so a new loop only takes effect at
  // the next Start(). While the program runs, the call changes nothing.
  if (idle()) impl_->ioc = &loop;
}

}  // namespace quorlani::net
