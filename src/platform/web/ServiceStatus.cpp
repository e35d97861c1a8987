#include "platform/web/ServiceStatus.hpp"

#include <emscripten/bind.h>

#include "platform/web/Browser.hpp"
#include "rooms/RoomService.hpp"

namespace quorlani::web {

namespace {

Device* g_device = nullptr;

// The page's Retry, when the game had tried to connect and failed: it connects again with the
// name and version it was given. The menu's panel goes when the connection is back.
void RetryService() {
  if (!g_device) return;
  g_device->Post([] {
    RoomService& rs = RoomService::Of(*g_device);
    if (rs.IsConnected() || rs.disconnectCause() == DisconnectCause::None) return;
    if (!rs.Connect()) ServiceClosed(false);
  });
}

}  // namespace

void WatchService(Device& device, const std::string& url) {
  g_device = &device;
  Browser("service").call<void>("watch", url);
}

void ServiceConnecting() { Browser("service").call<void>("connecting"); }
void ServiceOpened() { Browser("service").call<void>("opened"); }
void ServiceClosed(bool wasOpen) { Browser("service").call<void>("closed", wasOpen); }
void ServiceIdle() { Browser("service").call<void>("idle"); }

}  // namespace quorlani::web

EMSCRIPTEN_BINDINGS(quorlani_service) { emscripten::function("quorlaniRetryService", &quorlani::web::RetryService); }
