/*
 * Turns the room service's messages into JSON text and back. Encoding writes the operation or
 * event name beside the message's fields; decoding looks that name up in a table whose positions
 * match the variant's alternatives, builds a default message of that type and fills it through
 * Fields, which keeps the first error. Frequent messages have a shorter route, which gives up on
 * anything unusual and leaves it to the JSON document route, so the two must agree. Decoded
 * property lists come out sorted by key, the order findProp and mergeProps depend on.
 */
#include "protocol/Wire.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

namespace quorlani::wire {

using json = nlohmann::json;

namespace {

// A name's position is the numeric value of its ErrorCode, in both directions: toString indexes
// with the code and errorCodeFromString casts the position back. A new code needs its name at the
// same place. Too few names still compile and leave empty entries at the end.
constexpr std::array<std::string_view, kErrorCodeCount> kErrorNames{
    "malformed_frame", "unknown_operation", "bad_field",       "frame_too_large",     "unsupported_protocol",
    "not_connected",   "already_connected", "invalid_name",    "rate_limited",        "too_many_errors",
    "server_full",     "replaced",          "hello_timeout",   "not_in_room",         "already_in_room",
    "room_exists",     "room_not_found",    "room_full",       "room_closed",         "no_open_room",
    "no_room_to_rejoin", "too_many_rooms",  "not_host",        "unknown_call",        "bad_argument",
    "unknown_property", "local_only_property", "bad_property_value", "too_many_properties", "too_large",
    "too_many_objects", "prize_not_in_play", "prize_already_won", "no_bots",
    "cluster_unavailable",
};

// Names of the alternatives of ClientMessage and ServerMessage, by index.
constexpr std::array<std::string_view, std::variant_size_v<ClientMessage>> kOpNames{
    "hello",   "joinLobby", "leaveLobby", "createRoom", "joinRoom", "joinRandom", "rejoin", "leaveRoom",
    "setRoom", "setProps",  "call",       "loadScene",  "spawn",    "counts",     "ping",     "addBots"};
// Position must equal the alternative's index in ServerMessage, because eventName indexes with
// message.index() and decoding builds the alternative at the position found. The array size
// catches too many names but not two that are swapped.
constexpr std::array<std::string_view, std::variant_size_v<ServerMessage>> kEventNames{
    "welcome",      "error",      "joinedLobby", "leftLobby",  "roomList", "roomCreated",
    "joined",       "leftRoom",   "playerEntered", "playerLeft", "hostSwitched", "roomFlags",
    "props",        "call",       "loadScene",   "spawned",    "counts",   "pong"};

std::string dump(const json& j) {
  // Strings come from validated input or our own code; replace rather than throw regardless.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- encoding helpers

json toJson(const PropValue& v) {
  // The empty alternative becomes JSON null, which mergeProps on the receiving side takes as an
  // order to remove the key.
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
        else return x;
      },
      v);
}

json toJson(const Properties& props) {
  // Starting from an explicit object makes an empty list "{}" rather than null, which
  // Fields::props would refuse. If a key occurs twice, the later value wins.
  json j = json::object();
  for (const auto& [k, v] : props) j[k] = toJson(v);
  return j;
}

// A call without an argument gets no "arg" key at all; Fields::arg then leaves the argument empty.
void putArg(json& j, const CallArg& arg) {
  if (const auto* i = std::get_if<std::int32_t>(&arg)) j["arg"] = *i;
  else if (const auto* s = std::get_if<std::string>(&arg)) j["arg"] = *s;
}

json toJson(const Counts& c) { return {{"online", c.online}, {"inRooms", c.inRooms}, {"rooms", c.rooms}}; }

json toJson(const PlayerInfo& p) {
  json j = {{"number", p.number}, {"name", p.name}, {"inactive", p.inactive}, {"props", toJson(p.props)}};
  // Written only when true; a reader that finds no "bot" keeps the field's default.
  if (p.bot) j["bot"] = true;
  return j;
}

json toJson(const CallEvent& c) {
  json j = {{"seq", c.seq}, {"sender", c.sender}, {"object", c.object}, {"method", c.method}};
  putArg(j, c.arg);
  return j;
}

json toJson(const SpawnedObject& o) { return {{"id", o.id}, {"template", o.templateName}, {"owner", o.owner}}; }

json toJson(const RoomEntry& r) {
  return {{"name", r.name},       {"open", r.open},       {"visible", r.visible},
          {"removed", r.removed}, {"players", r.players}, {"maxPlayers", r.maxPlayers}};
}

json toJson(const RoomInfo& r) {
  return {{"name", r.name}, {"open", r.open}, {"visible", r.visible}, {"maxPlayers", r.maxPlayers},
          {"host", r.host}, {"pool", r.pool}, {"scene", r.scene}};
}

// ---- decoding helpers

// Reads typed fields of one object and remembers the first problem.
class Fields {
 public:
  // Keeps a reference to the object, so the parsed document must outlive the reader. The operation
  // name is copied and goes into each error made here.
  Fields(const json& obj, std::string_view op) : obj_(obj), op_(op) {}

  bool ok() const { return !error_; }
  // Call only after ok() has returned false; with no error stored there is nothing to dereference.
  DecodeError error() const { return *error_; }

  // Gives nullptr for a missing key but a valid pointer for a key whose value is JSON null, so the
  // readers below can tell the two apart. The pointer leads into the document.
  const json* find(const char* key) {
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }

  void fail(const char* key, const char* what) {
    // Later problems are dropped, so the sender hears of the first bad field in the order the
    // fields are read, not in the order they stand in the frame.
    if (!error_) error_ = DecodeError{ErrorCode::BadField, std::string("field \"") + key + "\" " + what, op_};
  }

  // A missing optional field leaves out untouched, so the message's own default stands. JSON null
  // does not count as missing here and fails as a wrong type, unlike in optStr.
  void str(const char* key, std::string& out, bool required = false) {
    const json* v = find(key);
    if (!v) {
      if (required) fail(key, "is missing");
      return;
    }
    if (!v->is_string()) return fail(key, "must be a string");
    out = v->get_ref<const std::string&>();
  }

  // Missing and null both leave the optional empty. An empty string is a value and is stored, so
  // "no pool given" and "a pool with an empty name" stay distinct.
  void optStr(const char* key, std::optional<std::string>& out) {
    const json* v = find(key);
    if (!v || v->is_null()) return;
    if (!v->is_string()) return fail(key, "must be a string");
    out = v->get_ref<const std::string&>();
  }

  void boolean(const char* key, bool& out, bool required = false) {
    const json* v = find(key);
    if (!v) {
      if (required) fail(key, "is missing");
      return;
    }
    if (!v->is_boolean()) return fail(key, "must be true or false");
    out = v->get<bool>();
  }

  // Three outcomes matter to SetRoom: true, false, and not mentioned, which encode leaves out of
  // the frame.
  void optBool(const char* key, std::optional<bool>& out) {
    const json* v = find(key);
    if (!v || v->is_null()) return;
    if (!v->is_boolean()) return fail(key, "must be true or false");
    out = v->get<bool>();
  }

  template <class Int>
  void integer(const char* key, Int& out, bool required = false) {
    const json* v = find(key);
    if (!v) {
      if (required) fail(key, "is missing");
      return;
    }
    // One message covers both a wrong type and a number too large or too small for the target
    // type.
    if (!readInt(*v, out)) fail(key, "must be an integer in range");
  }

  template <class Int>
  static bool readInt(const json& v, Int& out) {
    // The library counts unsigned values as integers too, so this test has to come first: read as
    // a signed 64-bit number, 18446744073709551615 would turn into -1. For a 32-bit signed target,
    // 2147483647 passes and 2147483648 is refused.
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
      out = static_cast<Int>(u);
      return true;
    }
    // Reached by negative numbers from the parser, which stores non-negative ones as unsigned. An
    // unsigned target refuses them; a signed one checks both ends of its range.
    if (v.is_number_integer()) {
      auto s = v.get<std::int64_t>();
      if constexpr (std::is_signed_v<Int>) {
        if (s < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
            s > static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
          return false;
      } else {
        if (s < 0) return false;
      }
      out = static_cast<Int>(s);
      return true;
    }
    // Floating-point values end here, 1.0 included, as do integers too long for 64 bits, which the
    // parser stores as floating point.
    return false;
  }

  // Text and 32-bit integers are the two argument types. Missing and null both mean no argument;
  // true, false, fractions, arrays and objects are errors.
  void arg(CallArg& out) {
    const json* v = find("arg");
    if (!v || v->is_null()) return;
    if (v->is_string()) {
      out = v->get_ref<const std::string&>();
      return;
    }
    std::int32_t i = 0;
    if (!readInt(*v, i)) return fail("arg", "must be a 32-bit integer or a string");
    out = i;
  }

  void props(const char* key, Properties& out, bool required = false) {
    const json* v = find(key);
    if (!v) {
      if (required) fail(key, "is missing");
      return;
    }
    if (!v->is_object()) return fail(key, "must be an object");
    // Replaces whatever out held. A bad value further on leaves the list half filled, which does
    // no harm because the decoders return the error instead of the message.
    out.clear();
    out.reserve(v->size());
    for (auto it = v->begin(); it != v->end(); ++it) {
      const json& x = it.value();
      PropValue value;
      std::int32_t i = 0;
      // Null is kept as an entry of its own rather than skipped, since it stands for removing the
      // key.
      if (x.is_null()) value = std::monostate{};
      else if (x.is_boolean()) value = x.get<bool>();
      else if (x.is_string()) value = x.get_ref<const std::string&>();
      else if (readInt(x, i)) value = i;
      else return fail(key, "values must be true/false, 32-bit integers, strings or null");
      out.emplace_back(it.key(), std::move(value));  // json objects iterate in key order
    }
  }

  // Reads each array item with its own Fields and the given read function. A missing array is
  // accepted and leaves out as it was, while one bad item stops the reading. The inner reader gets
  // the same op_, so an error deep in a list still names the outer message.
  template <class T, class Read>
  void list(const char* key, std::vector<T>& out, Read read) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "must be an array");
    out.clear();
    for (const json& item : *v) {
      if (!item.is_object()) return fail(key, "items must be objects");
      Fields f(item, op_);
      T t;
      read(f, t);
      if (!f.ok()) {
        // The item's error moves up only if this reader has none yet, which keeps the rule that
        // the first problem wins.
        if (!error_) error_ = f.error();
        return;
      }
      out.push_back(std::move(t));
    }
  }

  // Unlike list, this treats a missing key as an error. Where the object is optional, as "counts"
  // is, the caller tests find() before calling.
  template <class T, class Read>
  void object(const char* key, T& out, Read read) {
    const json* v = find(key);
    if (!v) return fail(key, "is missing");
    if (!v->is_object()) return fail(key, "must be an object");
    Fields f(*v, op_);
    read(f, out);
    if (!f.ok() && !error_) error_ = f.error();
  }

 private:
  const json& obj_;
  std::string op_;
  std::optional<DecodeError> error_;
};

// Serves both the nested "counts" object of other events and the Counts event itself, whose
// numbers stand at the top level of the frame. No number is required.
void readCounts(Fields& f, Counts& c) {
  f.integer("online", c.online);
  f.integer("inRooms", c.inRooms);
  f.integer("rooms", c.rooms);
}
void readPlayer(Fields& f, PlayerInfo& p) {
  // The number is the one field a player entry must carry; the rest fall back to their defaults.
  f.integer("number", p.number, true);
  f.str("name", p.name);
  f.boolean("inactive", p.inactive);
  f.props("props", p.props);
  f.boolean("bot", p.bot);
}
void readObject(Fields& f, SpawnedObject& o) {
  f.integer("id", o.id, true);
  f.str("template", o.templateName);
  f.integer("owner", o.owner);
}
// Used for a live call event and for the items of a Joined replay, so both accept the same fields.
void readCall(Fields& f, CallEvent& x) {
  f.integer("seq", x.seq);
  f.integer("sender", x.sender, true);
  f.str("object", x.object, true);
  f.str("method", x.method, true);
  f.arg(x.arg);
}
void readEntry(Fields& f, RoomEntry& r) {
  f.str("name", r.name, true);
  f.boolean("open", r.open);
  f.boolean("visible", r.visible);
  f.boolean("removed", r.removed);
  f.integer("players", r.players);
  f.integer("maxPlayers", r.maxPlayers);
}
void readRoom(Fields& f, RoomInfo& r) {
  f.str("name", r.name, true);
  f.boolean("open", r.open);
  f.boolean("visible", r.visible);
  f.integer("maxPlayers", r.maxPlayers);
  f.integer("host", r.host);
  f.str("pool", r.pool);
  f.str("scene", r.scene);
}

// Turns an index known only at run time into a variant holding that alternative, default-built. It
// tries I = 0, 1, 2 and so on, one instantiation each: for "setRoom", at index 8, the first eight
// tests fail and the ninth builds the alternative. An index past the end gives nullopt.
template <class Variant, std::size_t I = 0>
std::optional<Variant> defaultFor(std::size_t index) {
  if constexpr (I < std::variant_size_v<Variant>) {
    if (index == I) return Variant(std::in_place_index<I>);
    return defaultFor<Variant, I + 1>(index);
  } else {
    return std::nullopt;
  }
}

// Exact, case-sensitive search; the position found is what links a name to its enum value or
// variant alternative.
template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

// Fills the alternative that m already holds, so m must be built by defaultFor first. Alternatives
// without a branch carry no fields. Keys that no branch asks for are ignored, not refused. A
// required field must match what encode writes unconditionally, or messages made here would fail
// to decode.
void readClient(Fields& f, ClientMessage& m) {
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Hello>) {
          f.integer("protocol", x.protocol, true);
          f.str("name", x.name, true);
          f.str("gameVersion", x.gameVersion, true);
          f.str("token", x.token);
        } else if constexpr (std::is_same_v<T, CreateRoom>) {
          f.str("name", x.name);
          f.integer("maxPlayers", x.maxPlayers, true);
          f.boolean("open", x.open);
          f.boolean("visible", x.visible);
          f.str("pool", x.pool);
        } else if constexpr (std::is_same_v<T, JoinRoom>) {
          f.str("name", x.name, true);
        } else if constexpr (std::is_same_v<T, JoinRandom>) {
          f.optStr("pool", x.pool);
        } else if constexpr (std::is_same_v<T, LeaveRoom>) {
          f.boolean("inactive", x.inactive);
        } else if constexpr (std::is_same_v<T, SetRoom>) {
          f.optBool("open", x.open);
          f.optBool("visible", x.visible);
        } else if constexpr (std::is_same_v<T, SetProperties>) {
          f.props("props", x.props, true);
        } else if constexpr (std::is_same_v<T, Call>) {
          f.str("object", x.object, true);
          f.str("method", x.method, true);
          f.arg(x.arg);
        } else if constexpr (std::is_same_v<T, LoadScene>) {
          f.str("scene", x.scene, true);
        } else if constexpr (std::is_same_v<T, Spawn>) {
          f.str("template", x.templateName, true);
        } else if constexpr (std::is_same_v<T, Ping>) {
          f.integer("t", x.t);
        } else if constexpr (std::is_same_v<T, AddBots>) {
          f.integer("count", x.count, true);
        }
      },
      m);
}

// The counterpart of encode(ServerMessage): whatever that function leaves out when empty or zero
// has to be optional here, as "seat", "bots", "op" and "replay" are.
void readServer(Fields& f, ServerMessage& m) {
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Welcome>) {
          f.integer("protocol", x.protocol, true);
          f.str("name", x.name);
          f.str("token", x.token);
          if (f.find("counts")) f.object("counts", x.counts, readCounts);
          // A seat word of a later version reads as none: the device then knows nothing more.
          std::string seat;
          f.str("seat", seat);
          for (TokenSeat s : {TokenSeat::Held, TokenSeat::Gone, TokenSeat::Unknown})
            if (seat == toString(s)) x.seat = s;
          f.integer("bots", x.bots);
        } else if constexpr (std::is_same_v<T, Error>) {
          std::string code;
          f.str("code", code, true);
          auto c = errorCodeFromString(code);
          // An unknown code word fails the whole event, whereas an unknown seat word is passed
          // over. The ok() test keeps this message for codes that were read as text.
          if (!c && f.ok()) f.fail("code", "names no error code");
          if (c) x.code = *c;
          f.str("message", x.message);
          f.str("op", x.op);
        } else if constexpr (std::is_same_v<T, RoomList>) {
          f.list("rooms", x.rooms, readEntry);
        } else if constexpr (std::is_same_v<T, RoomCreated>) {
          f.str("name", x.name, true);
        } else if constexpr (std::is_same_v<T, Joined>) {
          f.object("room", x.room, readRoom);
          f.integer("you", x.you, true);
          f.boolean("rejoined", x.rejoined);
          f.list("players", x.players, readPlayer);
          f.list("objects", x.objects, readObject);
          // The test makes "counts" optional, since object() would report it as missing.
          if (f.find("counts")) f.object("counts", x.counts, readCounts);
          f.list("replay", x.replay, readCall);
        } else if constexpr (std::is_same_v<T, PlayerEntered>) {
          f.object("player", x.player, readPlayer);
          f.boolean("returned", x.returned);
        } else if constexpr (std::is_same_v<T, PlayerLeft>) {
          f.integer("number", x.number, true);
          f.boolean("inactive", x.inactive);
        } else if constexpr (std::is_same_v<T, HostSwitched>) {
          f.integer("host", x.host, true);
        } else if constexpr (std::is_same_v<T, RoomFlags>) {
          f.boolean("open", x.open, true);
          f.boolean("visible", x.visible, true);
        } else if constexpr (std::is_same_v<T, PropertiesUpdated>) {
          f.integer("number", x.number, true);
          f.props("props", x.props, true);
        } else if constexpr (std::is_same_v<T, CallEvent>) {
          readCall(f, x);
        } else if constexpr (std::is_same_v<T, SceneLoad>) {
          f.str("scene", x.scene, true);
        } else if constexpr (std::is_same_v<T, Spawned>) {
          f.object("object", x.object, readObject);
        } else if constexpr (std::is_same_v<T, Counts>) {
          readCounts(f, x);
        } else if constexpr (std::is_same_v<T, Pong>) {
          f.integer("t", x.t);
        }
      },
      m);
}

// Accepts any valid JSON value, a bare number or string included, so callers must check the shape
// themselves. Exceptions are off: bad text comes back as a discarded value and becomes nullopt.
std::optional<json> parseObjectOrArray(std::string_view frame) {
  json j = json::parse(frame.begin(), frame.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Decodes one event, alone or as an item of a batch. The error code matters to decodeServer, which
// skips an event that fails with UnknownOperation and gives up on the others. Field problems are
// BadField, so a known event with bad contents is not skipped.
Decoded<ServerMessage> decodeOneEvent(const json& j) {
  if (!j.is_object()) return DecodeError{ErrorCode::MalformedFrame, "an event must be a JSON object", ""};
  auto it = j.find("ev");
  if (it == j.end() || !it->is_string())
    return DecodeError{ErrorCode::MalformedFrame, "an event needs a string field \"ev\"", ""};
  const auto& name = it->get_ref<const std::string&>();
  auto index = indexOf(kEventNames, name);
  if (!index) return DecodeError{ErrorCode::UnknownOperation, "unknown event \"" + name + "\"", name};
  // The dereference relies on kEventNames having exactly one entry for each alternative, so that
  // an index found there is within the variant.
  ServerMessage m = *defaultFor<ServerMessage>(*index);
  Fields f(j, name);
  readServer(f, m);
  if (!f.ok()) return f.error();
  return m;
}

}  // namespace

std::string_view toString(ErrorCode code) {
  auto i = static_cast<std::size_t>(code);
  // A number beyond the table gives "unknown" instead of reading past its end. That word is not in
  // the table, so it does not convert back.
  return i < kErrorCodeCount ? kErrorNames[i] : std::string_view("unknown");
}

std::string_view toString(TokenSeat seat) {
  switch (seat) {
    case TokenSeat::Held: return "held";
    case TokenSeat::Gone: return "gone";
    case TokenSeat::Unknown: return "unknown";
    // None has no word on the wire; encode leaves "seat" out for it. The switch has no default,
    // which lets a compiler warn when a seat value is added without a case.
    case TokenSeat::None: break;
  }
  return "";
}

// Undoes toString(ErrorCode) for the names in the table; other text gives nullopt.
std::optional<ErrorCode> errorCodeFromString(std::string_view text) {
  auto i = indexOf(kErrorNames, text);
  if (!i) return std::nullopt;
  return static_cast<ErrorCode>(*i);
}

std::string_view opName(const ClientMessage& message) { return kOpNames[message.index()]; }
std::string_view eventName(const ServerMessage& message) { return kEventNames[message.index()]; }

// Builds the frame through the document model. Optional parts are written only when they hold
// something, and readClient leaves their defaults in place when they are absent.
std::string encode(const ClientMessage& message) {
  json j = json::object();
  j["op"] = opName(message);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Hello>) {
          j["protocol"] = x.protocol;
          j["name"] = x.name;
          j["gameVersion"] = x.gameVersion;
          if (!x.token.empty()) j["token"] = x.token;
        } else if constexpr (std::is_same_v<T, CreateRoom>) {
          if (!x.name.empty()) j["name"] = x.name;
          j["maxPlayers"] = x.maxPlayers;
          j["open"] = x.open;
          j["visible"] = x.visible;
          if (!x.pool.empty()) j["pool"] = x.pool;
        } else if constexpr (std::is_same_v<T, JoinRoom>) {
          j["name"] = x.name;
        } else if constexpr (std::is_same_v<T, JoinRandom>) {
          // Tests whether a pool was given, not whether its name is empty, so an empty name still
          // travels.
          if (x.pool) j["pool"] = *x.pool;
        } else if constexpr (std::is_same_v<T, LeaveRoom>) {
          if (x.inactive) j["inactive"] = true;
        } else if constexpr (std::is_same_v<T, SetRoom>) {
          // Only the flags that were set are sent, so changing one says nothing about the other.
          if (x.open) j["open"] = *x.open;
          if (x.visible) j["visible"] = *x.visible;
        } else if constexpr (std::is_same_v<T, SetProperties>) {
          j["props"] = toJson(x.props);
        } else if constexpr (std::is_same_v<T, Call>) {
          j["object"] = x.object;
          j["method"] = x.method;
          putArg(j, x.arg);
        } else if constexpr (std::is_same_v<T, LoadScene>) {
          j["scene"] = x.scene;
        } else if constexpr (std::is_same_v<T, Spawn>) {
          j["template"] = x.templateName;
        } else if constexpr (std::is_same_v<T, Ping>) {
          j["t"] = x.t;
        } else if constexpr (std::is_same_v<T, AddBots>) {
          j["count"] = x.count;
        }
      },
      message);
  return dump(j);
}

namespace {

// The events sent most (calls, property updates) written directly, in the very text the
// document model would give: keys in order, integers as they are. Only strings of printable
// ASCII without quotes or backslashes are taken, which need no escaping; anything else goes
// the general way.
class Direct {
 public:
  // Appends to the caller's string, which must outlive this object.
  explicit Direct(std::string& out) : out_(out) {}
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and fails the first test; where it
  // is unsigned, it fails the second. Text beyond ASCII is thus refused on either kind of
  // platform.
  bool plain(std::string_view s) const {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
  }
  Direct& raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  // Adds the quotes but escapes nothing, so the text must have passed plain() first.
  Direct& str(std::string_view s) {
    out_ += '"';
    out_ += s;
    out_ += '"';
    return *this;
  }
  template <class Int>
  Direct& num(Int v) {
    // Room enough for a 64-bit number: the longest, -9223372036854775808, takes 20 characters. The
    // text is not null-terminated, hence the append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
  }

 private:
  std::string& out_;
};

// Writes a call event without building a document. It returns false before touching out if a
// string needs escaping, and the caller then takes the general way.
bool encodeDirect(const CallEvent& c, std::string& out) {
  Direct d(out);
  const auto* text = std::get_if<std::string>(&c.arg);
  if (!d.plain(c.object) || !d.plain(c.method) || (text && !d.plain(*text))) return false;
  out.reserve(64 + c.object.size() + c.method.size() + (text ? text->size() : 0));
  d.raw("{");
  // Keys must appear in the sorted order the document model uses: arg, ev, method, object, sender,
  // seq. A field added to toJson(CallEvent) has to be added here at its sorted place, or the two
  // ways would give different text.
  if (const auto* i = std::get_if<std::int32_t>(&c.arg)) d.raw("\"arg\":").num(*i).raw(",");
  else if (text) d.raw("\"arg\":").str(*text).raw(",");
  d.raw("\"ev\":\"call\",\"method\":").str(c.method).raw(",\"object\":").str(c.object);
  d.raw(",\"sender\":").num(c.sender).raw(",\"seq\":").num(c.seq).raw("}");
  return true;
}

// Checks every key and text value before the first write, so a refusal leaves out empty. Pointers
// are sorted rather than entries, which avoids copying the values.
bool encodeDirect(const PropertiesUpdated& p, std::string& out) {
  Direct d(out);
  // An object's keys in order, the last of equal keys kept (as assigning them one by one does).
  std::vector<const std::pair<std::string, PropValue>*> props;
  props.reserve(p.props.size());
  for (const auto& kv : p.props) {
    if (!d.plain(kv.first)) return false;
    if (const auto* s = std::get_if<std::string>(&kv.second); s && !d.plain(*s)) return false;
    props.push_back(&kv);
  }
  // Stability matters: entries with equal keys keep their given order, so the last of a run is the
  // latest one.
  std::stable_sort(props.begin(), props.end(), [](auto* a, auto* b) { return a->first < b->first; });
  d.raw("{\"ev\":\"props\",\"number\":").num(p.number).raw(",\"props\":{");
  bool first = true;
  for (std::size_t i = 0; i < props.size(); ++i) {
    // Skips all but the last of equal keys. From a=1, b=2, a=3 the sort gives a=1, a=3, b=2, and
    // what is written is a=3, b=2.
    if (i + 1 < props.size() && props[i + 1]->first == props[i]->first) continue;
    // The flag is needed because entry 0 may be skipped as a duplicate; a test on i would then put
    // a comma before the first key.
    if (!first) d.raw(",");
    first = false;
    d.str(props[i]->first).raw(":");
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) d.raw("null");
          else if constexpr (std::is_same_v<T, bool>) d.raw(v ? "true" : "false");
          else if constexpr (std::is_same_v<T, std::int32_t>) d.num(v);
          else d.str(v);
        },
        props[i]->second);
  }
  d.raw("}}");
  return true;
}

}  // namespace

// Calls and property updates try the direct writer first. Their branches below are still needed,
// since a name with an accent or a quote makes that writer refuse. Both ways must give the same
// text for the same event.
std::string encode(const ServerMessage& message) {
  std::string direct;
  if (const auto* c = std::get_if<CallEvent>(&message); c && encodeDirect(*c, direct)) return direct;
  direct.clear();
  if (const auto* p = std::get_if<PropertiesUpdated>(&message); p && encodeDirect(*p, direct)) return direct;
  json j = json::object();
  j["ev"] = eventName(message);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Welcome>) {
          j["protocol"] = x.protocol;
          j["name"] = x.name;
          j["token"] = x.token;
          j["counts"] = toJson(x.counts);
          // A seat of None and a bot count of zero are left out, and readServer's defaults stand
          // in for them.
          if (x.seat != TokenSeat::None) j["seat"] = toString(x.seat);
          if (x.bots > 0) j["bots"] = x.bots;
        } else if constexpr (std::is_same_v<T, Error>) {
          j["code"] = toString(x.code);
          j["message"] = x.message;
          if (!x.op.empty()) j["op"] = x.op;
        } else if constexpr (std::is_same_v<T, RoomList>) {
          json rooms = json::array();
          for (const auto& r : x.rooms) rooms.push_back(toJson(r));
          j["rooms"] = std::move(rooms);
        } else if constexpr (std::is_same_v<T, RoomCreated>) {
          j["name"] = x.name;
        } else if constexpr (std::is_same_v<T, Joined>) {
          j["room"] = toJson(x.room);
          j["you"] = x.you;
          j["rejoined"] = x.rejoined;
          json players = json::array();
          for (const auto& p : x.players) players.push_back(toJson(p));
          j["players"] = std::move(players);
          json objects = json::array();
          for (const auto& o : x.objects) objects.push_back(toJson(o));
          j["objects"] = std::move(objects);
          j["counts"] = toJson(x.counts);
          // Left out when there is nothing to replay; the reader then leaves its list as it was
          // built.
          if (!x.replay.empty()) {
            json replay = json::array();
            for (const auto& c : x.replay) replay.push_back(toJson(c));
            j["replay"] = std::move(replay);
          }
        } else if constexpr (std::is_same_v<T, PlayerEntered>) {
          j["player"] = toJson(x.player);
          j["returned"] = x.returned;
        } else if constexpr (std::is_same_v<T, PlayerLeft>) {
          j["number"] = x.number;
          j["inactive"] = x.inactive;
        } else if constexpr (std::is_same_v<T, HostSwitched>) {
          j["host"] = x.host;
        } else if constexpr (std::is_same_v<T, RoomFlags>) {
          j["open"] = x.open;
          j["visible"] = x.visible;
        } else if constexpr (std::is_same_v<T, PropertiesUpdated>) {
          j["number"] = x.number;
          j["props"] = toJson(x.props);
        } else if constexpr (std::is_same_v<T, CallEvent>) {
          // Merges the call's keys into the top level beside "ev", where readCall looks for them,
          // instead of nesting them.
          j.update(toJson(x));
        } else if constexpr (std::is_same_v<T, SceneLoad>) {
          j["scene"] = x.scene;
        } else if constexpr (std::is_same_v<T, Spawned>) {
          j["object"] = toJson(x.object);
        } else if constexpr (std::is_same_v<T, Counts>) {
          // The Counts event carries its numbers at the top level, not under a "counts" key as
          // Welcome and Joined do.
          j["online"] = x.online;
          j["inRooms"] = x.inRooms;
          j["rooms"] = x.rooms;
        } else if constexpr (std::is_same_v<T, Pong>) {
          j["t"] = x.t;
        }
      },
      message);
  return dump(j);
}

// Joins events that are already encoded; their text is copied in unchecked. A single event goes
// out bare and several go out as an array, both of which decodeServer accepts. An empty list gives
// "[]".
std::string encodeBatch(const std::vector<std::string_view>& events) {
  if (events.size() == 1) return std::string(events.front());
  // Two brackets plus one byte per event for commas, one more than needed: three events of 10
  // bytes reserve 35 and use 34.
  std::size_t size = 2 + events.size();
  for (auto e : events) size += e.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) out += ',';
    out += events[i];
  }
  out += ']';
  return out;
}

namespace {

// The operations clients send most (calls, property changes) in their plain form: one object of
// plain strings (printable ASCII, no escapes), integers, true, false and null, the properties one
// object of the same, no key twice. Read without building a document; anything else, errors
// included, is left to the general way (none: not this form), which gives the same result.
class PlainReader {
 public:
  // Everything read out is a view into this text, so the text must outlive the fields.
  explicit PlainReader(std::string_view text) : t_(text) {}

  struct Scalar {
    // Tells which of the members below holds the value. Object is set only on a Field, whose
    // contents are then in members.
    enum Kind : std::uint8_t { Null, Bool, Int, Str, Object } kind = Null;
    bool b = false;
    std::int64_t i = 0;
    std::string_view s;
  };
  // A field of the frame: a scalar, or an object of scalars.
  struct Field : Scalar {
    std::vector<std::pair<std::string_view, Scalar>> members;
  };
  using Fields = std::vector<std::pair<std::string_view, Field>>;

  // The whole text as one object.
  std::optional<Fields> read() {
    // Nullopt means "not the plain form" and says nothing about whether the text is valid JSON;
    // the general way decides that.
    Fields fields;
    if (!eat('{')) return std::nullopt;
    if (!eat('}')) {
      do {
        std::string_view key;
        // A repeated key is refused here so that the document model settles which value counts.
        if (!string(key) || !eat(':') || taken(fields, key)) return std::nullopt;
        fields.emplace_back(key, Field{});
        // Good only until the next emplace_back, which may move the fields; it is not used beyond
        // this round of the loop.
        Field& f = fields.back().second;
        space();
        // One level of nesting is allowed. The values inside go through scalar(), which refuses a
        // further object or an array.
        if (at_ < t_.size() && t_[at_] == '{') {
          f.kind = Scalar::Object;
          if (!object(f.members)) return std::nullopt;
        } else if (!scalar(f)) {
          return std::nullopt;
        }
      } while (eat(','));
      // A trailing comma, as in {"a":1,}, does not get this far: the loop comes round again and
      // finds no key.
      if (!eat('}')) return std::nullopt;
    }
    space();
    // Only whitespace may follow the closing brace; a second value or stray text means refusal.
    if (at_ != t_.size()) return std::nullopt;
    return fields;
  }

 private:
  // Compares with each key so far, so the cost grows with the square of the key count. The frame
  // limit in decodePlain keeps that small.
  template <class List>
  static bool taken(const List& list, std::string_view key) {
    for (const auto& m : list)
      if (m.first == key) return true;
    return false;
  }
  void space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) ++at_;
  }
  // Skips whitespace, then takes c only if it is next. On failure the whitespace stays consumed,
  // which lets callers try another character.
  bool eat(char c) {
    space();
    if (at_ >= t_.size() || t_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool string(std::string_view& out) {
    if (!eat('"')) return false;
    const std::size_t from = at_;
    while (at_ < t_.size() && t_[at_] != '"') {
      const char c = t_[at_];
      // An escape would have to be decoded into new storage, which a view into the frame cannot
      // hold, so a backslash ends the attempt. So do control characters and bytes outside ASCII.
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
      ++at_;
    }
    // The text ended before the closing quote.
    if (at_ >= t_.size()) return false;
    out = t_.substr(from, at_ - from);
    ++at_;
    return true;
  }
  // Does not look at what follows the word: in "trueX" the X is left over, and the caller fails
  // when it finds neither a comma nor a brace.
  bool word(std::string_view w) {
    if (t_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }
  bool integer(std::int64_t& out) {
    const std::size_t from = at_;
    if (at_ < t_.size() && t_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    const std::size_t n = at_ - digits;
    // JSON forbids leading zeros, so 007 is refused while 0 passes. Twelve digits cover the whole
    // 32-bit range and cannot overflow the 64-bit result.
    if (n == 0 || n > 12 || (n > 1 && t_[digits] == '0')) return false;
    // A fraction or exponent makes it no integer; 1.0 stops here, after its first digit.
    if (at_ < t_.size() && (t_[at_] == '.' || t_[at_] == 'e' || t_[at_] == 'E')) return false;
    const auto r = std::from_chars(t_.data() + from, t_.data() + at_, out);
    // "-0" is left to the general way.
    return r.ec == std::errc() && !(out == 0 && t_[from] == '-');
  }
  bool scalar(Scalar& v) {
    space();
    if (at_ >= t_.size()) return false;
    const char c = t_[at_];
    // The first character selects the type. Each line sets the kind and then returns whether the
    // rest could be read; a kind set before a failure does not matter, since the whole read is
    // then dropped.
    if (c == '"') return v.kind = Scalar::Str, string(v.s);
    if (c == 't') return v.kind = Scalar::Bool, v.b = true, word("true");
    if (c == 'f') return v.kind = Scalar::Bool, v.b = false, word("false");
    if (c == 'n') return v.kind = Scalar::Null, word("null");
    // Whatever begins otherwise is tried as a number, so "[" and "{" fail for want of digits.
    return v.kind = Scalar::Int, integer(v.i);
  }
  // The same key and comma rules as read(), with scalar values only. Refusing repeated keys also
  // lets decodePlain sort the properties without caring about ties.
  bool object(std::vector<std::pair<std::string_view, Scalar>>& members) {
    if (!eat('{')) return false;
    if (eat('}')) return true;
    do {
      std::string_view key;
      if (!string(key) || !eat(':') || taken(members, key)) return false;
      members.emplace_back(key, Scalar{});
      if (!scalar(members.back().second)) return false;
    } while (eat(','));
    return eat('}');
  }

  std::string_view t_;
  // Position of the next unread character. It moves only forward and never beyond the end of the
  // text.
  std::size_t at_ = 0;
};

const PlainReader::Field* member(const PlainReader::Fields& fields, std::string_view key) {
  for (const auto& m : fields)
    if (m.first == key) return &m.second;
  return nullptr;
}

// Narrows to 32 bits with the same limits as Fields::readInt, so a number such as 3000000000 is
// refused here and gets its error from the general way.
bool int32(const PlainReader::Scalar& v, std::int32_t& out) {
  if (v.kind != PlainReader::Scalar::Int || v.i < std::numeric_limits<std::int32_t>::min() ||
      v.i > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v.i);
  return true;
}

// Reads the two frequent operations straight from the text and must give what decodeClientByModel
// would give. In every doubtful case, a missing or badly typed field included, it returns nullopt
// rather than an error, so the error texts are made in one place. Fields it does not know are
// ignored, as they are there.
std::optional<ClientMessage> decodePlain(std::string_view frame) {
  // Long frames take the general way, which also bounds the key comparisons in taken().
  if (frame.size() > 4096) return std::nullopt;
  auto read = PlainReader(frame).read();
  if (!read) return std::nullopt;
  const auto* op = member(*read, "op");
  if (!op || op->kind != PlainReader::Scalar::Str) return std::nullopt;
  if (op->s == "call") {
    const auto* object = member(*read, "object");
    const auto* method = member(*read, "method");
    if (!object || !method || object->kind != PlainReader::Scalar::Str || method->kind != PlainReader::Scalar::Str)
      return std::nullopt;
    // Copies the text, since the views point into the frame and the message may outlive it.
    Call c{std::string(object->s), std::string(method->s), {}};
    if (const auto* arg = member(*read, "arg")) {
      std::int32_t i = 0;
      if (arg->kind == PlainReader::Scalar::Str) c.arg = std::string(arg->s);
      else if (int32(*arg, i)) c.arg = i;
      else if (arg->kind != PlainReader::Scalar::Null) return std::nullopt;
    }
    return ClientMessage(std::move(c));
  }
  if (op->s == "setProps") {
    const auto* props = member(*read, "props");
    if (!props || props->kind != PlainReader::Scalar::Object) return std::nullopt;
    SetProperties sp;
    sp.props.reserve(props->members.size());
    for (const auto& [key, v] : props->members) {
      PropValue value;
      std::int32_t i = 0;
      if (v.kind == PlainReader::Scalar::Null) value = std::monostate{};
      else if (v.kind == PlainReader::Scalar::Bool) value = v.b;
      else if (v.kind == PlainReader::Scalar::Str) value = std::string(v.s);
      else if (int32(v, i)) value = i;
      else return std::nullopt;
      sp.props.emplace_back(std::string(key), std::move(value));
    }
    // In key order, as the document model iterates them.
    std::sort(sp.props.begin(), sp.props.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ClientMessage(std::move(sp));
  }
  // Other operations, and names that are no operation at all, are left to the general way.
  return std::nullopt;
}

}  // namespace

// Nullopt from decodePlain is not a failure, only a sign to start again from the same text, so a
// bad frame is judged by decodeClientByModel alone.
Decoded<ClientMessage> decodeClient(std::string_view frame) {
  if (auto plain = decodePlain(frame)) return std::move(*plain);
  return decodeClientByModel(frame);
}

// Checks from the outside in: valid JSON, an object, a text "op", a known name, then the fields.
// The first three failures are MalformedFrame with no operation name; from there on the error
// carries the name that was sent.
Decoded<ClientMessage> decodeClientByModel(std::string_view frame) {
  auto parsed = parseObjectOrArray(frame);
  if (!parsed) return DecodeError{ErrorCode::MalformedFrame, "the frame is not valid JSON", ""};
  const json& j = *parsed;
  if (!j.is_object()) return DecodeError{ErrorCode::MalformedFrame, "the frame must be a JSON object", ""};
  auto it = j.find("op");
  if (it == j.end() || !it->is_string())
    return DecodeError{ErrorCode::MalformedFrame, "the frame needs a string field \"op\"", ""};
  const auto& name = it->get_ref<const std::string&>();
  auto index = indexOf(kOpNames, name);
  if (!index) return DecodeError{ErrorCode::UnknownOperation, "unknown operation \"" + name + "\"", name};
  ClientMessage m = *defaultFor<ClientMessage>(*index);
  // The reader refers to the parsed document and needs it alive; the finished message holds its
  // own copies of the strings.
  Fields f(j, name);
  readClient(f, m);
  if (!f.ok()) return f.error();
  return m;
}

// Accepts one event or an array of them and returns them in frame order. Events with unknown names
// are skipped, so the result can be empty without an error. Any other error rejects the whole
// frame, including events already decoded from it.
Decoded<std::vector<ServerMessage>> decodeServer(std::string_view frame) {
  auto parsed = parseObjectOrArray(frame);
  if (!parsed) return DecodeError{ErrorCode::MalformedFrame, "the frame is not valid JSON", ""};
  std::vector<ServerMessage> out;
  if (parsed->is_array()) {
    out.reserve(parsed->size());
    for (const json& item : *parsed) {
      auto one = decodeOneEvent(item);
      if (one) out.push_back(std::move(one.value()));
      else if (one.error().code != ErrorCode::UnknownOperation) return one.error();
    }
  } else {
    auto one = decodeOneEvent(*parsed);
    if (one) out.push_back(std::move(one.value()));
    else if (one.error().code != ErrorCode::UnknownOperation) return one.error();
  }
  return out;
}

// Binary search, so props must be sorted by key, as decoded lists and the result of normalized
// are; in an unsorted list a key that is present may be missed. The pointer leads into props and
// is good only until the list changes.
const PropValue* findProp(const Properties& props, std::string_view key) {
  auto it = std::lower_bound(props.begin(), props.end(), key,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it == props.end() || it->first != key) return nullptr;
  return &it->second;
}

// Applies an update in place. The list changed must be sorted with no key twice, and stays so; the
// update may be in any order but must be a different list, since entries are inserted and erased
// during the loop. With a=1, c=3 and the update a=null, b=2, the result is b=2, c=3.
void mergeProps(Properties& into, const Properties& update) {
  for (const auto& [key, value] : update) {
    auto it = std::lower_bound(into.begin(), into.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    // The search gives the first key not below the wanted one, which may be the end or a different
    // key, so both have to be tested.
    const bool found = it != into.end() && it->first == key;
    if (std::holds_alternative<std::monostate>(value)) {
      // Removing a key that is not there changes nothing.
      if (found) into.erase(it);
    } else if (found) {
      it->second = value;
    } else {
      // The position found is also where the new key belongs, so no sorting is needed afterwards.
      into.insert(it, {key, value});
    }
  }
}

// Makes a list fit for findProp and mergeProps: sorted, each key once, the latest value kept. From
// b=1, a=2, b=3 comes a=2, b=3. Null values stay as entries, so an update keeps its removals.
Properties normalized(Properties props) {
  std::stable_sort(props.begin(), props.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Properties out;
  out.reserve(props.size());
  for (auto& entry : props) {
    // Equal keys are neighbours after the sort and still in their given order, so overwriting the
    // last entry leaves the latest value.
    if (!out.empty() && out.back().first == entry.first) out.back() = std::move(entry);
    else out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace quorlani::wire
