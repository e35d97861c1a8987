/*
 * Runs a draw that is fixed by a seed before the first number and can be recomputed after the
 * last. Begin makes the seed and sends out its commitment, Next reads the seed's sequence against
 * the numbers already called, and MatchOver reveals the seed or waits for it. The remote handlers
 * fill commitment_, seed_ and verdict_ on each device. The first well-formed commitment and the
 * first verdict stay for the life of the component.
 */
#include "rules/FairDraw.hpp"

#include <algorithm>

#include "protocol/RoomProtocol.hpp"
#include "rules/RandomNumber.hpp"
#include "util/Sha256.hpp"

namespace quorlani {

namespace {

// Words of SHA-256(seed ":" 0), SHA-256(seed ":" 1), …, each digest read as eight big-endian words.
class Stream {
 public:
  explicit Stream(std::string_view seed) : seed_(seed) {}
  std::uint32_t Next() {
    // One digest is 32 bytes, so eight words; used_ starts at 8 to make the first call hash block
    // 0.
    if (used_ == 8) {
      block_ = Sha256::Of(seed_ + ":" + std::to_string(index_++));
      used_ = 0;
    }
    const std::size_t i = 4 * used_++;
    return std::uint32_t(block_[i]) << 24 | std::uint32_t(block_[i + 1]) << 16 | std::uint32_t(block_[i + 2]) << 8 |
           std::uint32_t(block_[i + 3]);
  }
  // Uniform in [0, n), by rejection: no value is likelier than another.
  std::uint32_t Below(std::uint32_t n) {
    // The largest multiple of n within 2^32. For n = 90 it is 4294967220, so the top 76 words are
    // drawn again. It needs 64 bits because for n = 1 or 64 it is 2^32 itself. n must not be 0.
    const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % n);
    std::uint32_t w;
    do w = Next();
    while (w >= limit);
    return w % n;
  }

 private:
  std::string seed_;
  std::uint64_t index_ = 0;
  Sha256::Digest block_{};
  std::size_t used_ = 8;
};

std::string Short(const std::string& hex) { return hex.substr(0, 16); }

}  // namespace

std::string FairDraw::Commitment(std::string_view seed, std::string_view room) {
  return Sha256::Hex(Sha256().Update(seed).Update(":").Update(room).Finish());
}

std::array<std::int32_t, 90> FairDraw::Sequence(std::string_view seed) {
  std::vector<std::int32_t> pool;
  for (std::int32_t n = 1; n <= 90; ++n) pool.push_back(n);
  Stream stream(seed);
  std::array<std::int32_t, 90> out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::uint32_t j = stream.Below(static_cast<std::uint32_t>(pool.size()));
    out[k] = pool[j];
    // The erase keeps the rest in ascending order, which is part of the sequence: two draws of j =
    // 0 at the start give 1, then 2. Any other way of removing would make devices disagree about
    // the same seed.
    pool.erase(pool.begin() + j);
  }
  return out;
}

std::string FairDraw::NewSeed(RandomSource& source) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t w = source.NextU32();
    // Most significant byte first: eight words make 32 bytes, and their hash has the 64 hex digits
    // that WellFormed asks for.
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>(w >> (8 * k)));
  }
  // Hashed once more, so that the seed shows nothing of the source's state.
  return Sha256::HexOf(bytes);
}

bool FairDraw::WellFormed(std::string_view hex) {
  return hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string FairDraw::Check(std::string_view commitment, std::string_view room, std::string_view seed,
                            const std::vector<std::int32_t>& called) {
  if (commitment.empty()) return "Draw check failed: no commitment was published";
  if (!WellFormed(seed) || Commitment(seed, room) != commitment)
    return "Draw check failed: the revealed seed does not match the commitment";
  const auto expected = Sequence(seed);
  // Only the calls made are compared, so a match that ended after 40 numbers is held against the
  // first 40 of the sequence. The first difference decides the message, and a 91st call fails
  // without an expected number.
  for (std::size_t i = 0; i < called.size(); ++i)
    if (i >= expected.size() || called[i] != expected[i])
      return "Draw check failed: call " + std::to_string(i + 1) + " was " + std::to_string(called[i]) +
             (i < expected.size() ? ", the seed gives " + std::to_string(expected[i]) : std::string());
  return kVerified;
}

FairDraw::FairDraw() {
  ShareAs(std::string(protocol::kFairDraw));
  RemoteMethod(std::string(protocol::kFairDrawCommit), &FairDraw::FairDrawCommit);
  RemoteMethod(std::string(protocol::kFairDrawSeed), &FairDraw::FairDrawSeed);
  RemoteMethod(std::string(protocol::kFairDrawReveal), &FairDraw::FairDrawReveal);
}

void FairDraw::Awake() { Instance = this; }

void FairDraw::Start() {
  // A remote call may have come in before Start; what it already shows must not be hidden again.
  if (verdict_.empty())
    for (Element* e : m_Verdicts) e->SetActive(false);
  if (m_Sealed && commitment_.empty()) m_Sealed->SetActive(false);
}

void FairDraw::OnDestroy() {
  if (Instance() == this) Instance = nullptr;
}

std::string FairDraw::RoomName() const {
  const Room* room = service().CurrentRoom();
  return room ? room->name() : std::string();
}

void FairDraw::Begin() {
  // A set commitment_ also stops a later host from starting a second seed; it has to carry on with
  // the one handed to it.
  if (!service().IsMasterClient() || !commitment_.empty()) return;
  seed_ = NewSeed(device().secrets());
  // Held first: a host that drops right after its commitment has handed the seed on already.
  CallAll(protocol::kFairDrawSeed, seed_);
  CallAll(protocol::kFairDrawCommit, Commitment(seed_, RoomName()));
}

// Finds its place by the numbers called, not by a counter, so a new host can continue at once:
// with a sequence that begins 42, 7, 63 and only 42 called, it gives 7. None is left after all 90.
std::optional<std::int32_t> FairDraw::Next(const std::vector<std::int32_t>& called) const {
  if (seed_.empty()) return std::nullopt;
  for (std::int32_t n : Sequence(seed_))
    if (std::find(called.begin(), called.end(), n) == called.end()) return n;
  return std::nullopt;
}

void FairDraw::MatchOver() {
  if (overSeen_) return;
  overSeen_ = true;
  if (!seed_.empty() && service().IsMasterClient()) {
    CallAll(protocol::kFairDrawReveal, seed_);
    return;
  }
  // A match that was committed to but whose seed never comes cannot be checked: say so.
  if (!commitment_.empty()) StartCoroutine(AwaitReveal());
}

Routine FairDraw::AwaitReveal() {
  co_await WaitForSeconds{kRevealWaitSeconds};
  // The reveal may have arrived during the wait, and its verdict stands. One that comes later is
  // ignored, because verdict_ is then set.
  if (verdict_.empty()) Show(kNotRevealed);
}

void FairDraw::FairDrawCommit(const std::string& commitment) {
  // The first of the match binds it: a host cannot choose another seed half-way.
  if (!commitment_.empty()) {
    Debug::Log("Ignored a second draw commitment");
    return;
  }
  if (!WellFormed(commitment)) {
    Debug::Log("Ignored a draw commitment that is not a SHA-256 in hex");
    return;
  }
  commitment_ = commitment;
  if (m_Sealed) {
    m_Sealed->SetText("Draw sealed: " + Short(commitment_));
    m_Sealed->SetActive(true);
  }
  // A seed that came before the commitment could not be checked then; it is checked now and the
  // pending copy emptied.
  if (!pendingSeed_.empty()) Adopt(std::exchange(pendingSeed_, std::string()));
}

// Reaches this device only from the service, when it became the room's host during the match.
void FairDraw::FairDrawSeed(const std::string& seed) {
  if (commitment_.empty()) {
    pendingSeed_ = seed;
    return;
  }
  Adopt(seed);
}

// Only a seed that matches the commitment is taken, since numbers drawn from another would fail
// every device's check at the end.
void FairDraw::Adopt(const std::string& seed) {
  if (!WellFormed(seed) || Commitment(seed, RoomName()) != commitment_) {
    Debug::Log("Ignored a handed-on draw seed: it does not match the commitment");
    return;
  }
  seed_ = seed;
}

void FairDraw::FairDrawReveal(const std::string& seed) {
  if (!verdict_.empty()) return;
  const RandomNumber* numbers = RandomNumber::Instance();
  const std::vector<std::int32_t> none;
  // Each device checks against its own list of called numbers, not one sent by the host.
  Show(Check(commitment_, RoomName(), seed, numbers ? numbers->m_RandomNumbers : none));
}

void FairDraw::Show(const std::string& verdict) {
  verdict_ = verdict;
  Debug::Log(verdict);
  for (Element* e : m_Verdicts) {
    e->SetText(verdict);
    e->SetStyle(verdict == kVerified ? "caption center fair-draw verified" : "caption center fair-draw warning");
    e->SetActive(true);
  }
  if (m_Sealed) m_Sealed->SetActive(false);
}

}  // namespace quorlani
