// The wire codec, the policy table and the prize-kind table.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "protocol/PrizeKind.hpp"
#include "protocol/RoomProtocol.hpp"
#include "protocol/Wire.hpp"

namespace quorlani {
namespace {

using wire::ErrorCode;

// Checks the codec by writing messages to text, reading them back and comparing the structs, then
// by fixed frames whose result or error is known. Frequent messages have a quicker way in and out,
// and these are held against the JSON model, which serves as the reference. The last tests pin the
// tables that other code looks calls, properties and prizes up in: their counts, sample rows,
// orders and reverse lookups. Apart from the JSON library, everything checked comes from the three
// protocol headers.
TEST(Wire, EveryOperationRoundTrips) {
  // Optional fields appear both set and unset, as in the two JoinRandom and the two SetRoom,
  // because a field left out must come back as unset and not as a default. The properties cover
  // each kind of value: bool, text, integer and none. The Ping value does not fit 32 bits, so a
  // narrower field would show.
  const std::vector<wire::ClientMessage> messages = {
      wire::Hello{1, "Asha", "1", ""},
      wire::Hello{1, "Åsa ☺", "1", "abc"},
      wire::JoinLobby{},
      wire::LeaveLobby{},
      wire::CreateRoom{"12345678", 8, true, true, ""},
      wire::CreateRoom{"", 6, false, false, "quick"},
      wire::JoinRoom{"Room 1234"},
      wire::JoinRandom{},
      wire::JoinRandom{std::string("quick")},
      wire::Rejoin{},
      wire::LeaveRoom{},
      wire::LeaveRoom{true},
      wire::SetRoom{false, std::nullopt},
      wire::SetRoom{std::nullopt, true},
      wire::SetProperties{{{"IsPlayerReady", true}, {"PlayerClaimText", std::string("Top Line\n")},
                           {"PlayerMoney", -5}, {"X", std::monostate{}}}},
      wire::Call{"TicketOverview", "OneTicket", {}},
      wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 90},
      wire::Call{"TicketOverview", "LoseGame", std::string("Asha")},
      wire::LoadScene{"Game"},
      wire::Spawn{"Confetti"},
      wire::GetCounts{},
      wire::Ping{1234567890123},
  };
  for (const auto& m : messages) {
    const auto text = wire::encode(m);
    SCOPED_TRACE(text);
    auto back = wire::decodeClient(text);
    // Has to be an ASSERT: the next line reads the value, which is there only after a successful
    // decode.
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_TRUE(back.value() == m);
  }
}

TEST(Wire, EveryEventRoundTripsAlsoInBatches) {
  // Welcome comes with and without its last field, so both the default and TokenSeat::Gone must
  // survive. Joined is the deepest: room, players with their properties, spawned objects, counts
  // and earlier calls in one event.
  const std::vector<wire::ServerMessage> events = {
      wire::Welcome{1, "Asha", "t0k", {10, 4, 2}},
      wire::Welcome{1, "Asha", "t0k", {10, 4, 2}, wire::TokenSeat::Gone},
      wire::Error{ErrorCode::RoomFull, "the room \"R\" is full", "joinRoom"},
      wire::JoinedLobby{},
      wire::LeftLobby{},
      wire::RoomList{{{"R", true, true, false, 3, 8}, {"S", false, true, true, 0, 6}}},
      wire::RoomCreated{"R"},
      wire::Joined{{"R", true, true, 8, 1, "quick", "Game"},
                   2,
                   true,
                   {{1, "Asha", false, {{"IsPlayerReady", true}}}, {2, "Bala", true, {}}},
                   {{1, "Confetti", 1}},
                   {3, 2, 1},
                   {wire::CallEvent{7, 1, "RandomNumber", "RpcRandomTicketNumberGenerator", 42}}},
      wire::LeftRoom{},
      wire::PlayerEntered{{3, "Chitra", false, {}}, false},
      wire::PlayerLeft{2, true},
      wire::HostSwitched{3},
      wire::RoomFlags{false, false},
      wire::PropertiesUpdated{1, {{"PlayerMoney", 150}}},
      wire::CallEvent{17, 1, "RandomNumber", "RpcRandomTicketNumberGenerator", 42},
      wire::CallEvent{18, 2, "TicketOverview", "DisableTopLineButton", std::string("Bala")},
      wire::SceneLoad{"Kelvado"},
      wire::Spawned{{2, "Balloon", 3}},
      wire::Counts{5, 3, 1},
      wire::Pong{-1},
  };
  std::vector<std::string> texts;
  for (const auto& e : events) {
    texts.push_back(wire::encode(e));
    SCOPED_TRACE(texts.back());
    auto back = wire::decodeServer(texts.back());
    ASSERT_TRUE(back.ok()) << back.error().message;
    // A server frame may hold several events, so the decoder returns a list even for a single one.
    ASSERT_EQ(back.value().size(), 1u);
    EXPECT_TRUE(back.value()[0] == e);
  }
  // Taken only once `texts` is complete. Adding to the vector could move its strings and leave
  // views taken earlier pointing at freed memory.
  std::vector<std::string_view> views(texts.begin(), texts.end());
  auto batch = wire::decodeServer(wire::encodeBatch(views));
  ASSERT_TRUE(batch.ok()) << batch.error().message;
  // Compares the lists whole, so the order of events within a batch counts too.
  EXPECT_TRUE(batch.value() == events);
}

// Calls and property updates are written without the document model: the text is the model's
// own (keys in order, the last of equal keys, its escaping), plain strings or not.
TEST(Wire, FrequentEventsEncodeAsTheDocumentModelWould) {
  // The values sit where a hand-made writer could differ from the model: the largest unsigned
  // 64-bit sequence number, the smallest 32-bit integer, quotes and backslashes in names as well
  // as values, control characters, text beyond ASCII, and keys that come unsorted or twice. 0x7f
  // is here because it looks like a control character, though JSON does not require it to be
  // escaped.
  const std::vector<wire::ServerMessage> events = {
      wire::CallEvent{17, 1, "RandomNumber", "RpcRandomTicketNumberGenerator", 42},
      wire::CallEvent{18446744073709551615ull, -3, "O", "M", std::int32_t{-2147483647 - 1}},
      wire::CallEvent{1, 2, "O", "M", std::string("Bala")},
      wire::CallEvent{1, 2, "O", "M", {}},
      wire::CallEvent{1, 2, "O", "M", std::string("")},
      wire::CallEvent{1, 2, "O", "M", std::string("say \"hi\" \\ back\n\t\x01")},
      wire::CallEvent{1, 2, "O", "M", std::string("n\xc3\xa4me \xe2\x82\xb9 \x7f")},
      wire::CallEvent{1, 2, "Obj\"", "M\\", 0},
      wire::PropertiesUpdated{1, {{"PlayerMoney", 150}}},
      wire::PropertiesUpdated{2, {}},
      wire::PropertiesUpdated{3, {{"b", true}, {"a", std::string("x")}, {"c", {}}, {"a", false}, {"d", -7}}},
      wire::PropertiesUpdated{4, {{"k\"ey", 1}}},
      wire::PropertiesUpdated{5, {{"k", std::string("v\u00e9\n")}}},
  };
  for (const auto& e : events) {
    const auto text = wire::encode(e);
    SCOPED_TRACE(text);
    // Parsing and dumping gives the model's own form, with sorted keys and no spaces. Text that
    // comes through unchanged was already in that form.
    EXPECT_EQ(text, nlohmann::json::parse(text).dump());
    auto back = wire::decodeServer(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    ASSERT_EQ(back.value().size(), 1u);
    // The text keeps only the last "a", so four properties come back where five went in and the
    // structs cannot be equal. The exact text of such a case is checked after the loop.
    if (const auto* p = std::get_if<wire::PropertiesUpdated>(&e); p && p->number == 3) continue;  // "a" twice
    EXPECT_TRUE(back.value()[0] == e);
  }
  // "a" was given as "x" and later as false: the later one wins, and it moves to the front because
  // keys are sorted. The property without a value is written as null.
  EXPECT_EQ(wire::encode(wire::PropertiesUpdated{3, {{"b", true}, {"a", std::string("x")}, {"c", {}}, {"a", false}}}),
            R"({"ev":"props","number":3,"props":{"a":false,"b":true,"c":null}})");
  EXPECT_EQ(wire::encode(wire::CallEvent{7, 2, "Draw", "Number", 42}),
            R"({"arg":42,"ev":"call","method":"Number","object":"Draw","sender":2,"seq":7})");
}

// Calls and property changes in their plain form are read without the document model: every
// frame decodes as the model reads it, errors included; so does every frame one character off.
TEST(Wire, FrequentOperationsDecodeAsTheDocumentModelReadsThem) {
  // No expected results are listed, since the model's answer is the expected one. Around the plain
  // form stand its near misses: 2147483648 is one too many for a 32-bit integer where -2147483648
  // still fits, 007 is not valid JSON, a key comes twice, text follows the closing brace, a byte
  // order mark comes first. A new form that the quick reader learns to take belongs in this list.
  const std::vector<std::string> frames = {
      R"({"op":"call","object":"RandomNumber","method":"Rpc","arg":1234567890})",
      R"( { "method" : "M" , "object":"O", "arg":"text" , "extra":{"a":[1]} } )",
      R"({"op":"call","object":"O","method":"M"})",
      R"({"op":"call","object":"O","method":"M","arg":null})",
      R"({"op":"call","object":"O","method":"M","arg":-2147483648})",
      R"({"op":"call","object":"O","method":"M","arg":2147483648})",
      R"({"op":"call","object":"O","method":"M","arg":1.5})",
      R"({"op":"call","object":"O","method":"M","arg":true})",
      R"({"op":"call","object":"O","method":"M","arg":-0})",
      R"({"op":"call","object":"O","method":"M","arg":007})",
      R"({"op":"call","object":"O","method":"M","arg":"a\"b"})",
      R"({"op":"call","object":"O","method":"M","arg":"n\u00e4me"})",
      R"({"op":"call","object":"O","method":"M","method":"N"})",
      R"({"op":"call","object":3,"method":"M"})",
      R"({"op":"call","method":"M"})",
      R"({"op":"call","object":"O","method":"M"} x)",
      R"({"op":"setProps","props":{"b":true,"a":"x","c":null,"d":-7}})",
      R"({"op":"setProps","props":{}})",
      R"({"op":"setProps","props":{"a":1,"a":2}})",
      R"({"op":"setProps","props":{"a":[1]}})",
      R"({"op":"setProps","props":{"a":{"b":1}}})",
      R"({"op":"setProps","props":{"a":99999999999}})",
      R"({"op":"setProps","props":"x"})",
      R"({"op":"setProps"})",
      R"({"op":"hello","protocol":1,"name":"A","gameVersion":"1"})",
      R"({"op":"nope"})",
      R"({"op":7})",
      R"([{"op":"call","object":"O","method":"M"}])",
      "{\"op\":\"call\",\"object\":\"O\\u0000\",\"method\":\"M\"}",
      "{\"op\":\"call\",\"object\":\"O\x01\",\"method\":\"M\"}",
      "\xef\xbb\xbf{\"op\":\"call\",\"object\":\"O\",\"method\":\"M\"}",
  };
  // An ASSERT that fails in here leaves only the lambda, so the remaining frames are still
  // compared. It also keeps value() and error() from being read when the two decoders disagree on
  // success.
  auto same = [](const std::string& frame) {
    SCOPED_TRACE(frame);
    auto fast = wire::decodeClient(frame);
    // The reference: the same frame read through the document model alone.
    auto model = wire::decodeClientByModel(frame);
    ASSERT_EQ(fast.ok(), model.ok());
    if (fast.ok()) {
      EXPECT_TRUE(fast.value() == model.value());
    } else {
      EXPECT_EQ(fast.error().code, model.error().code);
      EXPECT_EQ(fast.error().message, model.error().message);
      // The operation named in the error must match as well, so the quick reader has to know as
      // much about a bad frame as the model does.
      EXPECT_EQ(fast.error().op, model.error().op);
    }
  };
  for (const auto& frame : frames) {
    same(frame);
    // Each position gives ten variants, one with the character removed and nine with it replaced.
    // The 39 characters of {"op":"call","object":"O","method":"M"} make 390 frames besides the
    // original.
    for (std::size_t i = 0; i < frame.size(); ++i) {
      same(frame.substr(0, i) + frame.substr(i + 1));
      // Quotes, braces, commas and colons shift where a token starts or ends; the digit, minus,
      // space and letter spoil or create numbers and words. Where the character is already the
      // same, the frame is just compared once more.
      for (char c : {'"', '{', '}', ',', ':', '1', '-', ' ', 'x'}) {
        auto changed = frame;
        changed[i] = c;
        same(changed);
      }
    }
  }
}

// The texts of docs/protocol.md, so that the document and the code cannot drift apart.
TEST(Wire, DocumentedFramesDecode) {
  // Fields missing from the text take defaults: createRoom without "open", "visible" and "pool"
  // gives true, true and an empty pool, and hello without "token" gives an empty token. Changing a
  // default therefore breaks this test.
  const std::pair<const char*, wire::ClientMessage> ops[] = {
      {R"({"op":"hello","protocol":1,"name":"Asha","gameVersion":"1"})", wire::Hello{1, "Asha", "1", ""}},
      {R"({"op":"createRoom","name":"04817263","maxPlayers":8})", wire::CreateRoom{"04817263", 8, true, true, ""}},
      {R"({"op":"joinRandom","pool":"quick"})", wire::JoinRandom{std::string("quick")}},
      {R"({"op":"setRoom","open":false,"visible":false})", wire::SetRoom{false, false}},
      {R"({"op":"setProps","props":{"IsPlayerReady":true}})", wire::SetProperties{{{"IsPlayerReady", true}}}},
      {R"({"op":"call","object":"RandomNumber","method":"RpcRandomTicketNumberGenerator","arg":42})",
       wire::Call{"RandomNumber", "RpcRandomTicketNumberGenerator", 42}},
      {R"({"op":"leaveRoom","inactive":true})", wire::LeaveRoom{true}},
  };
  for (const auto& [text, expected] : ops) {
    SCOPED_TRACE(text);
    auto m = wire::decodeClient(text);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_TRUE(m.value() == expected);
  }
  // The two literals join into one frame, an array of two events.
  auto ev = wire::decodeServer(
      R"([{"ev":"call","seq":7,"sender":2,"object":"TicketOverview","method":"DisableEarlyFive","arg":"Bala"},)"
      R"({"ev":"props","number":2,"props":{"PlayerClaim":1,"PlayerMoney":100}}])");
  ASSERT_TRUE(ev.ok()) << ev.error().message;
  ASSERT_EQ(ev.value().size(), 2u);
  EXPECT_TRUE(ev.value()[0] == wire::ServerMessage(wire::CallEvent{7, 2, "TicketOverview", "DisableEarlyFive",
                                                                   std::string("Bala")}));
}

TEST(Wire, BadFramesDecodeToErrors) {
  struct Case {
    const char* label;
    std::string frame;
    ErrorCode code;
  };
  // The codes split by how far reading gets. A frame that is not a JSON object with a text "op" is
  // malformed, which is why a number as "op" is not a BadField. An unknown name is
  // UnknownOperation, and a known operation with a missing or wrongly typed field is BadField. The
  // 3000 nested brackets close properly, but are still refused as malformed.
  const Case cases[] = {
      {"empty", "", ErrorCode::MalformedFrame},
      {"truncated", R"({"op":"hello")", ErrorCode::MalformedFrame},
      {"invalid UTF-8", "{\"op\":\"join\xff\"}", ErrorCode::MalformedFrame},
      {"string", R"("hello")", ErrorCode::MalformedFrame},
      {"op not a string", R"({"op":5})", ErrorCode::MalformedFrame},
      {"unknown op", R"({"op":"explode"})", ErrorCode::UnknownOperation},
      {"missing field", R"({"op":"joinRoom"})", ErrorCode::BadField},
      {"bool as string", R"({"op":"leaveRoom","inactive":"yes"})", ErrorCode::BadField},
      {"props not an object", R"({"op":"setProps","props":[1]})", ErrorCode::BadField},
      {"prop value an array", R"({"op":"setProps","props":{"a":[1]}})", ErrorCode::BadField},
      {"arg an object", R"({"op":"call","object":"o","method":"m","arg":{}})", ErrorCode::BadField},
      {"deep nesting", std::string(3000, '[') + std::string(3000, ']'), ErrorCode::MalformedFrame},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    auto m = wire::decodeClient(tc.frame);
    // error() is read below, so the test must stop here if the decode succeeded.
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().code, tc.code);
    EXPECT_FALSE(m.error().message.empty());
  }
  // An unknown error code fails the decode, unlike an unknown event name, which is skipped.
  EXPECT_FALSE(wire::decodeServer(R"({"ev":"error","code":"no_such_code"})").ok());
  // One bad element refuses the whole frame, even with an event before it.
  EXPECT_FALSE(wire::decodeServer(R"([{"ev":"pong"},7])").ok());
  // Events of a newer service are skipped, the rest of the frame still counts.
  auto newer = wire::decodeServer(R"([{"ev":"fireworks","n":3},{"ev":"pong","t":4}])");
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(newer.value(), (std::vector<wire::ServerMessage>{wire::Pong{4}}));
}

TEST(Wire, ErrorCodesHaveDistinctNames) {
  std::set<std::string_view> names;
  // Relies on the codes running from 0 without gaps up to the count. A new code needs a name of
  // its own that also reads back to it.
  for (std::size_t i = 0; i < wire::kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const auto name = wire::toString(code);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(wire::errorCodeFromString(name), code);
  }
}

TEST(RoomProtocol, PolicyTable) {
  // Methods must be unique in the table because findCall is given the method name alone. It also
  // means that the sizes of the other two sets count rows.
  std::set<std::string_view> hostOnly, senderNamed, methods;
  for (const auto& c : protocol::kCallPolicies) {
    EXPECT_TRUE(methods.insert(c.method).second) << c.method;
    if (c.hostOnly) hostOnly.insert(c.method);
    if (c.senderNamed) {
      senderNamed.insert(c.method);
      // What such a call carries is a name, as in LoseGame with "Asha", so an integer argument
      // would make no sense for it.
      EXPECT_EQ(c.arg, protocol::ArgType::String);
    }
  }
  // 32 in all. Adding or removing a host-only call means changing this sum, so it cannot happen
  // unnoticed.
  EXPECT_EQ(hostOnly.size(), 3u + 13u + 13u + 3u);
  EXPECT_EQ(senderNamed.size(), 14u);
  for (const char* m : {"RpcRandomTicketNumberGenerator", "LoadGameScene", "RpcPlayRules", "SettingRuleBamboo",
                        "FourCorners", "TopLine", "FairDrawCommit", "FairDrawSeed", "FairDrawReveal"})
    EXPECT_TRUE(hostOnly.count(m)) << m;
  for (const char* m : {"LoseGame", "DisableFourCorner", "DisableMidLineButton", "DisableFullHouse"})
    EXPECT_TRUE(senderNamed.count(m)) << m;
  for (const char* m : {"OneTicket", "TwoTicket", "ThreeTicket"}) {
    const auto* c = protocol::findCall(m);
    ASSERT_NE(c, nullptr);
    // Neither flag is set: these calls are not kept to the host, and their argument is not held to
    // be the sender's name.
    EXPECT_FALSE(c->hostOnly || c->senderNamed);
    EXPECT_TRUE(protocol::addressedTo(*c, "TicketOverview"));
  }
  const auto* load = protocol::findCall("LoadGameScene");
  ASSERT_NE(load, nullptr);
  // One row may accept more than one object name. An empty name matches neither of them.
  EXPECT_TRUE(protocol::addressedTo(*load, "NetworkManager") && protocol::addressedTo(*load, "LobbyManager"));
  EXPECT_FALSE(protocol::addressedTo(*load, ""));
  EXPECT_EQ(protocol::findCall("RpcRandomTicketNumberGenerator")->arg, protocol::ArgType::Integer);
  EXPECT_EQ(protocol::findCall("EarlyFive")->arg, protocol::ArgType::Integer);

  // Being unpublished is not the same as being unknown: NumberOfTickets has a row with the flag
  // off, while Score has no row and gives null. Code that looks up a name from outside must check
  // for null before it reads the flag.
  EXPECT_TRUE(protocol::findProperty("PlayerClaimText")->published);
  EXPECT_FALSE(protocol::findProperty("NumberOfTickets")->published);
  EXPECT_FALSE(protocol::findProperty("RulesILoveYou")->published);
  EXPECT_EQ(protocol::findProperty("PlayerMoney")->type, protocol::ValueType::Integer);
  EXPECT_EQ(protocol::findProperty("Score"), nullptr);
}

TEST(PrizeKind, TableRowsAndLookups) {
  struct Row {
    PrizeKind kind;
    const char* button;
    const char* closing;
    const char* ruleCall;
    const char* amountCall;
    int amountOrder, enableOrder;
    // Empty for a kind that has no part in the quick-play split.
    std::optional<int> share;
  };
  // The names do not follow from one another: MiddleLine is closed by DisableMidLineButton, but
  // FourCorners by DisableFourCorner without the s. They have to come from the table and cannot be
  // put together from the kind's name. The two orders are separate as well, with EarlyFive eighth
  // for amounts and first for enabling.
  const Row rows[] = {
      {PrizeKind::EarlyFive, "Early5", "DisableEarlyFive", "SettingRuleEarlyFive", "EarlyFive", 8, 1, 10},
      {PrizeKind::FourCorners, "4Corners", "DisableFourCorner", "SettingRuleFourCorner", "FourCorners", 12, 6, 10},
      {PrizeKind::ILoveYou, "I Love You", "DisableILoveYou", "SettingRuleILoveYou", "ILoveYou", 13, 12, std::nullopt},
      {PrizeKind::MiddleLine, "MiddleLine", "DisableMidLineButton", "SettingRuleMiddleLine", "MiddleLine", 2, 3, 15},
      {PrizeKind::FullHouse, "FullHouse", "DisableFullHouse", "SettingRuleFullHouse", "FullHouse", 4, 5, 35},
  };
  for (const auto& r : rows) {
    const auto& i = info(r.kind);
    SCOPED_TRACE(std::string(i.name));
    EXPECT_EQ(i.claimButton, r.button);
    EXPECT_EQ(i.closingCall, r.closing);
    EXPECT_EQ(i.ruleCall, r.ruleCall);
    EXPECT_EQ(i.amountCall, r.amountCall);
    EXPECT_EQ(i.amountOrder, r.amountOrder);
    EXPECT_EQ(i.enableOrder, r.enableOrder);
    EXPECT_EQ(i.quickPlaySharePercent, r.share);
    // From here the lookups run backwards, from each text to its kind. The rule key has no column
    // in `rows`, so it is taken from the table entry itself.
    EXPECT_EQ(prizeKindByClosingCall(r.closing), r.kind);
    EXPECT_EQ(prizeKindByRuleCall(r.ruleCall), r.kind);
    EXPECT_EQ(prizeKindByAmountCall(r.amountCall), r.kind);
    EXPECT_EQ(prizeKindByClaimButton(r.button), r.kind);
    EXPECT_EQ(prizeKindByRuleKey(i.ruleKey), r.kind);
  }
  EXPECT_EQ(info(PrizeKind::FullHouse).quickPlayLabel, "FULLHOUSE");
  EXPECT_EQ(info(PrizeKind::FullHouse).prizeTableLabel, "FULL HOUSE");
  // Only whole names match. The call that appears in the event test above is DisableTopLineButton.
  EXPECT_EQ(prizeKindByClosingCall("DisableTopLine"), std::nullopt);

  int shares = 0;
  // Kinds without a share add nothing. The sampled rows give 10+10+15+35=70, so the kinds not
  // sampled must make up the other 30, and raising one share means lowering another.
  for (const auto& k : kPrizeKinds) shares += k.quickPlaySharePercent.value_or(0);
  EXPECT_EQ(shares, 100);
  const auto amount = kindsInAmountOrder();
  const auto enable = kindsInEnableOrder();
  EXPECT_EQ(amount.front(), PrizeKind::TopLine);
  // ILoveYou has place 13 here but 12 in the enable order, where Temperature comes after it.
  EXPECT_EQ(amount.back(), PrizeKind::ILoveYou);
  EXPECT_EQ(enable.front(), PrizeKind::EarlyFive);
  EXPECT_EQ(enable.back(), PrizeKind::Temperature);
  EXPECT_EQ(kindsInQuickPlayOrder(),
            (std::array<PrizeKind, 6>{PrizeKind::TopLine, PrizeKind::MiddleLine, PrizeKind::BottomLine,
                                      PrizeKind::FullHouse, PrizeKind::EarlyFive, PrizeKind::FourCorners}));
  // A set drops repeats, so reaching the full count shows that every kind is in the enable order;
  // one listed twice in place of another would leave it short.
  std::set<PrizeKind> seen(enable.begin(), enable.end());
  EXPECT_EQ(seen.size(), kPrizeKindCount);
}

}  // namespace
}  // namespace quorlani
