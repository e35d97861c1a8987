#pragma once
#include <string>

namespace quorlani {

// What the phone (or browser) offers the app itself.
class Host {
 public:
  virtual ~Host() = default;
  virtual void SetKeepScreenOn(bool on) = 0;
  virtual void OpenURL(const std::string& url) = 0;
  virtual void Quit() = 0;
  // Where a player opens this game (a browser's page, without its query); empty for an installed app.
  virtual std::string AppAddress() const { return {}; }
};

}  // namespace quorlani
