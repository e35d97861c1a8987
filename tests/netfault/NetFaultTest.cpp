// A phone behind a real network fault: it runs as its own process (quorlani-phone) inside a
// network namespace, joined to the machine by a veth pair, and plays a match on the real
// `quorlani` with a host and a guest in this process. A firewall rule in the namespace drops all
// of the phone's traffic for 15 s of wall-clock time while the others play on; once it is lifted,
// the phone must be back in the match with nothing missing.
//
// Needs root (or CAP_NET_ADMIN), `ip` and `nft`; without them the test is skipped and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "multidevice/MatchTable.hpp"
#include "platform/native/WebSocketTransport.hpp"
#include "support/RunningService.hpp"

extern char** environ;

namespace quorlani::matchtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testkit::RunningService;

constexpr float kScale = 4;          // game seconds per wall-clock second: a call every 1.25 s
constexpr double kDropSeconds = 15;  // the fault, on the wall clock

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A shell command of this test's own making (fixed names, no outside input); its exit code and output.
int Sh(const std::string& command, std::string* output = nullptr) {
  FILE* f = ::popen((command + " 2>&1").c_str(), "r");
  if (!f) return -1;
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  const int status = ::pclose(f);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A namespace for the phone and a veth pair to it, with a /30 of the link-local range. Names carry
// this process's id, so parallel runs never meet; what a crashed run left behind is swept first.
class PhoneNetwork {
 public:
  // False with `why` when this machine does not let the test build it (the test is then skipped).
  bool Up(std::string& why) {
    std::string out;
    if (Sh("command -v ip", &out) != 0) return why = "the ip command (iproute2) is not installed", false;
    if (Sh("command -v nft", &out) != 0)
      return why = "the nft command is not installed (scripts/install-deps.sh installs nftables)", false;
    SweepStale();
    const std::string pid = std::to_string(::getpid());
    ns_ = "qnf-" + pid;
    veth_ = "qnfh" + pid;
    if (Sh("ip netns add " + ns_, &out) != 0) {
      ns_.clear();
      return why = "network namespaces are not permitted here (root or CAP_NET_ADMIN is needed): " + out, false;
    }
    if (Sh("ip netns exec " + ns_ + " nft list ruleset", &out) != 0)
      return why = "nft does not work in a network namespace here: " + out, false;
    if (!PickSubnet(why)) return false;
    const std::string steps[] = {
        "ip link add " + veth_ + " type veth peer name eth0 netns " + ns_,
        "ip addr add " + host_ + "/30 dev " + veth_,
        "ip link set " + veth_ + " up",
        "ip netns exec " + ns_ + " ip addr add " + phone_ + "/30 dev eth0",
        "ip netns exec " + ns_ + " ip link set eth0 up",
        "ip netns exec " + ns_ + " ip link set lo up",
    };
    for (const auto& step : steps)
      if (Sh(step, &out) != 0) return why = "cannot set up the phone's network (" + step + "): " + out, false;
    return true;
  }
  ~PhoneNetwork() {
    if (ns_.empty()) return;
    Sh("ip link del " + veth_);
    Sh("ip netns del " + ns_);
  }

  // The firewall rule in the phone's namespace: every packet in or out of it is dropped.
  bool Drop(bool on, std::string& why) {
    if (!on) return Sh("ip netns exec " + ns_ + " nft delete table inet quorlani_fault", &why) == 0;
    const fs::path rules = fs::temp_directory_path() / ("quorlani-fault-" + std::to_string(::getpid()) + ".nft");
    std::ofstream(rules) << "table inet quorlani_fault {\n"
                            "  chain in { type filter hook input priority 0; policy accept; iifname != \"lo\" drop; }\n"
                            "  chain out { type filter hook output priority 0; policy accept; oifname != \"lo\" drop; }\n"
                            "}\n";
    const bool ok = Sh("ip netns exec " + ns_ + " nft -f " + rules.string(), &why) == 0;
    fs::remove(rules);
    return ok;
  }

  const std::string& ns() const { return ns_; }
  const std::string& hostAddress() const { return host_; }  // the machine's end: the service listens here

 private:
  static void SweepStale() {
    std::string list;
    if (Sh("ip netns list", &list) != 0) return;
    std::istringstream in(list);
    for (std::string name; in >> name;) {
      if (name.rfind("qnf-", 0) != 0) continue;
      const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + 4));
      if (owner > 0 && (::kill(owner, 0) == 0 || errno != ESRCH)) continue;
      Sh("ip link del qnfh" + std::to_string(owner));
      Sh("ip netns del " + name);
    }
  }
  bool PickSubnet(std::string& why) {
    std::string used;
    Sh("ip -4 -o addr show", &used);
    const unsigned start = static_cast<unsigned>(::getpid()) % (254 * 64);
    for (unsigned k = 0; k < 254 * 64; ++k) {
      const unsigned i = (start + k) % (254 * 64);
      const std::string net = "169.254." + std::to_string(1 + i / 64) + ".";
      const unsigned base = (i % 64) * 4;
      host_ = net + std::to_string(base + 1);
      phone_ = net + std::to_string(base + 2);
      if (used.find(" " + host_ + "/") == std::string::npos && used.find(" " + phone_ + "/") == std::string::npos)
        return true;
    }
    why = "no free link-local subnet";
    return false;
  }

  std::string ns_, veth_, host_, phone_;
};

// What the phone process says it holds, from its last state line.
struct PhoneView {
  bool connected = false, inRoom = false, returned = false, play = true;
  int number = 0, coins = 0;
  std::string scene, message;
  std::vector<std::int32_t> called;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::vector<std::int32_t>> marks;
};

// The phone program, started in the namespace; its state lines are read as they come.
class PhoneProcess {
 public:
  bool Start(const std::string& ns, const std::vector<std::string>& args, std::string& why) {
    log_ = fs::temp_directory_path() / ("quorlani-phone-" + std::to_string(::getpid()) + ".log");
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return why = "no pipes", false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> argv{"ip", "netns", "exec", ns, QUORLANI_PHONE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "ip", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toPhone_ = in[1];
    fromPhone_ = out[0];
    ::fcntl(fromPhone_, F_SETFL, O_NONBLOCK);
    if (rc != 0) {
      pid_ = 0;
      return why = "cannot start the phone program", false;
    }
    return true;
  }
  ~PhoneProcess() {
    if (pid_ > 0) {
      Say(R"({"op":"quit"})");
      int status = 0;
      const auto until = Clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < until) std::this_thread::yield();
      if (Clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (toPhone_ >= 0) ::close(toPhone_);
    if (fromPhone_ >= 0) ::close(fromPhone_);
    std::error_code ec;
    fs::remove(log_, ec);
  }

  void Say(const std::string& line) {
    const std::string l = line + "\n";
    if (toPhone_ >= 0) [[maybe_unused]] auto n = ::write(toPhone_, l.data(), l.size());
  }
  // Reads what has come; true when a new state arrived.
  bool Read() {
    char buf[8192];
    bool fresh = false;
    for (ssize_t n; (n = ::read(fromPhone_, buf, sizeof buf)) > 0;) pending_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      const auto j = nlohmann::json::parse(pending_.substr(0, nl), nullptr, false);
      pending_.erase(0, nl + 1);
      if (!j.is_object() || j.value("ev", "") != "state") continue;
      PhoneView v;
      v.connected = j.at("connected");
      v.inRoom = j.at("inRoom");
      v.returned = j.at("returned");
      v.play = j.at("play");
      v.number = j.at("number");
      v.coins = j.at("coins");
      v.scene = j.at("scene");
      v.message = j.at("message");
      v.called = j.at("called").get<std::vector<std::int32_t>>();
      v.cells = j.at("cells").get<std::vector<std::vector<std::string>>>();
      v.marks = j.at("marks").get<std::vector<std::vector<std::int32_t>>>();
      view_ = std::move(v);
      fresh = true;
    }
    return fresh;
  }
  const PhoneView& view() const { return view_; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = 0;
  int toPhone_ = -1, fromPhone_ = -1;
  std::string pending_;
  PhoneView view_;
  fs::path log_;
};

struct NetFault : ::testing::Test {
  PhoneNetwork net;
  RunningService service;
  std::vector<std::unique_ptr<Phone>> owned;  // the host and a guest, in this process
  std::vector<Player> players;
  std::vector<PrizeKind> taken;
  PhoneProcess phone;
  std::string room = "netfault-" + std::to_string(::getpid());

  Phone& host() { return *owned[0]; }

  // Frames of this process's phones, each as long as the wall-clock time since the last, and the
  // phone's lines, until `done` or the deadline.
  bool Pump(const std::function<bool()>& done, double seconds) {
    auto last = Clock::now();
    for (auto until = last + std::chrono::duration<double>(seconds); Clock::now() < until;) {
      const auto now = Clock::now();
      const double dt = std::min(std::chrono::duration<double>(now - last).count(), 0.1);
      last = now;
      for (auto& p : owned) p->h->Frame(dt);
      for (auto& pl : players) pl.Act();
      phone.Read();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  const quorlani::Player* SeatOf(int number) {
    return host().rs->CurrentRoom() ? host().rs->CurrentRoom()->player(number) : nullptr;
  }
};

TEST_F(NetFault, APhoneWhoseTrafficIsDroppedFor15sIsBackInTheMatchWithNothingMissing) {
  std::string why;
  if (!net.Up(why)) GTEST_SKIP() << why;
  ::setenv("QUORLANI_BINARY", QUORLANI_SERVER, 0);
  ASSERT_TRUE(service.Start(why, "netfault", net.hostAddress())) << why;

  for (const char* name : {"Asha", "Bilal"}) {
    owned.push_back(std::make_unique<Phone>(name, std::make_unique<native::WebSocketTransport>(),
                                            static_cast<std::uint32_t>(50 + owned.size()),
                                            service.address()));
    Phone& p = *owned.back();
    p.device().time().SetTimeScale(kScale);
    p.rs->SetLineWatch(true);
    Mode(p, false);
    Buy(p, 1);
  }
  for (auto& p : owned) players.push_back(Player{p.get(), {}, {}, &taken});
  for (auto& p : owned) p->In([&] { p->rs->Connect(); });
  ASSERT_TRUE(Pump([&] { return host().rs->IsConnectedAndReady() && owned[1]->rs->IsConnectedAndReady(); }, 10));
  host().In([&] { host().rs->CreateRoom(room); });
  ASSERT_TRUE(Pump([&] { return host().rs->InRoom(); }, 10));
  owned[1]->In([&] { owned[1]->rs->JoinRoom(room); });
  ASSERT_TRUE(Pump([&] { return owned[1]->rs->InRoom(); }, 10));

  ASSERT_TRUE(phone.Start(net.ns(),
                          {"--service", service.address(), "--room", room, "--name", "Chen", "--tickets", "2",
                           "--timescale", std::to_string(kScale), "--max-seconds", "180"},
                          why))
      << why;
  const PhoneView& v = phone.view();
  ASSERT_TRUE(Pump([&] { return v.inRoom && host().rs->PlayerList().size() == 3; }, 15))
      << "the phone joins through its own network\n" << phone.Log();
  const int seat = v.number;

  host().In([&] { host().rs->LoadLevel("Game"); });
  auto marks = [](const PhoneView& x) {
    std::size_t n = 0;
    for (const auto& m : x.marks) n += m.size();
    return n;
  };
  ASSERT_TRUE(Pump([&] { return v.scene == "Game" && v.called.size() >= 3 && marks(v) > 0; }, 40))
      << "the phone plays: it marks a called number\n" << phone.Log();
  // From here it only watches, so that its marks stay as they were when its line went.
  phone.Say(R"({"op":"play","on":false})");
  ASSERT_TRUE(Pump([&] { return !v.play; }, 5));
  const PhoneView before = v;
  ASSERT_EQ(before.cells.size(), 2u);

  ASSERT_TRUE(net.Drop(true, why)) << why;
  const auto droppedAt = Clock::now();
  const std::size_t calledAtDrop = host().called().size();
  double serviceNoticed = -1, phoneNoticed = -1;
  Pump([&] {
    if (serviceNoticed < 0 && SeatOf(seat) && SeatOf(seat)->inactive()) serviceNoticed = Since(droppedAt);
    if (phoneNoticed < 0 && !v.connected) phoneNoticed = Since(droppedAt);
    return Since(droppedAt) >= kDropSeconds;
  }, kDropSeconds + 1);
  ASSERT_TRUE(net.Drop(false, why)) << why;
  const auto restoredAt = Clock::now();
  const std::size_t calledAtRestore = host().called().size();
  std::printf("the service held the seat %.1f s and the phone saw its line go %.1f s into the fault\n", serviceNoticed,
              phoneNoticed);
  EXPECT_GE(serviceNoticed, 0) << "the service noticed the silent phone and held its seat";
  EXPECT_GE(phoneNoticed, 0) << "the phone noticed its line was gone";
  EXPECT_GE(calledAtRestore, calledAtDrop + 4) << "the match went on meanwhile";
  ASSERT_LE(v.called.size(), host().called().size());
  EXPECT_TRUE(std::equal(v.called.begin(), v.called.end(), host().called().begin())) << "what it had was the room's";

  // Back by itself, with every number called while it was away.
  ASSERT_TRUE(Pump([&] { return v.inRoom && v.returned && v.called == host().called(); }, 25))
      << "the phone is back in the match\n" << phone.Log();
  std::printf("back in the match %.1f s after its network was\n", Since(restoredAt));
  EXPECT_EQ(v.number, seat) << "its own seat";
  EXPECT_EQ(v.scene, "Game");
  EXPECT_EQ(v.cells, before.cells) << "the same tickets";
  EXPECT_EQ(v.marks, before.marks) << "the same marks";
  EXPECT_EQ(v.coins, before.coins) << "no second charge";
  EXPECT_EQ(v.message, "");
  EXPECT_EQ(std::set<int>(v.called.begin(), v.called.end()).size(), v.called.size()) << "no number twice";
  ASSERT_NE(SeatOf(seat), nullptr);
  EXPECT_FALSE(SeatOf(seat)->inactive()) << "the others see it back";

  // And it plays on: it marks what it missed and gets the next numbers with the others.
  phone.Say(R"({"op":"play","on":true})");
  const std::size_t calledAtReturn = host().called().size();
  ASSERT_TRUE(Pump([&] {
    if (v.called.size() <= calledAtReturn || v.called != host().called()) return false;
    for (std::size_t t = 0; t < v.cells.size(); ++t)
      for (const auto& cell : v.cells[t]) {
        if (cell.empty()) continue;
        const int n = std::stoi(cell);
        const bool called = std::count(v.called.begin(), v.called.end(), n) > 0;
        const bool mark = std::count(v.marks[t].begin(), v.marks[t].end(), n) > 0;
        if (called != mark) return false;
      }
    return true;
  }, 10)) << "it marks every called number of its tickets and hears the next calls\n" << phone.Log();
  EXPECT_EQ(owned[1]->called(), host().called());

  for (auto& p : owned) p->In([&] { p->rs->Disconnect(); });
  Pump([] { return false; }, 0.2);
}

}  // namespace
}  // namespace quorlani::matchtest
