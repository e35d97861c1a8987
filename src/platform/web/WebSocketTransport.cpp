/*
 * Carries text frames over one browser WebSocket and queues what happens on it as events until
 * Poll hands them over. The socket callbacks receive the transport as their user pointer, push the
 * events and report the same changes to the page's service status. There are two ways to an end:
 * the browser's close event queues a Closed event and calls Ended, while the game's own Close
 * drops the socket together with its queued events.
 */
#include "platform/web/WebSocketTransport.hpp"

#include <emscripten/val.h>
#include <emscripten/websocket.h>

#include <cstdint>
#include <string>

#include "platform/web/ServiceStatus.hpp"

namespace quorlani::web {

namespace {

EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
  auto* t = static_cast<WebSocketTransport*>(user);
  t->Opened();
  t->Push({TransportEvent::Kind::Opened, {}, false});
  ServiceOpened();
  return EM_TRUE;
}

EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
  if (!e->isText) return EM_TRUE;  // the service sends text frames only
  // A text frame arrives NUL-terminated, and the count includes the NUL.
  const std::uint32_t n = e->numBytes > 0 ? e->numBytes - 1 : 0;
  static_cast<WebSocketTransport*>(user)->Push(
      {TransportEvent::Kind::Frame, std::string(reinterpret_cast<const char*>(e->data), n), false});
  return EM_TRUE;
}

EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void*) {
  return EM_TRUE;  // the close event that follows carries the end
}

EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
  auto* t = static_cast<WebSocketTransport*>(user);
  // A close without a reason is described by its number, such as "code 1006".
  std::string why = e->reason[0] ? std::string(e->reason) : "code " + std::to_string(e->code);
  t->Push({TransportEvent::Kind::Closed, "connection closed: " + why, !e->wasClean});
  // isOpen() must be read before Ended() clears it, or the page would be told that the connection
  // had never opened.
  ServiceClosed(t->isOpen());
  t->Ended();
  return EM_TRUE;
}

}  // namespace

WebSocketTransport::~WebSocketTransport() { Close(); }

std::string WebSocketTransport::PageServiceUrl() {
  using emscripten::val;
  val location = val::global("location");
  val params = val::global("URLSearchParams").new_(location["search"]);
  val named = params.call<val>("get", std::string("service"));
  if (named.isString() && !named.as<std::string>().empty()) return named.as<std::string>();
  const std::string scheme = location["protocol"].as<std::string>() == "https:" ? "wss://" : "ws://";
  // Beside the page: /ws for a page at the root, /quorlani/ws for one a proxy serves at /quorlani/.
  std::string path = location["pathname"].as<std::string>();
  // Cuts off what follows the last slash: /quorlani/index.html becomes /quorlani/, and the address
  // ends in /quorlani/ws.
  path.erase(path.rfind('/') + 1);
  return scheme + location["host"].as<std::string>() + path + "ws";
}

void WebSocketTransport::Open(const std::string& address) {
  Close();
  // Close() returns early when no socket is left, so events of a connection that ended by itself,
  // or of a failed attempt, are dropped here.
  events_.clear();
  if (!emscripten_websocket_is_supported()) {
    events_.push_back({TransportEvent::Kind::Closed, "this browser has no WebSocket", true});
    ServiceClosed(false);
    return;
  }
  const std::string url = address.empty() ? PageServiceUrl() : address;
  EmscriptenWebSocketCreateAttributes attrs;
  emscripten_websocket_init_create_attributes(&attrs);
  attrs.url = url.c_str();
  attrs.protocols = nullptr;
  attrs.createOnMainThread = EM_TRUE;
  const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attrs);
  if (socket <= 0) {
    events_.push_back({TransportEvent::Kind::Closed, "cannot open a WebSocket to " + url, true});
    ServiceClosed(false);
    return;
  }
  // The callbacks can still be set after creation, because the browser delivers socket events only
  // once this code has returned to its event loop.
  socket_ = socket;
  ServiceConnecting();
  emscripten_websocket_set_onopen_callback(socket, this, onOpen);
  emscripten_websocket_set_onmessage_callback(socket, this, onMessage);
  emscripten_websocket_set_onerror_callback(socket, this, onError);
  emscripten_websocket_set_onclose_callback(socket, this, onClose);
}

void WebSocketTransport::Send(std::string text) {
  // Text sent before the connection opens, or after it ends, is dropped and not queued.
  if (!socket_ || !open_) return;
  emscripten_websocket_send_utf8_text(socket_, text.c_str());
}

// Unlike Close(), this leaves the queue alone, so the Closed event just pushed still reaches the
// next Poll.
void WebSocketTransport::Ended() {
  if (!socket_) return;
  emscripten_websocket_delete(socket_);
  socket_ = 0;
  open_ = false;
}

void WebSocketTransport::Close() {
  if (!socket_) return;
  // Deleting the socket detaches its callbacks: nothing of it is reported any more.
  ServiceIdle();
  emscripten_websocket_close(socket_, 1000, "bye");
  emscripten_websocket_delete(socket_);
  socket_ = 0;
  open_ = false;
  events_.clear();
}

// Appends to the caller's list without clearing it, in order of arrival, and hands each event over
// once.
void WebSocketTransport::Poll(std::vector<TransportEvent>& out) {
  for (auto& e : events_) out.push_back(std::move(e));
  events_.clear();
}

}  // namespace quorlani::web
