#pragma once
#include <string>
#include <vector>

namespace quorlani {

// The phone's share sheet: the player picks the app that sends the text. Nothing is reported back.
class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual void Share(const std::string& title, const std::string& text) = 0;
};

// Keeps what was shared (headless devices, tests).
class RecordingShareSheet : public ShareSheet {
 public:
  struct Shared {
    std::string title;
    std::string text;
  };
  void Share(const std::string& title, const std::string& text) override { shared.push_back({title, text}); }
  std::vector<Shared> shared;
};

}  // namespace quorlani
