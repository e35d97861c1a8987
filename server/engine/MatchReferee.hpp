#pragma once
// The service's view of one room's match: which prizes are in play and which are won. The
// host's scene load starts a match; its rule calls name the prizes of a party (without them the
// six standard prizes are played); the first closing call of a prize wins it, and the service
// refuses any closing call of a prize that is not open. Nothing here talks to clients.

#include <bitset>
#include <string_view>

#include "protocol/PrizeKind.hpp"

namespace quorlani::server {

class MatchReferee {
 public:
  enum class Verdict { Accepted, NotInPlay, AlreadyWon };

  // The host loaded `scene` for the room: a match scene starts a new match, any other ends it.
  void SceneLoaded(std::string_view scene);
  // A remote call of the room that the service accepted so far; returns the verdict for a
  // closing call (and records the win), Accepted for every other call.
  Verdict Judge(std::string_view method);

  bool inMatch() const { return inMatch_; }
  bool inPlay(PrizeKind kind) const { return inPlay_.test(prizeIndex(kind)); }
  bool won(PrizeKind kind) const { return won_.test(prizeIndex(kind)); }
  int open() const { return static_cast<int>((inPlay_ & ~won_).count()); }

 private:
  bool inMatch_ = false;
  bool ruled_ = false;  // a rule call of this match has named its prizes
  std::bitset<kPrizeKindCount> inPlay_;
  std::bitset<kPrizeKindCount> won_;
};

}  // namespace quorlani::server
