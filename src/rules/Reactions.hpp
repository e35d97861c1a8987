#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Runtime.hpp"
#include "rooms/ServiceCallbacks.hpp"

namespace quorlani {

// The players' emoji during a match: six to choose from, each shown for a moment over its
// sender's name on every phone that shows reactions. A player sends one at a time and the next
// one 2 s after the service took the last (the service refuses faster ones, and other emoji).
// Reactions run on the wall clock, whatever the game's time scale.
class Reactions : public ServiceCallbacks {
 public:
  static inline PerDevice<Reactions*> Instance;
  static constexpr double kShownSeconds = 2.5;
  static constexpr double kPaceSeconds = 2.0;
  static constexpr double kEchoWaitSeconds = 5.0;  // a reaction the service never echoed frees the pace

  Element* m_Seats = nullptr;          // one seat per player: the name and the bubble above it
  std::vector<Element*> m_Buttons;     // the six, in kReactionEmoji order
  bool m_Shown = true;                 // this phone shows reactions (the player's choice)

  // Every reaction that reached this phone (shown or not): sender's player number and emoji.
  struct Received {
    int sender;
    std::string emoji;
  };
  std::vector<Received> m_Received;

  Reactions();
  void Awake() override;
  void OnDestroy() override;
  void Update() override;

  // Sends the reaction when the pace allows; false otherwise (or outside a room). Also the hook
  // for a headless player, a bot, with its device current.
  bool Send(std::string_view emoji);
  bool SendIndex(int index);
  bool CanSend() const;
  // The bubble over the player's name as it shows now ("" when none).
  std::string BubbleOf(int number) const;

 private:
  void React(const std::string& emoji);
  void SyncSeats();
  Element* Seat(int number) const;
  double Now() const;

  std::map<int, double> hideAt_;  // player number → unscaled time its bubble goes
  std::string seatsKey_;
  bool awaitingEcho_ = false;
  double sentAt_ = -1e9;
  double nextAt_ = 0;
};

}  // namespace quorlani
