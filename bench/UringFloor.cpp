// quorlani_uring_floor: what the kernel's io_uring would save on the write path. The floor of
// quorlani_bench (a bare loop of write() calls, one 113-byte WebSocket frame each, round-robin
// over N loopback connections drained by another process) beside the same frames sent through
// an io_uring, BATCH sends per submission (registered files), twice each, in CPU per frame.
//
//   quorlani_uring_floor [N=5000] [writer core=2] [drain core=3] [BATCH=32] [fixed|plain]
//
// plain: the sends name the sockets by their numbers (as the server's ring does), not registered.
//
// Linux headers only (no liburing).
#include <arpa/inet.h>
#include <linux/io_uring.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
// Measures sender CPU per frame for plain write() calls and for batched io_uring sends over the
// same loopback connections. A forked child accepts the connections and discards what arrives, on
// its own core, and its work stays out of the figures because cpu() reads the calling process's
// clock only. The parent first opens its sockets, then maps the ring, then runs the timed passes.
// Every send, by either road, reads the one frame buffer, which must stay alive and unchanged
// until the passes end.
static double cpu() { timespec ts; clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts); return ts.tv_sec + ts.tv_nsec / 1e9; }
static void pin(int c) { cpu_set_t s; CPU_ZERO(&s); CPU_SET(c, &s); sched_setaffinity(0, sizeof s, &s); }
int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 5000, core = argc > 2 ? atoi(argv[2]) : 2, sinkCore = argc > 3 ? atoi(argv[3]) : 3;
  int batch = argc > 4 ? atoi(argv[4]) : 32;
  const bool fixed = !(argc > 5 && std::string(argv[5]) == "plain");
  // A complete server text frame: 0x81 is FIN plus the text opcode, and 111 is the payload length,
  // so 2 header bytes + 111 = 113.
  std::string frame(113, 'x'); frame[0] = char(0x81); frame[1] = char(111);
  int l = socket(AF_INET, SOCK_STREAM, 0); sockaddr_in a{}; a.sin_family = AF_INET; a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port; getsockname writes it back into a, which the connects
  // below reuse. Listening before the fork means the parent can connect before the child has
  // started accepting.
  bind(l, (sockaddr*)&a, sizeof a); listen(l, 4096); socklen_t len = sizeof a; getsockname(l, (sockaddr*)&a, &len);
  pid_t sink = fork();
  // The child never leaves this block, so it cannot fall through into the parent's measurements.
  if (sink == 0) { pin(sinkCore); int ep = epoll_create1(0); epoll_event ev{EPOLLIN, {}}; ev.data.fd = l; epoll_ctl(ep, EPOLL_CTL_ADD, l, &ev);
    std::vector<epoll_event> evs(1024); static char buf[65536];
    for (;;) { int k = epoll_wait(ep, evs.data(), 1024, -1); for (int i = 0; i < k; ++i) { int fd = evs[i].data.fd;
      // One accept per event is enough: epoll is level-triggered here and reports the listener
      // again while connections wait.
      if (fd == l) { int c = accept4(l, nullptr, nullptr, SOCK_NONBLOCK); if (c < 0) continue; epoll_event e{EPOLLIN, {}}; e.data.fd = c; epoll_ctl(ep, EPOLL_CTL_ADD, c, &e); }
      else if (read(fd, buf, sizeof buf) <= 0) close(fd); } } }
  pin(core);
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) { int fd = socket(AF_INET, SOCK_STREAM, 0); int one = 1; setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in src{}; src.sin_family = AF_INET; src.sin_addr.s_addr = htonl((127u << 24) | unsigned(2 + (i / 2000) % 250)); bind(fd, (sockaddr*)&src, sizeof src);
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) fds.push_back(fd); else close(fd); }
  // io_uring set-up
  io_uring_params p{}; int ring = syscall(__NR_io_uring_setup, 256, &p);
  if (ring < 0) { perror("io_uring_setup"); return 1; }
  // Slot i of the registered table is fds[i], so fixed sends can use the round-robin index itself
  // as their descriptor.
  syscall(__NR_io_uring_register, ring, IORING_REGISTER_FILES, fds.data(), fds.size());
  char* sq = (char*)mmap(nullptr, p.sq_off.array + p.sq_entries * 4, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING);
  char* cq = (char*)mmap(nullptr, p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_CQ_RING);
  io_uring_sqe* sqes = (io_uring_sqe*)mmap(nullptr, p.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES);
  auto* sqTail = (std::atomic<unsigned>*)(sq + p.sq_off.tail); unsigned sqMask = *(unsigned*)(sq + p.sq_off.ring_mask); unsigned* sqArray = (unsigned*)(sq + p.sq_off.array);
  auto* cqHead = (std::atomic<unsigned>*)(cq + p.cq_off.head); auto* cqTail = (std::atomic<unsigned>*)(cq + p.cq_off.tail); unsigned cqMask = *(unsigned*)(cq + p.cq_off.ring_mask);
  // Modes 0 and 2 write, 1 and 3 use the ring; interleaving the repeats shows drift between
  // passes.
  for (int mode = 0; mode < 4; ++mode) {
    const bool uring = mode % 2 == 1;
    // Wall time decides when a pass stops, CPU time is what it reports.
    std::uint64_t frames = 0, bad = 0, sent = 0; double c0 = cpu(); auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      // 256 frames pass between clock reads, so the deadline check costs little per frame; the
      // default batch gives the ring the same, 8 submissions of 32.
      if (!uring) { for (int k = 0; k < 256; ++k, ++frames) write(fds[frames % fds.size()], frame.data(), frame.size()); continue; }
      for (int rep = 0; rep < 256 / batch; ++rep) {
        unsigned tail = sqTail->load(std::memory_order_relaxed);
        // The tail runs freely and only its masked value picks a slot. Slots are reused, hence the
        // clearing of old fields.
        for (int k = 0; k < batch; ++k, ++frames) { unsigned idx = tail & sqMask; io_uring_sqe& e = sqes[idx]; std::memset(&e, 0, sizeof e);
          e.opcode = IORING_OP_SEND; e.fd = fixed ? int(frames % fds.size()) : fds[frames % fds.size()]; e.flags = fixed ? IOSQE_FIXED_FILE : 0; e.addr = (unsigned long)frame.data(); e.len = frame.size();
          sqArray[idx] = idx; ++tail; }
        // Release order makes the filled entries visible to the kernel before the new tail.
        sqTail->store(tail, std::memory_order_release);
        // Submits the batch and waits for as many completions, so the reaping below normally
        // empties the queue before the next batch.
        syscall(__NR_io_uring_enter, ring, batch, batch, IORING_ENTER_GETEVENTS, nullptr, 0);
        unsigned h = cqHead->load(std::memory_order_relaxed), t = cqTail->load(std::memory_order_acquire);
        auto* cqes = (io_uring_cqe*)(cq + p.cq_off.cqes);
        // A negative res is an error code, otherwise it is the number of bytes accepted, which may
        // be short of a frame.
        for (; h != t; ++h) { int r = cqes[h & cqMask].res; if (r < 0) ++bad; else sent += r; }
        cqHead->store(t, std::memory_order_release);
      }
    }
    double c = cpu() - c0;
    // For example, 3 s of CPU over 1,500,000 frames prints 2.00 us.
    std::printf("%s (batch %d%s): %.2f us per frame over %zu connections (%llu failed, %.0f%% of bytes confirmed)\n", uring ? "io_uring send" : "write() loop", uring ? batch : 1, uring ? (fixed ? ", registered files" : ", plain fds") : "", c / frames * 1e6, fds.size(), (unsigned long long)bad, uring ? 100.0 * sent / (frames * frame.size()) : 100.0);
  }
  // The sink loops forever, so it has to be killed before waitpid can return.
  kill(sink, SIGKILL); waitpid(sink, nullptr, 0);
}
