#pragma once
#include <string>
#include <vector>

namespace quorlani {

// A match's result, drawn as a picture by the share sheet: the game's name, how the player did,
// and each prize with its winner.
struct ResultCard {
  struct Prize {
    std::string name;    // "Top line"
    std::string winner;  // empty while nobody has won it
    int amount = 0;      // coins
  };
  std::string game;      // "Quorlani"
  std::string player;    // whose card it is
  std::string rank;      // "1st of 3"
  std::string winnings;  // "Won 600 coins"
  std::vector<Prize> prizes;
  std::string address;   // where the game is played; may be empty
};

// The phone's share sheet: the player picks the app that sends the text. Nothing is reported back.
class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void Share(const std::string& title, const std::string& text) = 0;
  // The card as a picture with `text` beside it; a sheet that cannot send pictures sends the text.
  virtual void ShareCard(const std::string& title, const std::string& text, const ResultCard&) { Share(title, text); }
};

// Keeps what was shared (headless devices, tests).
class RecordingShareSheet : public ShareSheet {
 public:
  struct Shared {
    std::string title;
    std::string text;
  };
  void Share(const std::string& title, const std::string& text) override { shared.push_back({title, text}); }
  void ShareCard(const std::string& title, const std::string& text, const ResultCard& card) override {
    shared.push_back({title, text});
    cards.push_back(card);
  }
  std::vector<Shared> shared;
  std::vector<ResultCard> cards;
};

}  // namespace quorlani
