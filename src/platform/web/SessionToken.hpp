#pragma once
#include <string>

#include "rooms/RoomService.hpp"

namespace quorlani::web {

// The reconnect token in the tab's sessionStorage ("quorlani.token"): a reload of the tab finds it,
// another tab never does, so two tabs never hold one seat.
class SessionStorageToken : public TokenKeeper {
 public:
  std::string Load() override;
  void Store(const std::string& token) override;
};

}  // namespace quorlani::web
