#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// A draw every device can check. Before the first number the host publishes the commitment, the
// SHA-256 of its secret seed and the room's name; every number of the match is the next of the
// seed's sequence; at the end the host reveals the seed and each device recomputes the whole draw.
// When the host role passes on, the service gives the seed to the new host only, which carries on
// with the same sequence. The check changes nothing but what the devices show.
class FairDraw : public ServiceCallbacks {
 public:
  static inline PerDevice<FairDraw*> Instance;
  static inline const std::string kVerified = "Fair draw verified";
  static inline const std::string kNotRevealed = "Draw check failed: the host did not reveal the seed";
  // How long after the end a phone waits for the host's seed before it says it never came.
  static constexpr double kRevealWaitSeconds = 10;

  // Lower-case hex of SHA-256(seed ":" room).
  static std::string Commitment(std::string_view seed, std::string_view room);
  // The order in which the seed draws 1..90.
  static std::array<std::int32_t, 90> Sequence(std::string_view seed);
  // 64 lower-case hex digits from the source.
  static std::string NewSeed(RandomSource& source);
  // kVerified, or the warning for what does not hold.
  static std::string Check(std::string_view commitment, std::string_view room, std::string_view seed,
                           const std::vector<std::int32_t>& called);
  static bool WellFormed(std::string_view hex);

  std::vector<Element*> m_Verdicts;  // labels that show the verdict once the seed is revealed
  Element* m_Sealed = nullptr;       // the commitment in short, while the match runs

  FairDraw();
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // The host, before its first number: a new seed, held by the service for a later host, and its
  // commitment to the room.
  void Begin();
  // The host's next number from its seed; none when this device holds no seed.
  std::optional<std::int32_t> Next(const std::vector<std::int32_t>& called) const;
  // The match is over: the host shows its seed to everyone (once).
  void MatchOver();

  const std::string& commitment() const { return commitment_; }
  const std::string& verdict() const { return verdict_; }
  bool holdsSeed() const { return !seed_.empty(); }
  // What the host would reveal. A test stands in for a host that lies about its seed with it.
  std::string& seed() { return seed_; }

 private:
  void FairDrawCommit(const std::string& commitment);
  void FairDrawSeed(const std::string& seed);
  void FairDrawReveal(const std::string& seed);
  void Adopt(const std::string& seed);
  std::string RoomName() const;
  void Show(const std::string& verdict);
  Routine AwaitReveal();

  std::string commitment_;
  std::string seed_;
  std::string pendingSeed_;  // handed on before this device saw the commitment
  std::string verdict_;
  bool overSeen_ = false;
};

}  // namespace quorlani
