// quorlani-phone: one headless phone in its own process, for tests that put a phone behind a
// real network (a namespace, a firewall rule) while the rest of the match runs elsewhere.
//
//   quorlani-phone --service ws://host:port/ws --room NAME [--name Chen] [--tickets 2]
//                  [--timescale X] [--seed N] [--max-seconds S]
//
// It connects, joins the room, and plays as the tests' simple player does (marks every called
// number, claims what holds). Frames follow the wall clock, and its line watch is on, as in the
// browser. Every change of what it holds is one JSON line on stdout:
//   {"ev":"state","connected":…,"inRoom":…,"number":…,"scene":…,"called":[…],"cells":[[27]…],
//    "marks":[[…]…],"coins":…,"returned":…,"play":…,"message":…}
// Commands, one JSON object a line on stdin: {"op":"play","on":false} stops marking and claiming
// (and true starts again); {"op":"quit"}. It quits too when stdin closes or after --max-seconds.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "multidevice/MatchTable.hpp"
#include "platform/native/WebSocketTransport.hpp"

namespace {

using namespace quorlani;
using namespace quorlani::matchtest;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string service, room, name = "Chen";
  int tickets = 2;
  float timescale = 1;
  std::uint32_t seed = 7;
  double maxSeconds = 300;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "quorlani-phone: " << why << "\n"
            << "usage: quorlani-phone --service ws://host:port/ws --room NAME [--name N] [--tickets K]\n"
               "                      [--timescale X] [--seed N] [--max-seconds S]\n";
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage(a + " needs a value");
    const std::string v = argv[++i];
    try {
      if (a == "--service") o.service = v;
      else if (a == "--room") o.room = v;
      else if (a == "--name") o.name = v;
      else if (a == "--tickets") o.tickets = std::stoi(v);
      else if (a == "--timescale") o.timescale = std::stof(v);
      else if (a == "--seed") o.seed = static_cast<std::uint32_t>(std::stoul(v));
      else if (a == "--max-seconds") o.maxSeconds = std::stod(v);
      else Usage("unknown option " + a);
    } catch (const std::exception&) {
      Usage("bad value for " + a);
    }
  }
  if (o.service.empty() || o.room.empty()) Usage("--service and --room are needed");
  return o;
}

nlohmann::json State(Phone& p, bool play) {
  nlohmann::json cells = nlohmann::json::array(), marks = nlohmann::json::array();
  const Holding h = Hold(p);
  for (const auto& t : h.cells) cells.push_back(t);
  for (const auto& m : h.marks) marks.push_back(m);
  return {{"ev", "state"},
          {"connected", p.rs->IsConnectedAndReady()},
          {"inRoom", p.rs->InRoom()},
          {"number", p.rs->LocalPlayer().number()},
          {"scene", p.In([&] { return p.device().scenes().activeScene(); })},
          {"called", p.rn() ? p.called() : std::vector<std::int32_t>{}},
          {"cells", cells},
          {"marks", marks},
          {"coins", p.data().m_TotalCoins},
          {"returned", p.rs->matchReturn() == RoomService::MatchReturn::Resumed},
          {"play", play},
          {"message", p.In([] { return std::string(GameplayUIcontroller::LastReturnMessage()); })}};
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::ios::sync_with_stdio(false);
  Phone phone(o.name, std::make_unique<native::WebSocketTransport>(), o.seed, o.service);
  phone.device().time().SetTimeScale(o.timescale);
  phone.rs->SetLineWatch(true);
  Mode(phone, false);
  Buy(phone, o.tickets);
  matchtest::Player player{&phone, {}, {}, nullptr};
  bool play = true, joinAsked = false;
  phone.In([&] { phone.rs->Connect(); });

  std::string lastLine, input;
  const auto start = Clock::now();
  auto last = start;
  for (;;) {
    const auto now = Clock::now();
    if (std::chrono::duration<double>(now - start).count() > o.maxSeconds) {
      std::cerr << "quorlani-phone: ran its --max-seconds\n";
      break;
    }
    phone.h->Frame(std::min(std::chrono::duration<double>(now - last).count(), 0.1));
    last = now;
    if (!joinAsked && phone.rs->IsConnectedAndReady()) {
      joinAsked = true;
      phone.In([&] { phone.rs->JoinRoom(o.room); });
    }
    if (play) player.Act();
    const std::string line = State(phone, play).dump();
    if (line != lastLine) {
      std::cout << line << '\n' << std::flush;
      lastLine = line;
    }
    // The frame's pause: what the test says, or 5 ms.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 5) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;  // the test is gone
    input.append(buf, static_cast<std::size_t>(n));
    bool quit = false;
    for (std::size_t nl; (nl = input.find('\n')) != std::string::npos;) {
      const auto cmd = nlohmann::json::parse(input.substr(0, nl), nullptr, false);
      input.erase(0, nl + 1);
      if (!cmd.is_object()) continue;
      const std::string op = cmd.value("op", "");
      if (op == "play") play = cmd.value("on", true);
      if (op == "quit") quit = true;
    }
    if (quit) break;
  }
  phone.In([&] { phone.rs->Disconnect(); });
  for (int i = 0; i < 5; ++i) phone.h->Frame(0.02);
  return 0;
}
