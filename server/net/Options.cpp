/*
 * Turns command-line arguments into an Options value and prints the help text, both from one table
 * of flags. The parser finds the row for each argument and hands the value's text to that row's
 * setter, which checks it and stores it in the Options being built. The first refusal ends parsing
 * with a message and exit code 2, and the half-filled Options is thrown away. Rules that span two
 * flags are checked after the last argument. The defaults quoted in the help are plain text, so
 * they must be kept in step by hand with the initial values in Options and the engine's settings.
 */
#include "net/Options.hpp"

#include <cctype>

#include "cluster/RedisLink.hpp"

#include <charconv>
#include <functional>
#include <sstream>

namespace quorlani::net {

namespace {

// One row of the table: how a flag is recognised, how it is shown in the help, and how its value
// is stored.
struct Flag {
  // Compared whole with the argument, so it includes the leading dashes.
  const char* name;
  const char* arg;  // nullptr: a switch
  const char* help;
  // Returns false to refuse the value. It may already have written to the Options by then, which
  // does no harm because the parser discards them on a refusal.
  std::function<bool(Options&, const std::string&)> set;
};

// Reads a whole decimal number within min and max, both included, and leaves out untouched on
// failure. Spaces, a leading plus and an empty string are refused, and so is a minus sign when Int
// is unsigned.
template <class Int>
bool toInt(const std::string& s, Int& out, Int min, Int max) {
  Int v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The check on p refuses trailing text: 80x parses as 80 but stops at the x. A number too big
  // for Int, such as 70000 for the 16-bit port, comes back as an error in ec instead of wrapping.
  if (ec != std::errc() || p != s.data() + s.size() || v < min || v > max) return false;
  out = v;
  return true;
}

// Makes a setter for a size held directly in Options. The lambda copies the member pointer and the
// minimum, so it stays valid after this function returns. The upper bound is 2^40, and a field
// that may be 0 must pass a min of 0, since the default is 1.
std::function<bool(Options&, const std::string&)> size(std::size_t Options::*field, std::size_t min = 1) {
  return [=](Options& o, const std::string& s) { return toInt<std::size_t>(s, o.*field, min, std::size_t(1) << 40); };
}
// The same for a size in the engine's settings, which are nested in Options and so need a member
// pointer of another type.
std::function<bool(Options&, const std::string&)> esize(std::size_t server::Settings::*field, std::size_t min = 1) {
  return [=](Options& o, const std::string& s) {
    return toInt<std::size_t>(s, o.engine.*field, min, std::size_t(1) << 40);
  };
}
// Both bounds are given by each row, as the int settings share no common range.
std::function<bool(Options&, const std::string&)> eint(int server::Settings::*field, int min, int max) {
  return [=](Options& o, const std::string& s) { return toInt<int>(s, o.engine.*field, min, max); };
}
// Makes a setter for a duration in milliseconds, from 0 to 365 days. Zero passes for each flag
// that uses it, so the code reading such a setting has to cope with it.
std::function<bool(Options&, const std::string&)> emillis(server::Millis server::Settings::*field) {
  return [=](Options& o, const std::string& s) {
    // Read as long long because the upper bound, 31,536,000,000, does not fit in 32 bits;
    // converted only once accepted.
    long long v = 0;
    if (!toInt<long long>(s, v, 0, 86'400'000LL * 365)) return false;
    o.engine.*field = server::Millis(v);
    return true;
  };
}

// The table, in the order the help prints it. Names must be unique: the parser's scan does not
// stop at a match, so a later duplicate would hide the earlier row.
const std::vector<Flag>& flags() {
  // Built on the first call and never changed after, so references and pointers to its rows stay
  // good for the life of the program.
  static const std::vector<Flag> all = {
      {"--listen", "ADDR", "address to listen on (default 127.0.0.1; 0.0.0.0 for phones on the network)",
       [](Options& o, const std::string& s) { o.listen = s; return !s.empty(); }},
      {"--port", "N", "port (default 8080; 0 picks a free one and prints it)",
       [](Options& o, const std::string& s) { return toInt<std::uint16_t>(s, o.port, 0, 65535); }},
      {"--static", "DIR", "folder of the browser client (default build/web/client)",
       [](Options& o, const std::string& s) { o.staticDir = s; return !s.empty(); }},
      {"--cert", "FILE", "PEM certificate chain: serve HTTPS and WSS (needs --key)",
       [](Options& o, const std::string& s) { o.certFile = s; return !s.empty(); }},
      {"--key", "FILE", "PEM private key of --cert",
       [](Options& o, const std::string& s) { o.keyFile = s; return !s.empty(); }},
      {"--max-frame-bytes", "N", "longest frame accepted (default 4096); 4x this closes the connection",
       esize(&server::Settings::maxFrameBytes, 64)},
      {"--max-name-bytes", "N", "longest player name (default 32)", esize(&server::Settings::maxNameBytes)},
      {"--max-room-name-bytes", "N", "longest room name, pool or game version (default 64)",
       esize(&server::Settings::maxRoomNameBytes)},
      {"--max-identifier-bytes", "N", "longest object, method, scene, template or key (default 64)",
       esize(&server::Settings::maxIdentifierBytes)},
      {"--max-string-bytes", "N", "longest string value or argument (default 1024)",
       esize(&server::Settings::maxStringBytes)},
      {"--max-properties", "N", "properties per player (default 32)", esize(&server::Settings::maxProperties)},
      {"--max-players-per-room", "N", "largest player limit of a room (default 255)",
       eint(&server::Settings::maxPlayersPerRoom, 1, 255)},
      {"--max-objects-per-room", "N", "spawned objects per room (default 64)",
       esize(&server::Settings::maxObjectsPerRoom, 0)},
      {"--host-reserved-objects", "N", "of those, kept for the room's host (default 8)",
       esize(&server::Settings::hostReservedObjects, 0)},
      {"--max-match-log-calls", "N", "calls kept per room for returning players (default 512; 0 none)",
       esize(&server::Settings::maxMatchLogCalls, 0)},
      {"--max-rooms", "N", "rooms on the service (default 20000)", esize(&server::Settings::maxRooms)},
      {"--max-clients", "N", "connected players (default 20000)", esize(&server::Settings::maxClients)},
      {"--ops-per-second", "N", "messages per second per client (default 30)",
       eint(&server::Settings::opsPerSecond, 1, 1'000'000)},
      {"--ops-burst", "N", "burst of messages per client (default 60)", eint(&server::Settings::opsBurst, 1, 1'000'000)},
      {"--violations-per-minute", "N", "refused messages forgiven per minute (default 30)",
       eint(&server::Settings::violationsPerMinute, 0, 1'000'000)},
      {"--violations-burst", "N", "refused messages in a row before a disconnect (default 20)",
       eint(&server::Settings::violationsBurst, 1, 1'000'000)},
      {"--hello-timeout-ms", "MS", "time for a new connection to say hello (default 10000)",
       emillis(&server::Settings::helloTimeout)},
      {"--player-ttl-ms", "MS", "how long a player who dropped is held as inactive (default 30000; 0 off)",
       emillis(&server::Settings::playerTtl)},
      {"--room-ttl-ms", "MS", "how long a room without active players lives (default 30000)",
       emillis(&server::Settings::roomTtl)},
      {"--room-list-interval-ms", "MS", "lobby differences gathered this long (default 250; 0 at once)",
       emillis(&server::Settings::roomListInterval)},
      {"--retired-token-ttl-ms", "MS", "how long the token of a player who is gone is remembered (default 3600000)",
       emillis(&server::Settings::retiredTokenTtl)},
      {"--max-retired-tokens", "N", "how many such tokens are remembered (default 100000; 0 none)",
       esize(&server::Settings::maxRetiredTokens, 0)},
      {"--creates-per-minute", "N", "rooms one connection may create per minute (default 12)",
       eint(&server::Settings::createsPerMinute, 1, 1'000'000)},
      {"--creates-burst", "N", "rooms one connection may create in a row (default 4)",
       eint(&server::Settings::createsBurst, 1, 1'000'000)},
      {"--counts-interval-ms", "MS", "push of player counts to players outside rooms (default 5000; 0 off)",
       emillis(&server::Settings::countsInterval)},
      {"--open-vocabulary", nullptr, "switch the policy table off: any call or key, no type, host-only or sender-name rules (load tests only)",
       [](Options& o, const std::string&) { o.engine.strictVocabulary = false; return true; }},
      {"--max-queued-bytes", "N", "unsent bytes per client before it is dropped (default 1048576)",
       size(&Options::maxQueuedBytes, 1024)},
      {"--max-queued-total-bytes", "N",
       "unsent bytes across all clients; over it the slowest are dropped first (default 268435456)",
       size(&Options::maxQueuedTotalBytes, 1024)},
      {"--threads", "N", "threads, each carrying connections; the first also runs the rooms (default: the cores this process may use)",
       [](Options& o, const std::string& s) { return toInt<std::size_t>(s, o.threads, 1, 256); }},
      {"--io-uring", "auto|on|off",
       "send frames through an io_uring per thread (auto: when the system allows one, else write(); default off)",
       [](Options& o, const std::string& s) {
         // Matched exactly, case included: AUTO or an empty value is refused. Whether a ring can
         // be had is found out only when the server is built, where On turns a failure into an
         // exception.
         if (s == "auto") o.ioUring = Options::IoUring::Auto;
         else if (s == "on") o.ioUring = Options::IoUring::On;
         else if (s == "off") o.ioUring = Options::IoUring::Off;
         else return false;
         return true;
       }},
      {"--match-ping-interval-ms", "MS", "ping interval for players in a running match (default 2000)",
       [](Options& o, const std::string& s) {
         long long v = 0;
         // The server looks at match players on a tick of 100 ms, so a shorter interval could not
         // be kept.
         if (!toInt<long long>(s, v, 100, 600'000LL)) return false;
         o.matchPingInterval = server::Millis(v);
         return true;
       }},
      {"--match-missed-pings", "N", "unanswered pings that drop a player in a match (default 3)",
       [](Options& o, const std::string& s) {
         long long v = 0;
         // At least 1, because the session drops a player once its silence reaches interval times
         // this count: with 0 that product is 0 and each watched player would go at the first
         // look. The defaults allow 2000 x 3 = 6000 ms.
         if (!toInt<long long>(s, v, 1, 1000)) return false;
         o.matchMissedPings = static_cast<int>(v);
         return true;
       }},
      {"--bots", "N", "bots the service seats in a room at most, when a quick play is short of players or a party host adds one (default 2; 0 none)",
       eint(&server::Settings::maxBotsPerRoom, 0, 254)},
      {"--max-bots", "N", "bots on the whole service at most (default 200)", esize(&server::Settings::maxBots, 0)},
      {"--bots-program", "FILE", "the bots' program (default: quorlani-bots beside quorlani)",
       [](Options& o, const std::string& s) { o.botsProgram = s; return !s.empty(); }},
      {"--bots-timescale", "X", "the bots' game time runs X times faster (tests of a raised time scale; default 1)",
       [](Options& o, const std::string& s) {
         // std::stod throws both on text that is no number and on one out of range; the catch
         // turns either into an ordinary refusal.
         try {
           std::size_t used = 0;
           const double v = std::stod(s, &used);
           // The used count refuses trailing text such as 2x. The range is written as a negated
           // condition so that nan, for which both comparisons are false, is refused too; inf
           // fails the upper bound. Fractions pass, so 0.5 is accepted.
           if (used != s.size() || !(v > 0 && v <= 100)) return false;
           o.botsTimeScale = v;
           return true;
         } catch (...) {
           return false;
         }
       }},
      {"--redis", "URL", "join the nodes that share this Redis (redis://HOST:PORT[/DB]) as one service",
       [](Options& o, const std::string& s) {
         // Parsed only to check the URL; the address is dropped here and the server parses the
         // stored text again.
         cluster::RedisAddress a;
         o.redisUrl = s;
         return cluster::parseRedisUrl(s, a);
       }},
      {"--node-name", "NAME", "this node's name in the service (letters, digits, . _ -; default host-pid)",
       [](Options& o, const std::string& s) {
         // An empty name is refused when given outright; the default applies only when the flag is
         // left out. In a cluster the name becomes part of the names of rooms the service makes,
         // as room-NAME-.
         if (s.empty() || s.size() > 64) return false;
         // The cast matters: isalnum is undefined for negative values, which bytes above 127 have
         // where char is signed.
         for (char c : s)
           if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
         o.nodeName = s;
         return true;
       }},
      {"--idle-timeout-ms", "MS", "silence before a connection is dropped (default 60000)",
       [](Options& o, const std::string& s) {
         long long v = 0;
         // From one second to one day. The idle sweep runs every eighth of this, at most a second
         // apart: 1000 ms gives a look every 125 ms, the default 60000 one each second.
         if (!toInt<long long>(s, v, 1000, 86'400'000LL)) return false;
         o.idleTimeout = server::Millis(v);
         return true;
       }},
  };
  return all;
}

}  // namespace

// Prints the flags in table order, with their descriptions lined up at column 30.
std::string usage() {
  std::ostringstream out;
  out << "Usage: quorlani [options]\n"
         "The Quorlani room service: hosts the game's rooms over WebSocket (path /ws) and serves the\n"
         "browser client. With no options it listens on 127.0.0.1:8080.\n\nOptions:\n";
  for (const auto& f : flags()) {
    std::string head = std::string("  ") + f.name + (f.arg ? std::string(" ") + f.arg : "");
    out << head;
    // Pads to the column, always with at least one space: "--port N" with its indent is 10
    // characters and gets 20. A head of 30 or more has no room left, so its description moves to
    // the next line.
    if (head.size() < 30) out << std::string(30 - head.size(), ' ');
    else out << "\n" << std::string(30, ' ');
    out << f.help << "\n";
  }
  // Help has no row in the table, since the parser answers it before looking there, so its line is
  // aligned by hand.
  out << "  --help                      this text\n"
         "\nAlso served: /healthz (liveness) and /metrics (Prometheus text).\n";
  return out.str();
}

// Reads the arguments from left to right and stops at the first problem. A flag given twice keeps
// its last value, because each setter overwrites. The options are present in the result only on
// success; for help and errors the caller gets a message and an exit code.
ParseResult parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    // Splits --name=value at the first equals sign, so --static=a=b gives the value a=b. Arguments
    // without the two dashes are left whole and end as unknown options.
    if (auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      // Tells an empty value from a missing one: --listen= must reach the setter as an empty
      // string and not swallow the next argument.
      inlineValue = true;
    }
    // Answered at once with exit code 0, so later arguments are not checked, though a mistake
    // before it has already been reported.
    if (name == "--help" || name == "-h") return {std::nullopt, usage(), 0};
    const Flag* flag = nullptr;
    for (const auto& f : flags())
      if (name == f.name) flag = &f;
    if (!flag) return {std::nullopt, "quorlani: unknown option " + name + "\n(see quorlani --help)\n", 2};
    if (flag->arg && !inlineValue) {
      if (i + 1 >= args.size()) return {std::nullopt, "quorlani: " + name + " needs a value\n", 2};
      // Takes the next argument whatever it looks like, and moves i past it so that it is not read
      // as an option: in "--listen --port", the address becomes --port.
      value = args[++i];
    }
    if (!flag->set(o, value))
      return {std::nullopt, "quorlani: bad value \"" + value + "\" for " + name + "\n", 2};
  }
  // True when just one of the two is set. Checked after the loop so that the flags can come in
  // either order.
  if (o.certFile.empty() != o.keyFile.empty())
    return {std::nullopt, "quorlani: --cert and --key go together\n", 2};
  return {o, "", 0};
}

}  // namespace quorlani::net
