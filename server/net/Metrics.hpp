#pragma once
// /metrics in the Prometheus text format.

#include <cstdint>
#include <string>

#include "engine/Engine.hpp"

namespace quorlani::net {

struct NetCounters {
  std::size_t webSockets = 0;
  std::uint64_t httpRequests = 0;
  std::uint64_t droppedSlowClients = 0;
  std::uint64_t pingFloods = 0;
  std::uint64_t silentInMatchDropped = 0;  // players in a match whose pings went unanswered
  std::uint64_t framesSent = 0;
  std::uint64_t framesSentIoUring = 0;  // of those, sent through a thread's io_uring
  std::size_t ioUringThreads = 0;        // threads that send through one
  std::uint64_t memoryReturns = 0;  // times freed memory was handed back to the system
  std::uint64_t loopRenewals = 0;   // event loops renewed once their connections had gone
  double callsPerSecond = 0;
};

std::string formatMetrics(const server::Stats& stats, const NetCounters& net);

}  // namespace quorlani::net
