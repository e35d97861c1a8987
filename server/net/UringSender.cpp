#include "net/UringSender.hpp"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#if QUORLANI_HAVE_LIBURING
#include <liburing.h>
#endif

namespace quorlani::net {

namespace asio = boost::asio;

#if QUORLANI_HAVE_LIBURING

namespace {
constexpr unsigned kEntries = 256;  // sends per submission at most; the completion queue holds twice as many
// Where queued frames wait for the kernel to take them. Sends complete within their submission,
// so it is empty again after each one: only its first pages are touched in a quiet loop turn.
constexpr std::size_t kArenaBytes = 256 * 1024;
constexpr std::size_t kAlign = 16;
}  // namespace

struct UringSender::Impl {
  io_uring ring{};
  bool ringUp = false;
  int eventFd = -1;
  std::optional<asio::posix::stream_descriptor> events;  // completions that came later than their submission
  std::uint64_t eventCount = 0;
  bool eventsOn = false;

  std::unique_ptr<char[]> arena{new char[kArenaBytes]};
  std::size_t arenaUsed = 0;

  struct Slot {
    std::shared_ptr<void> owner;
    Done done = nullptr;
  };
  std::vector<Slot> slots;
  std::vector<std::uint32_t> freeSlots;
  std::size_t outstanding = 0;  // queued or in the kernel; the arena is reused when none is

  struct Completion {
    std::shared_ptr<void> owner;
    Done done;
    int result;
  };
  std::vector<Completion> completed, handing;
  asio::io_context* io = nullptr;

  ~Impl() {
    events.reset();  // closes the eventfd
    if (ringUp) io_uring_queue_exit(&ring);
  }

  void eventsEnabled(bool on) {
    if (on == eventsOn) return;
    eventsOn = on;
    io_uring_cq_eventfd_toggle(&ring, on);
  }
};

std::unique_ptr<UringSender> UringSender::create(asio::io_context& io, std::string& why) {
  auto impl = std::make_unique<Impl>();
  impl->io = &io;
  io_uring_params params{};
  params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN;
  int rc = io_uring_queue_init_params(kEntries, &impl->ring, &params);
  if (rc == -EINVAL) {  // a kernel older than those flags
    params = {};
    rc = io_uring_queue_init_params(kEntries, &impl->ring, &params);
  }
  if (rc < 0) {
    why = std::string("io_uring_setup: ") + std::strerror(-rc);
    return nullptr;
  }
  impl->ringUp = true;
  io_uring_probe* probe = io_uring_get_probe_ring(&impl->ring);
  const bool sends = probe && io_uring_opcode_supported(probe, IORING_OP_SEND);
  if (probe) io_uring_free_probe(probe);
  if (!sends) {
    why = "the kernel's io_uring has no send";
    return nullptr;
  }
  if (!(params.features & IORING_FEAT_NODROP)) {
    why = "the kernel's io_uring may drop completions";
    return nullptr;
  }
  impl->eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl->eventFd < 0 || io_uring_register_eventfd(&impl->ring, impl->eventFd) < 0) {
    if (impl->eventFd >= 0) ::close(impl->eventFd);
    why = "cannot register an eventfd with io_uring";
    return nullptr;
  }
  impl->events.emplace(io, impl->eventFd);
  // Quiet while the thread submits and reaps itself; on while a send is left in the kernel.
  impl->eventsOn = true;
  impl->eventsEnabled(false);
  std::unique_ptr<UringSender> sender(new UringSender(std::move(impl)));
  sender->awaitEvent();
  return sender;
}

UringSender::UringSender(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UringSender::~UringSender() = default;

void UringSender::awaitEvent() {
  auto& m = *impl_;
  m.events->async_read_some(asio::buffer(&m.eventCount, sizeof m.eventCount),
                            [this](boost::system::error_code ec, std::size_t) {
                              if (ec) return;  // closed at the end
                              run();
                              awaitEvent();
                            });
}

bool UringSender::send(int fd, std::span<const asio::const_buffer> pieces, std::size_t bytes,
                       std::shared_ptr<void> owner, Done done) {
  auto& m = *impl_;
  if (bytes > kMaxFrameBytes) return false;
  const std::size_t span = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (m.arenaUsed + span > kArenaBytes || io_uring_sq_space_left(&m.ring) == 0) {
    submitQueued();
    if (m.arenaUsed + span > kArenaBytes || io_uring_sq_space_left(&m.ring) == 0) return false;
  }
  io_uring_sqe* sqe = io_uring_get_sqe(&m.ring);
  if (!sqe) return false;
  char* at = m.arena.get() + m.arenaUsed;
  char* to = at;
  for (const auto& b : pieces) to = static_cast<char*>(std::memcpy(to, b.data(), b.size())) + b.size();
  m.arenaUsed += span;
  std::uint32_t slot;
  if (m.freeSlots.empty()) {
    slot = static_cast<std::uint32_t>(m.slots.size());
    m.slots.emplace_back();
  } else {
    slot = m.freeSlots.back();
    m.freeSlots.pop_back();
  }
  m.slots[slot].owner = std::move(owner);
  m.slots[slot].done = done;
  ++m.outstanding;
  // A full socket answers at once (-EAGAIN) instead of leaving the send armed in the kernel.
  io_uring_prep_send(sqe, fd, at, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
  io_uring_sqe_set_data64(sqe, slot);
  if (batchDepth_ == 0) postRun();
  return true;
}

void UringSender::submitQueued() {
  auto& m = *impl_;
  if (io_uring_sq_ready(&m.ring) > 0) {
    for (int tries = 0; tries < 100; ++tries) {
      const int rc = io_uring_submit(&m.ring);
      if (rc >= 0 || (rc != -EINTR && rc != -EAGAIN && rc != -EBUSY)) break;
      harvest();  // -EBUSY: completions must be taken first
    }
  }
  harvest();
  if (batchDepth_ == 0 && !m.completed.empty()) postRun();
}

void UringSender::harvest() {
  auto& m = *impl_;
  io_uring_cqe* cqe;
  unsigned head, seen = 0;
  io_uring_for_each_cqe(&m.ring, head, cqe) {
    ++seen;
    auto& slot = m.slots[static_cast<std::uint32_t>(io_uring_cqe_get_data64(cqe))];
    m.completed.push_back({std::move(slot.owner), slot.done, cqe->res});
    m.freeSlots.push_back(static_cast<std::uint32_t>(&slot - m.slots.data()));
    if (--m.outstanding == 0) m.arenaUsed = 0;
  }
  if (seen) io_uring_cq_advance(&m.ring, seen);
}

void UringSender::postRun() {
  if (runPosted_) return;
  runPosted_ = true;
  asio::post(*impl_->io, [this] {
    runPosted_ = false;
    run();
  });
}

void UringSender::run() {
  auto& m = *impl_;
  m.eventsEnabled(false);
  ++batchDepth_;  // sends queued by the completions are submitted by this loop
  for (;;) {
    submitQueued();
    if (m.completed.empty()) break;
    m.handing.swap(m.completed);
    for (auto& c : m.handing) c.done(c.owner.get(), c.result);
    m.handing.clear();  // the owners go: a session that has ended is let go here
  }
  --batchDepth_;
  if (m.outstanding == 0) return;
  // A send left in the kernel completes later: its completion wakes the loop.
  m.eventsEnabled(true);
  harvest();
  if (!m.completed.empty()) postRun();
}

#else  // without liburing

struct UringSender::Impl {};
std::unique_ptr<UringSender> UringSender::create(asio::io_context&, std::string& why) {
  why = "built without liburing";
  return nullptr;
}
UringSender::UringSender(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
UringSender::~UringSender() = default;
bool UringSender::send(int, std::span<const asio::const_buffer>, std::size_t, std::shared_ptr<void>, Done) {
  return false;
}
void UringSender::submitQueued() {}
void UringSender::run() {}
void UringSender::harvest() {}
void UringSender::postRun() {}
void UringSender::awaitEvent() {}

#endif

}  // namespace quorlani::net
