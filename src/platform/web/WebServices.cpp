#include "platform/web/WebServices.hpp"

#include <emscripten/emscripten.h>

#include "platform/AdNetwork.hpp"
#include "platform/Purchases.hpp"
#include "platform/SocialLogin.hpp"
#include "platform/standin/StandInAds.hpp"
#include "platform/standin/StandInLogin.hpp"
#include "platform/standin/StandInPurchases.hpp"
#include "services/ServicesConfig.hpp"

namespace {

// The text goes to the page only as a string: it is set as text content or handed to the
// browser's share and clipboard functions, never parsed as markup.
EM_JS(void, quorlani_share_text, (const char* titlePtr, const char* textPtr), {
  var title = UTF8ToString(titlePtr);
  var text = UTF8ToString(textPtr);
  function notice(message, showText) {
    var box = document.getElementById("share-notice");
    if (!box) {
      box = document.createElement("div");
      box.id = "share-notice";
      box.className = "share-notice";
      box.setAttribute("role", "status");
      var p = document.createElement("p");
      p.className = "share-notice-message";
      var area = document.createElement("textarea");
      area.className = "share-notice-text";
      area.readOnly = true;
      area.rows = 5;
      var ok = document.createElement("button");
      ok.type = "button";
      ok.className = "q-button small";
      ok.textContent = "OK";
      ok.addEventListener("click", function () { box.hidden = true; });
      box.appendChild(p);
      box.appendChild(area);
      box.appendChild(ok);
      document.body.appendChild(box);
    }
    box.querySelector(".share-notice-message").textContent = message;
    var area2 = box.querySelector(".share-notice-text");
    area2.value = showText ? text : "";
    area2.hidden = !showText;
    box.hidden = false;
    clearTimeout(box.qTimer);
    if (!showText) box.qTimer = setTimeout(function () { box.hidden = true; }, 4000);
    if (showText) { try { area2.focus(); area2.select(); } catch (e) {} }
  }
  function showForCopying() { notice("Copy this invitation and send it to your friends:", true); }
  function copy() {
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(function () {
          notice("Invitation copied: paste it to your friends.", false);
        }, showForCopying);
        return;
      }
    } catch (e) {}
    showForCopying();
  }
  try {
    if (navigator.share) {
      navigator.share({ title: title, text: text }).catch(function (e) {
        if (e && e.name === "AbortError") return;  // the player closed the sheet
        copy();
      });
      return;
    }
  } catch (e) {}
  copy();
});

}  // namespace

namespace quorlani::web {

void WebShareSheet::Share(const std::string& title, const std::string& text) { quorlani_share_text(title.c_str(), text.c_str()); }

void ProvideServices(Device& device) {
  const ServicesConfig& c = ServicesConfig::Shipped();
  device.Provide<ShareSheet>(std::make_unique<WebShareSheet>());
  // No threads in the page: the stand-ins answer through the frame loop's timers.
  device.Provide<AdNetwork>(std::make_unique<standin::AdNetworkStandIn>(device, c.standInAds));
  device.Provide<SocialLogin>(std::make_unique<standin::SocialLoginStandIn>(device, c.standInLogin));
  device.Provide<PurchaseService>(std::make_unique<standin::PurchaseServiceStandIn>(device, c.standInPurchases));
}

}  // namespace quorlani::web
