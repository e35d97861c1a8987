/*
 * Turns a snapshot of engine statistics and transport counters into the text that a Prometheus
 * scraper reads. One helper writes a whole family (help line, type line, one sample), and the main
 * function calls it once per figure in a fixed order. The heap figures are read from the allocator
 * at that moment; everything else comes in through the two arguments, so nothing is kept between
 * calls. The errors family is written by hand because it has one sample per code.
 */
#include "net/Metrics.hpp"

#include <cstdio>
#include <malloc.h>
#include <sstream>

namespace quorlani::net {

namespace {
// Writes one unlabelled family. The text in help goes out as it stands, with no escaping, so it
// must hold no line break or backslash.
void metric(std::ostringstream& out, const char* name, const char* type, const char* help, double value) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  char buf[64];
  // Seventeen significant digits bring a double back exactly, where the stream's default of six
  // would print 1234567 as 1.23457e+06. Whole numbers stay plain (12 gives 12), while 0.3 shows as
  // 0.29999999999999999.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  out << name << ' ' << buf << '\n';
}
}  // namespace

std::string formatMetrics(const server::Stats& s, const NetCounters& n) {
  std::ostringstream out;
  // Counts of different integer types all pass through double, which is exact up to 2^53; larger
  // totals would be rounded.
  auto d = [](auto v) { return static_cast<double>(v); };
  metric(out, "quorlani_connections", "gauge", "Open WebSocket connections.", d(n.webSockets));
  metric(out, "quorlani_players_online", "gauge", "Connected players that said hello.", d(s.online));
  metric(out, "quorlani_bots", "gauge", "Bots connected (of the players online).", d(s.bots));
  metric(out, "quorlani_rooms", "gauge", "Rooms.", d(s.rooms));
  metric(out, "quorlani_players_in_rooms", "gauge", "Active players in rooms.", d(s.playersInRooms));
  metric(out, "quorlani_inactive_players", "gauge", "Players held as inactive.", d(s.inactivePlayers));
  metric(out, "quorlani_calls_total", "counter", "Remote calls fanned out.", d(s.calls));
  metric(out, "quorlani_calls_per_second", "gauge", "Remote calls per second, last 10 seconds.", n.callsPerSecond);
  metric(out, "quorlani_frames_received_total", "counter", "Frames received from clients.", d(s.framesIn));
  metric(out, "quorlani_messages_sent_total", "counter", "Events addressed to clients.", d(s.deliveries));
  metric(out, "quorlani_frames_sent_total", "counter", "WebSocket frames written (events batched).",
         d(n.framesSent));
  // A session counts a ring send when it is queued but a frame when its write ends, so a scrape in
  // between can find this figure briefly ahead of the frames total.
  metric(out, "quorlani_frames_sent_io_uring_total", "counter", "Of those, handed to the kernel through io_uring.",
         d(n.framesSentIoUring));
  metric(out, "quorlani_io_uring_threads", "gauge", "Transport threads that send through an io_uring.",
         d(n.ioUringThreads));
  metric(out, "quorlani_http_requests_total", "counter", "Plain HTTP requests.", d(n.httpRequests));
  metric(out, "quorlani_slow_clients_dropped_total", "counter", "Clients dropped for not reading.",
         d(n.droppedSlowClients));
  metric(out, "quorlani_ping_floods_closed_total", "counter", "Connections closed for pinging over the rate limit.",
         d(n.pingFloods));
  metric(out, "quorlani_silent_players_dropped_total", "counter",
         "Players in a match dropped for unanswered pings.", d(n.silentInMatchDropped));
  metric(out, "quorlani_violation_disconnects_total", "counter", "Clients disconnected for repeated violations.",
         d(s.disconnectedForViolations));
  metric(out, "quorlani_match_log_calls", "gauge", "Calls held in the rooms' match logs for returning players.",
         d(s.matchLogCalls));
  metric(out, "quorlani_replays_sent_total", "counter", "Returning players given the calls of their match.",
         d(s.replaysSent));
  metric(out, "quorlani_match_logs_given_up_total", "counter", "Match logs that outgrew their bound.",
         d(s.matchLogsGivenUp));
  // The allocator's own count, over every thread's heap: what is held apart from code and stacks.
  const struct mallinfo2 heap = mallinfo2();
  // Large blocks that the allocator maps on their own are missing from uordblks, hence the sum.
  metric(out, "quorlani_heap_in_use_bytes", "gauge", "Bytes allocated and not yet freed.",
         d(heap.uordblks + heap.hblkhd));
  metric(out, "quorlani_heap_free_bytes", "gauge", "Bytes freed but kept by the allocator (resident or not).",
         d(heap.fordblks));
  metric(out, "quorlani_memory_returns_total", "counter", "Times freed memory was handed back to the system.",
         d(n.memoryReturns));
  metric(out, "quorlani_loop_renewals_total", "counter",
         "Times a thread whose connections had all gone renewed its event loop.", d(n.loopRenewals));
  // The help and type lines may appear once per family, so they stand before the loop and not in
  // it.
  out << "# HELP quorlani_errors_total Error events sent, by code.\n# TYPE quorlani_errors_total counter\n";
  // Codes that never occurred are printed too, with 0. The cast relies on the codes running from 0
  // without gaps, and on errors having an entry for each.
  for (std::size_t i = 0; i < wire::kErrorCodeCount; ++i)
    out << "quorlani_errors_total{code=\"" << wire::toString(static_cast<wire::ErrorCode>(i)) << "\"} "
        << s.errors[i] << '\n';
  return out.str();
}

}  // namespace quorlani::net
