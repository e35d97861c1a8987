/*
 * Passes the host's requests straight to the page's host part; only the quit flag stays on the C++
 * side.
 */
#include "platform/web/WebHost.hpp"

#include "platform/web/Browser.hpp"

namespace quorlani::web {

void WebHost::SetKeepScreenOn(bool on) { Browser("host").call<void>("keepAwake", on); }

void WebHost::OpenURL(const std::string& url) { Browser("host").call<void>("openUrl", url); }

std::string WebHost::AppAddress() const { return Browser("host").call<std::string>("appAddress"); }

}  // namespace quorlani::web
