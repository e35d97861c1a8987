/*
 * Tracks a match as two bit sets, prizes in play and prizes won: a scene load resets both, rule
 * calls reshape the first, and accepted closing calls fill the second.
 */
#include "engine/MatchReferee.hpp"

#include "protocol/RoomProtocol.hpp"

namespace quorlani::server {

void MatchReferee::SceneLoaded(std::string_view scene) {
  inMatch_ = scene == protocol::kSceneGame || scene == protocol::kSceneKelvado;
  ruled_ = false;
  inPlay_.reset();
  won_.reset();
  if (!inMatch_) return;
  for (const auto& k : kPrizeKinds)
    if (k.quickPlaySharePercent) inPlay_.set(prizeIndex(k.kind));
}

MatchReferee::Verdict MatchReferee::Judge(std::string_view method) {
  // Rule calls pass here too but change nothing, so rules sent before the match scene loads are
  // not kept.
  if (!inMatch_) {
    if (prizeKindByClosingCall(method)) return Verdict::NotInPlay;
    return Verdict::Accepted;
  }
  if (const auto kind = prizeKindByRuleCall(method)) {
    // A party's rules replace the standard prizes; they come before the first number.
    if (!ruled_) {
      // Only the first rule call clears the standard prizes; later ones add to the set.
      ruled_ = true;
      inPlay_.reset();
    }
    if (!won_.test(prizeIndex(*kind))) inPlay_.set(prizeIndex(*kind));
    return Verdict::Accepted;
  }
  const auto kind = prizeKindByClosingCall(method);
  if (!kind) return Verdict::Accepted;
  const std::size_t i = prizeIndex(*kind);
  // Tested before inPlay_, because a late first rule call clears a won prize's inPlay_ bit; a
  // repeated close still gets AlreadyWon.
  if (won_.test(i)) return Verdict::AlreadyWon;
  if (!inPlay_.test(i)) return Verdict::NotInPlay;
  won_.set(i);
  return Verdict::Accepted;
}

}  // namespace quorlani::server
