#pragma once
// A transport thread's io_uring for the frames its sessions write themselves: a small frame is
// copied into the ring's own memory and queued as one send; the queued sends go to the kernel in
// one submission at the end of a batch (or when the ring is full), instead of a write() each.
// Sends never wait in the kernel: a full socket answers -EAGAIN at once, and the session goes on
// with its own write and wait from where the ring stopped. Only the owning thread uses it.

#include <utility>  // before Asio: its C++20 coroutine header needs std::exchange
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>

namespace quorlani::net {

class UringSender {
 public:
  // Called with the bytes sent (possibly fewer than asked) or -errno, on the ring's thread.
  using Done = void (*)(void* owner, int result);
  static constexpr std::size_t kMaxFrameBytes = 4096;  // larger frames are written as before

  // None, with the reason in `why`, when no ring can be set up (an old kernel, io_uring
  // refused by the system's policy, a build without liburing).
  static std::unique_ptr<UringSender> create(boost::asio::io_context& io, std::string& why);
  ~UringSender();
  UringSender(const UringSender&) = delete;
  UringSender& operator=(const UringSender&) = delete;

  // Copies `pieces` (`bytes` in all, at most kMaxFrameBytes) and queues one send of them to
  // `fd`. `owner` is held until `done` has been called. False: no room just now (the caller
  // writes the frame itself).
  bool send(int fd, std::span<const boost::asio::const_buffer> pieces, std::size_t bytes,
            std::shared_ptr<void> owner, Done done);

  // Hands the queued sends to the kernel without calling anyone back: before a socket that a
  // queued send names is closed (its number could be given to another connection).
  void submitQueued();

  // Submits what is queued and hands out every completion, including those of the sends that
  // the completions queue. Sends queued while no batch is open are run soon by a post.
  void run();

  // While one is open, sends wait for its end to be submitted together.
  class Batch {
   public:
    explicit Batch(UringSender* s) : s_(s) {
      if (s_) ++s_->batchDepth_;
    }
    ~Batch() {
      if (s_ && --s_->batchDepth_ == 0) s_->run();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    UringSender* s_;
  };

 private:
  struct Impl;
  explicit UringSender(std::unique_ptr<Impl> impl);
  void harvest();
  void postRun();
  void awaitEvent();

  std::unique_ptr<Impl> impl_;
  int batchDepth_ = 0;
  bool runPosted_ = false;
};

}  // namespace quorlani::net
