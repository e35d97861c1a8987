#include "services/ServicesConfig.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorlani {

extern const char* const kShippedServices;

namespace {

class Reader {
 public:
  explicit Reader(std::string* problems) : problems_(problems) {}

  const Json* At(const Json& j, const char* key, const std::string& where) {
    // A parent that is not an object gives null without a note; only a missing key is reported
    // here.
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    if (it == j.end()) {
      Note(where + key + " is missing");
      return nullptr;
    }
    return &*it;
  }

  void Text(const Json& j, const char* key, std::string& out, const std::string& where) {
    if (const Json* v = At(j, key, where)) {
      if (v->is_string())
        out = v->get<std::string>();
      else
        Note(where + key + " is not text");
    }
  }

  void Number(const Json& j, const char* key, double& out, double lo, double hi, const std::string& where) {
    if (const Json* v = At(j, key, where)) {
      // Numbers out of range are clamped without a note: a fillRate of 1.5 becomes 1. Text or null
      // in place of a number is noted and leaves `out` as it was.
      if (v->is_number() && std::isfinite(v->get<double>()))
        out = std::clamp(v->get<double>(), lo, hi);
      else
        Note(where + key + " is not a number");
    }
  }

  void Whole(const Json& j, const char* key, int& out, const std::string& where) {
    if (const Json* v = At(j, key, where)) {
      // A value written as 5.0 counts as a float and is refused. The clamp works in 64 bits before
      // the cast, so 3000000000 becomes 2147483647 instead of wrapping.
      if (v->is_number_integer())
        out = static_cast<int>(std::clamp<std::int64_t>(v->get<std::int64_t>(), INT32_MIN, INT32_MAX));
      else
        Note(where + key + " is not a whole number");
    }
  }

  void Ids(const Json& j, const char* key, AdIdentifiers& out, const std::string& where) {
    const Json* v = At(j, key, where);
    if (!v) return;
    // The path grows with the depth, so a note reads "ads.configured.appId is missing".
    const std::string w = where + key + ".";
    Text(*v, "appId", out.appId, w);
    Text(*v, "bannerId", out.bannerId, w);
    Text(*v, "interstitialId", out.interstitialId, w);
    Text(*v, "rewardedId", out.rewardedId, w);
  }

  void Answer(const Json& j, const char* key, standin::Answer& out, const std::string& where) {
    // Stays empty when Text finds no usable value; Text makes its own note then, so the chain
    // below adds none and `out` keeps its default.
    std::string s;
    Text(j, key, s, where);
    if (s == "ask")
      out = standin::Answer::Ask;
    else if (s == "confirm")
      out = standin::Answer::Confirm;
    else if (s == "cancel")
      out = standin::Answer::Cancel;
    else if (s == "fail")
      out = standin::Answer::Fail;
    else if (!s.empty())
      Note(where + key + " is not ask, confirm, cancel or fail");
  }

  void Note(const std::string& what) {
    if (problems_) *problems_ += (problems_->empty() ? "" : "; ") + what;
  }

 private:
  std::string* problems_;
};

PayoutType PayoutTypeNamed(const std::string& s) {
  if (s == "currency") return PayoutType::Currency;
  if (s == "item") return PayoutType::Item;
  if (s == "resource") return PayoutType::Resource;
  return PayoutType::Other;
}

}  // namespace

ServicesConfig ServicesConfig::FromJson(const Json& j, std::string* problems) {
  ServicesConfig c;
  Reader r(problems);
  if (const Json* ads = r.At(j, "ads", "")) {
    r.Text(*ads, "configuration", c.adConfiguration, "ads.");
    r.Text(*ads, "appType", c.appType, "ads.");
    r.Ids(*ads, "configured", c.configuredAds, "ads.");
    r.Ids(*ads, "development", c.developmentAds, "ads.");
    r.Ids(*ads, "production", c.productionAds, "ads.");
    r.Text(*ads, "apkTestId", c.apkTestId, "ads.");
    r.Text(*ads, "releaseTestId", c.releaseTestId, "ads.");
  }
  if (const Json* links = r.At(j, "links", "")) {
    r.Text(*links, "packageId", c.packageId, "links.");
    r.Text(*links, "androidStore", c.androidStore, "links.");
    r.Text(*links, "iosStore", c.iosStore, "links.");
    r.Text(*links, "rateUs", c.rateUs, "links.");
    r.Text(*links, "privacyPolicy", c.privacyPolicy, "links.");
  }
  if (const Json* store = r.At(j, "store", "")) {
    if (const Json* items = r.At(*store, "items", "store."); items && items->is_array()) {
      for (const Json& it : *items) {
        // An entry with missing or wrong fields is still added, with defaults in their place, so
        // the entries after it keep their positions.
        StoreEntry e;
        r.Text(it, "name", e.name, "store.items[].");
        r.Whole(it, "price", e.price, "store.items[].");
        r.Whole(it, "coins", e.coins, "store.items[].");
        r.Text(it, "icon", e.icon, "store.items[].");
        r.Text(it, "product", e.product, "store.items[].");
        c.storeItems.push_back(e);
      }
    }
    if (const Json* cat = r.At(*store, "catalogue", "store."); cat && cat->is_array()) {
      for (const Json& it : *cat) {
        Product p;
        // Preset so that a missing type means consumable; a word other than "nonconsumable" ends
        // there too.
        std::string type = "consumable";
        r.Text(it, "id", p.definition.id, "store.catalogue[].");
        r.Text(it, "type", type, "store.catalogue[].");
        p.definition.type = type == "nonconsumable" ? ProductType::NonConsumable : ProductType::Consumable;
        r.Text(it, "title", p.metadata.localizedTitle, "store.catalogue[].");
        r.Text(it, "price", p.metadata.localizedPriceString, "store.catalogue[].");
        if (const Json* pays = r.At(it, "payouts", "store.catalogue[]."); pays && pays->is_array()) {
          for (const Json& pj : *pays) {
            PayoutDefinition pay;
            std::string t;
            r.Text(pj, "type", t, "store.catalogue[].payouts[].");
            pay.type = PayoutTypeNamed(t);
            // The subtype is optional: asking first keeps its absence out of the notes.
            if (pj.contains("subtype")) r.Text(pj, "subtype", pay.subtype, "store.catalogue[].payouts[].");
            r.Number(pj, "quantity", pay.quantity, -1e12, 1e12, "store.catalogue[].payouts[].");
            p.definition.payouts.push_back(pay);
          }
        }
        c.catalogue.push_back(p);
      }
    }
  }
  if (const Json* s = r.At(j, "standIns", "")) {
    if (const Json* a = r.At(*s, "ads", "standIns.")) {
      r.Number(*a, "fillRate", c.standInAds.fillRate, 0, 1, "standIns.ads.");
      r.Number(*a, "latencySeconds", c.standInAds.latencySeconds, 0, 60, "standIns.ads.");
      r.Number(*a, "rewardSeconds", c.standInAds.rewardSeconds, 0, 120, "standIns.ads.");
      r.Number(*a, "failToShowRate", c.standInAds.failToShowRate, 0, 1, "standIns.ads.");
    }
    if (const Json* l = r.At(*s, "login", "standIns.")) {
      r.Text(*l, "accountName", c.standInLogin.accountName, "standIns.login.");
      r.Text(*l, "userId", c.standInLogin.userId, "standIns.login.");
      r.Number(*l, "latencySeconds", c.standInLogin.latencySeconds, 0, 60, "standIns.login.");
      r.Answer(*l, "answer", c.standInLogin.answer, "standIns.login.");
    }
    if (const Json* p = r.At(*s, "purchases", "standIns.")) {
      r.Number(*p, "latencySeconds", c.standInPurchases.latencySeconds, 0, 60, "standIns.purchases.");
      r.Answer(*p, "answer", c.standInPurchases.answer, "standIns.purchases.");
    }
  }
  // The stand-in serves the development identifiers: they are its test identifiers.
  c.standInAds.appId = c.developmentAds.appId;
  c.standInAds.units = {c.developmentAds.bannerId, c.developmentAds.interstitialId, c.developmentAds.rewardedId};
  c.standInPurchases.catalogue = c.catalogue;
  return c;
}

const ServicesConfig& ServicesConfig::Shipped() {
  // A function-local static is built on the first call, and once even when threads race for it.
  // Text that does not parse gives the defaults; notes are dropped, as no place for them is
  // passed.
  static const ServicesConfig shipped = [] {
    auto j = ParseJson(kShippedServices);
    return j ? FromJson(*j) : ServicesConfig{};
  }();
  return shipped;
}

std::string FormatPlaceholders(const std::string& pattern, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i);
      // Allows one to three characters between the braces (close - i from 2 to 4), which also
      // keeps stoi in range, at most 999. "{}", "{1000}" and a number beyond the values are copied
      // as they stand.
      if (close != std::string::npos && close > i + 1 && close - i <= 4) {
        const std::string digits = pattern.substr(i + 1, close - i - 1);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          const std::size_t k = static_cast<std::size_t>(std::stoi(digits));
          if (k < values.size()) {
            out += values[k];
            // The loop's own step then moves past the closing brace. The inserted value is not
            // scanned again, so a value "{1}" stays literal; with the values 5 and coins, "{0}
            // {1}" gives "5 coins".
            i = close;
            continue;
          }
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

bool IsOpenableAddress(const std::string& url) {
  // rfind from position 0 can match only at the start, so this is a prefix test that does not
  // search the rest.
  auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
  if (url.empty() || url.size() > 2048) return false;
  // The bytes are read as unsigned: as signed ones, those of 0x80 and up would be negative and
  // refused along with the control characters.
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == 0x7f) return false;
  return (starts("https://") && url.size() > 8) || starts("http://localhost") || starts("http://127.0.0.1") ||
         starts("market://") || starts("itms-apps://");
}

}  // namespace quorlani
