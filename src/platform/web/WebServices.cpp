/*
 * Gives the app its outside services in the browser and implements sharing in JavaScript embedded
 * in the C++ code. Text goes to the share sheet, then to the clipboard, then to a box for copying
 * by hand, each step taken when the one before is absent or fails. A result card travels as JSON
 * to a script that paints it on a canvas, turns it into a PNG and shares or downloads it. Both
 * scripts finish asynchronously, so the C++ callers get no result.
 */
#include "platform/web/WebServices.hpp"

#include <emscripten/emscripten.h>

#include "platform/AdNetwork.hpp"
#include "platform/Json.hpp"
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
    // A timer left from an earlier notice would hide this one too soon. Only a plain message goes
    // away by itself after 4 seconds; the text to copy stays until OK is pressed.
    clearTimeout(box.qTimer);
    if (!showText) box.qTimer = setTimeout(function () { box.hidden = true; }, 4000);
    if (showText) { try { area2.focus(); area2.select(); } catch (e) {} }
  }
  function showForCopying() { notice("Copy this invitation and send it to your friends:", true); }
  function copy() {
    // A missing clipboard, a thrown error and a refused write (the promise's second handler) all
    // end in the box for copying by hand.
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
    // Failures come in two ways: a rejected promise reaches the handler below, while an error
    // thrown at once falls through to the copy at the end.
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


// The result card: drawn on a canvas from the card's fields (text only, never markup), then sent
// as a PNG through the share sheet where the browser can share files, otherwise saved as a file.
EM_JS(void, quorlani_share_card, (const char* titlePtr, const char* textPtr, const char* cardPtr), {
  var title = UTF8ToString(titlePtr);
  var text = UTF8ToString(textPtr);
  var card;
  try { card = JSON.parse(UTF8ToString(cardPtr)); } catch (e) { return; }
  var prizes = Array.isArray(card.prizes) ? card.prizes.slice(0, 13) : [];
  var W = 1080, row = 64, H = 700 + Math.max(1, prizes.length) * row;
  var canvas = document.createElement("canvas");
  canvas.width = W;
  canvas.height = H;
  var g = canvas.getContext("2d");
  var font = getComputedStyle(document.body).fontFamily || "sans-serif";
  function coins(n) { n = Number(n) || 0; return n.toLocaleString("en-US") + (n === 1 ? " coin" : " coins"); }
  function fit(t, max) {
    // Measures with the canvas's current font, so the caller must set g.font before calling.
    // Characters are dropped from the end until the text and its ellipsis fit, but at least one is
    // kept.
    t = String(t || "");
    if (g.measureText(t).width <= max) return t;
    while (t.length > 1 && g.measureText(t + "\u2026").width > max) t = t.slice(0, -1);
    return t + "\u2026";
  }
  var bg = g.createLinearGradient(0, 0, 0, H);
  bg.addColorStop(0, "#2b2170");
  bg.addColorStop(1, "#120f2e");
  g.fillStyle = bg;
  g.fillRect(0, 0, W, H);
  g.textBaseline = "alphabetic";
  g.textAlign = "center";
  g.fillStyle = "#ffd166";
  g.font = "800 96px " + font;
  g.fillText(fit(card.game, W - 120), W / 2, 150);
  g.fillStyle = "#f7f3ff";
  g.font = "700 52px " + font;
  g.fillText(fit(card.player, W - 120), W / 2, 250);
  g.fillStyle = "#ffb627";
  g.font = "800 88px " + font;
  g.fillText(fit(card.rank, W - 120), W / 2, 360);
  g.fillStyle = "#f7f3ff";
  g.font = "600 48px " + font;
  g.fillText(fit(card.winnings, W - 120), W / 2, 440);
  // The prizes on a light card: name on the left, winner and amount on the right.
  var top = 500, left = 60, right = W - 60;
  g.fillStyle = "#fff8ec";
  g.beginPath();
  if (g.roundRect) g.roundRect(left - 20, top, right - left + 40, 40 + Math.max(1, prizes.length) * row, 28);
  else g.rect(left - 20, top, right - left + 40, 40 + Math.max(1, prizes.length) * row);
  g.fill();
  prizes.forEach(function (p, i) {
    // The baseline of row i: 568 for the first and 632 for the second. With two prizes the panel
    // runs from 500 to 668, so the last line stays inside it.
    var y = top + 68 + i * row;
    g.textAlign = "left";
    g.fillStyle = "#221a3d";
    g.font = "700 38px " + font;
    // The name may take 380 pixels from x = 60 and so ends by 440. The text on the right is
    // limited to 960 - 400 = 560 pixels before x = 1020 and starts no earlier than 460, which
    // leaves a gap of at least 20.
    g.fillText(fit(p.name, 380), left, y);
    g.textAlign = "right";
    // A prize with an empty winner is still listed, greyed and in italics, as not won.
    g.fillStyle = p.winner ? "#221a3d" : "#5f5679";
    g.font = (p.winner ? "600 " : "italic 400 ") + "36px " + font;
    g.fillText(fit((p.winner ? p.winner : "Not won") + " \u00b7 " + coins(p.amount), right - left - 400), right, y);
  });
  if (card.address) {
    g.textAlign = "center";
    g.fillStyle = "#b8afda";
    g.font = "500 34px " + font;
    // The canvas height grows with the rows just as the panel does, so this line's baseline is 100
    // pixels below the panel for any number of prizes: with two, 768 against 668.
    g.fillText(fit("Play at " + card.address, W - 120), W / 2, H - 60);
  }
  function saved(message) {
    var box = document.getElementById("share-notice");
    if (!box) {
      box = document.createElement("div");
      box.id = "share-notice";
      box.className = "share-notice";
      box.setAttribute("role", "status");
      var p = document.createElement("p");
      p.className = "share-notice-message";
      box.appendChild(p);
      document.body.appendChild(box);
    }
    // A box built by the text share also holds a text area, which has to be hidden here; one built
    // by this function has none.
    var area = box.querySelector(".share-notice-text");
    if (area) area.hidden = true;
    box.querySelector(".share-notice-message").textContent = message;
    box.hidden = false;
    clearTimeout(box.qTimer);
    box.qTimer = setTimeout(function () { box.hidden = true; }, 4000);
  }
  var fileName = "quorlani-result.png";
  function download(blob) {
    // The blob is saved by clicking a temporary link. The click only starts the download, so the
    // object URL is released 30 seconds later; revoking it at once could cut the download off.
    var url = URL.createObjectURL(blob);
    var a = document.createElement("a");
    a.href = url;
    a.download = fileName;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 30000);
    saved("Result card saved as " + fileName);
  }
  canvas.toBlob(function (blob) {
    if (!blob) return;
    var file;
    // Where a File cannot be constructed, the null sends the card to the download below.
    try { file = new File([blob], fileName, { type: "image/png" }); } catch (e) { file = null; }
    var data = { title: title, text: text, files: file ? [file] : [] };
    if (card.address) data.url = card.address;
    try {
      // A browser may have the share function and still refuse files, so canShare is asked about
      // this very file first. After that, closing the sheet ends quietly, and any other failure
      // saves the card instead.
      if (file && navigator.share && navigator.canShare && navigator.canShare({ files: [file] })) {
        navigator.share(data).catch(function (e) {
          if (e && e.name === "AbortError") return;  // the player closed the sheet
          download(blob);
        });
        return;
      }
    } catch (e) {}
    download(blob);
  }, "image/png");
});

}  // namespace

namespace quorlani::web {

void WebShareSheet::Share(const std::string& title, const std::string& text) { quorlani_share_text(title.c_str(), text.c_str()); }

void WebShareSheet::ShareCard(const std::string& title, const std::string& text, const ResultCard& card) {
  Json prizes = Json::array();
  for (const ResultCard::Prize& p : card.prizes) prizes.push_back({{"name", p.name}, {"winner", p.winner}, {"amount", p.amount}});
  const Json j = {{"game", card.game},         {"player", card.player}, {"rank", card.rank},
                  {"winnings", card.winnings}, {"prizes", prizes},      {"address", card.address}};
  // The JSON text is a temporary that lives until this call returns. The script copies all three
  // strings into JavaScript strings before then, so its later toBlob callback does not read C++
  // memory.
  quorlani_share_card(title.c_str(), text.c_str(), WriteJson(j).c_str());
}

void ProvideServices(Device& device) {
  const ServicesConfig& c = ServicesConfig::Shipped();
  device.Provide<ShareSheet>(std::make_unique<WebShareSheet>());
  // No threads in the page: the stand-ins answer through the frame loop's timers.
  device.Provide<AdNetwork>(std::make_unique<standin::AdNetworkStandIn>(device, c.standInAds));
  device.Provide<SocialLogin>(std::make_unique<standin::SocialLoginStandIn>(device, c.standInLogin));
  device.Provide<PurchaseService>(std::make_unique<standin::PurchaseServiceStandIn>(device, c.standInPurchases));
}

}  // namespace quorlani::web
