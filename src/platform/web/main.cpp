// The game in the phone's browser: one device, its platform services, the DOM renderer and the
// frame loop.
#include "platform/web/Browser.hpp"
#include "platform/web/DomRenderer.hpp"
#include "platform/web/FrameLoop.hpp"
#include "platform/web/Page.hpp"
#include "platform/web/ServiceStatus.hpp"
#include "platform/web/WebAudio.hpp"
#include "platform/web/WebHost.hpp"
#include "platform/web/WebServices.hpp"
#include "platform/web/SessionToken.hpp"
#include "platform/web/WebSocketTransport.hpp"
#include "platform/web/WebStorage.hpp"
#include "rooms/RoomService.hpp"
#include "scenes/Scenes.hpp"

using namespace quorlani;

namespace {

// Lives as long as the page; never destroyed (the runtime does not exit when main returns).
struct App {
  Device* device = nullptr;
  web::WebHost* host = nullptr;
  web::DomRenderer* renderer = nullptr;
};

bool Frame(App& app, double seconds) {
  Device& device = *app.device;
  device.RunFrame(seconds);
  if (app.host->quitRequested()) {
    device.Shutdown();
    app.renderer->Render();
    web::ShowClosingPage();
    return false;
  }
  web::FrameDone(device.time().frameCount());
  return true;
}

}  // namespace

int main() {
  static App app;

  DeviceParts parts;
  parts.name = "phone";
  auto settings = std::make_unique<web::LocalStorageSettings>();
  const bool storageKept = settings->persistent();
  parts.settings = std::move(settings);
  parts.data = std::make_unique<web::LocalStorageDataDir>();
  parts.audio = std::make_unique<web::WebAudio>();
  auto host = std::make_unique<web::WebHost>();
  app.host = host.get();
  parts.host = std::move(host);
  parts.clock = std::make_unique<SystemClock>();
  parts.random = std::make_unique<Mt19937Source>(web::RandomSeed());
  app.device = new Device(std::move(parts));
  Device& device = *app.device;
  device.log().SetSink(web::ConsoleSink());
  device.time().SetTimeScale(web::TimeScaleFromAddress());

  // Platform services beyond the fixed parts are provided here, before the app starts.
  // The room service of the page's own address (or ?service=ws://host:port/ws).
  RoomService::Install(device, std::make_unique<web::WebSocketTransport>(), "")
      .SetTokenKeeper(std::make_unique<web::SessionStorageToken>());
  RoomService::Of(device).SetLineWatch(true);
  web::WatchService(device, web::WebSocketTransport::PageServiceUrl());

  // The share sheet, and the stand-ins for the ad network, the social login and the store.
  web::ProvideServices(device);

  app.renderer = new web::DomRenderer(device);
  device.AddAfterFrame([] { app.renderer->Render(); });
  web::ConnectPage(device);
  if (!storageKept) web::ShowStorageNotice();

  StartApp(device);
  web::RunFrameLoop([](double seconds) { return Frame(app, seconds); });
  return 0;
}
