#pragma once
#include <emscripten/val.h>

namespace quorlani::web {

// The browser side of the platform (browser.js): quorlaniWeb.storage, .dom, .audio, .host, .page.
// Its functions catch what the browser throws, so C++ never sees a JavaScript exception.
inline emscripten::val Browser(const char* part) { return emscripten::val::global("quorlaniWeb")[part]; }

// Tells the player that progress is not being kept (storage blocked or full). Shown once.
inline void ShowStorageNotice() { Browser("page").call<void>("storageNotice"); }

}  // namespace quorlani::web
