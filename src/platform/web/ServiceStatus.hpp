#pragma once
// The page's account of the room service (browser.js, quorlaniWeb.service): until the game's
// connection has opened once on this page, a service that cannot be reached covers the page with
// "cannot reach the game server" and a retry. Once it has opened, a lost connection is the game's
// own to show: the menu's and the match's disconnect panels.
#include <string>

#include "platform/Device.hpp"

namespace quorlani::web {

// Checks that the service at `url` answers, now and on every retry. The retry also connects the
// device's room service again when its own attempt had failed.
void WatchService(Device& device, const std::string& url);

// What the game's connection does (WebSocketTransport).
void ServiceConnecting();
void ServiceOpened();
void ServiceClosed(bool wasOpen);
void ServiceIdle();  // closed by the game itself

}  // namespace quorlani::web
