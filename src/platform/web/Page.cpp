#include "platform/web/Page.hpp"

#include <cmath>
#include <cstdlib>

#include <emscripten/bind.h>

#include "platform/web/Browser.hpp"
#include "shell/screenManager.hpp"

namespace quorlani::web {

using emscripten::val;

namespace {

Device* g_device = nullptr;

// Called by browser.js: the page's events, delivered to the device for its next frame.
void Press(std::uint32_t id) {
  if (g_device) g_device->QueuePress(id);
}

void Text(std::uint32_t id, const std::string& text, bool endEdit) {
  if (g_device) g_device->QueueText(id, text, endEdit);
}

void KeyChange(int key, bool pressed) {
  if (g_device && key >= 0 && key <= static_cast<int>(Key::P)) g_device->input().Queue(static_cast<Key>(key), pressed);
}

void BackTap() {
  if (g_device) g_device->input().QueueTap(Key::Back);
}

void Pause(bool paused) {
  if (g_device && !g_device->shutDown()) g_device->ApplicationPause(paused);
}

// For the page's kept copy of the start screen (boot.js): the screen a start would open on now,
// and until when (milliseconds since 1970, universal; null: until what is stored changes).
val NextStart() {
  if (!g_device || g_device->shutDown()) return val::null();
  auto scope = g_device->Enter();
  screenManager* sm = screenManager::Instance();
  if (!sm) return val::null();
  val out = val::object();
  const screenManager::StartScreen next = sm->NextStartScreen();
  out.set("screen", next.screen);
  if (next.changesAt) {
    const DateTime local = *next.changesAt;
    const std::int64_t utc = local.ticks - g_device->clock().UtcOffsetTicks(local);
    out.set("until", static_cast<double>(utc - DateTime::UnixEpochTicks) / 10'000.0);
  } else {
    out.set("until", val::null());
  }
  return out;
}

// Writes what the device holds of its settings now, so that a copy of the screen drawn from them
// goes with the values the next start reads.
void SaveStored() {
  if (!g_device || g_device->shutDown()) return;
  auto scope = g_device->Enter();
  g_device->settings().Save();
}

}  // namespace

void ConnectPage(Device& device) {
  g_device = &device;
  Browser("page").call<void>("connect", device.time().timeScale());
}

float TimeScaleFromAddress() {
  val text = Browser("page").call<val>("param", std::string("timescale"));
  if (!text.isString()) return 1.f;
  const std::string s = text.as<std::string>();
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0) return 1.f;
  return static_cast<float>(v);
}

std::uint32_t RandomSeed() { return Browser("page").call<std::uint32_t>("randomSeed"); }

Log::Sink ConsoleSink() {
  return [](LogLevel level, const std::string&, const std::string& text) {
    const char* method = level == LogLevel::Error ? "error" : level == LogLevel::Warning ? "warn" : "info";
    val::global("console").call<void>(method, text);
  };
}

void FrameDone(std::int64_t frameCount) { Browser("page").call<void>("frameDone", static_cast<double>(frameCount)); }

void ShowClosingPage() { Browser("page").call<void>("showClosed"); }

}  // namespace quorlani::web

EMSCRIPTEN_BINDINGS(quorlani_page) {
  emscripten::function("quorlaniPress", &quorlani::web::Press);
  emscripten::function("quorlaniText", &quorlani::web::Text);
  emscripten::function("quorlaniKey", &quorlani::web::KeyChange);
  emscripten::function("quorlaniBack", &quorlani::web::BackTap);
  emscripten::function("quorlaniPause", &quorlani::web::Pause);
  emscripten::function("quorlaniNextStart", &quorlani::web::NextStart);
  emscripten::function("quorlaniSaveStored", &quorlani::web::SaveStored);
}
