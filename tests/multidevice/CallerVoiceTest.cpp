// The caller's voices across phones: each phone plays its own chosen voice's clip for every call
// and shows the call's words under the current number and on the board; the choice outlives a
// restart of the app.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "multidevice/MatchTable.hpp"
#include "shell/PlayerChoices.hpp"

namespace quorlani::matchtest {
namespace {

// The host calls `n` now, as its caller would.
void Call(Phone& host, int n) {
  // Goes out through the room and not straight to the handler, so the guests receive it as well.
  // They need a few steps for that, which is why the tests step the table before looking.
  host.In([&] { host.rs->Call(protocol::kRandomNumber, protocol::kRpcRandomTicketNumberGenerator, static_cast<std::int32_t>(n)); });
}

// Finds voice clips by exclusion: a played clip with a folder in its name counts unless the folder
// is prizes, sfx or music. "hindi/22" is kept and anything under "sfx/" is dropped. A new folder
// of other sounds would be taken for a voice until it is added here.
std::vector<std::string> VoiceClips(Phone& p) {
  std::vector<std::string> out;
  for (const auto& e : p.h->audio().events())
    if (e.op == "play" && e.clip.find('/') != std::string::npos && e.clip.rfind("prizes/", 0) != 0 &&
        e.clip.rfind("sfx/", 0) != 0 && e.clip.rfind("music/", 0) != 0)
      out.push_back(e.clip);
  return out;
}

// Gives "(hidden)" both when the element is missing and when it is inactive, so a test cannot tell
// the two apart.
std::string Caption(Phone& p, const char* name) {
  return p.In([&]() -> std::string {
    Element* e = Device::Current().sceneRoot().FindDescendant(name);
    return e && e->activeInHierarchy() ? e->text() : std::string("(hidden)");
  });
}

// Three phones, each with its own voice, in one match; the host calls chosen numbers.
struct VoiceMatch {
  Table t;
  // Matched to the phones by index, so the order must follow the names added below: Asha
  // traditional, Bilal Hindi, Chen plain.
  std::vector<CallerVoice> voices{CallerVoice::Traditional, CallerVoice::Hindi, CallerVoice::Plain};
  VoiceMatch() {
    for (const char* n : {"Asha", "Bilal", "Chen"}) t.Add(n);
    t.Seat();
    for (std::size_t i = 0; i < t.size(); ++i) {
      Mode(t[i], false);
      Buy(t[i], 1);
      // The choice is stored on each phone's own device, so it has to be set inside that phone's
      // In.
      t[i].In([&] { PlayerChoices::SetVoice(t[i].device(), voices[i]); });
    }
    t.Start("Game");
    t.Run(2);  // the countdown runs; the host calls by hand below
  }
};

TEST(CallerVoice, EachPhonePlaysItsVoicesClipAndShowsTheCallsWords) {
  VoiceMatch m;
  struct Row {
    int n;
    const char* traditional;
    const char* hindi;
  };
  const Row rows[] = {
      {1, "Starting the run, only one", "एक"},
      {22, "Two ducks in a row", "बाईस"},
      {45, "Halfway there", "पैंतालीस"},
      {79, "Seventy nine, one more time", "उन्यासी"},
      {88, "Two round ladies, arm in arm", "अठासी"},
      {90, "Ninety, top of the house", "नब्बे"},
  };
  // Clears what played during the start, as the lists compared at the end must hold nothing but
  // these calls.
  for (Phone* p : m.t.all()) p->h->audio().Clear();
  // One list per phone, in the order of `voices`. The lists grow row by row and are compared once
  // after the loop, so a clip that is missing, doubled or out of order fails. The rows must also
  // be done before the first automatic call, 10 s after opening.
  std::vector<std::string> want[3];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    Call(m.t[0], r.n);
    m.t.Step(3);
    const std::string n = std::to_string(r.n);
    want[0].push_back("traditional/" + n);
    want[1].push_back("hindi/" + n);
    want[2].push_back("numbers/" + n);
    EXPECT_EQ(Caption(m.t[0], "CallWords"), r.traditional);
    EXPECT_EQ(Caption(m.t[1], "CallWords"), r.hindi);
    EXPECT_EQ(Caption(m.t[2], "CallWords"), "(hidden)") << "the plain caller shows the number alone";
    for (Phone* p : m.t.all())
      EXPECT_EQ(p->rn()->NumberImageParent->GetChild(0)->text(), n) << p->name << ": the current number stays the number";
  }
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(VoiceClips(m.t[i]), want[i]) << m.t[i].name;
  // With the board of 90 in front the words still show with the current number.
  m.t[0].Press(m.t[0].gui()->m_ShowNumber_btn);
  m.t.Run(1);
  EXPECT_EQ(Caption(m.t[0], "CallWords"), "Ninety, top of the house");
}

TEST(CallerVoice, TheAutomaticCallsUseTheVoiceToo) {
  VoiceMatch m;
  // The third number is due 20 s after opening and the constructor has already run 2 s, so it
  // comes about 18 s into this wait.
  ASSERT_TRUE(m.t.RunUntil([&] { return m.t[1].called().size() == 3; }, 20));
  m.t.Step(2);
  const auto& called = m.t[1].called();
  std::vector<std::string> hindi;
  for (int n : called) hindi.push_back("hindi/" + std::to_string(n));
  // The sounds are not cleared in this test, so the list covers every voice clip since the start,
  // the first call's included.
  EXPECT_EQ(VoiceClips(m.t[1]), hindi);
  EXPECT_EQ(Caption(m.t[1], "CallWords"), CallCaption(CallerVoice::Hindi, called.back()));
}

TEST(CallerVoice, EveryNumberHasItsOwnWordsInEachVoice) {
  for (CallerVoice v : {CallerVoice::Traditional, CallerVoice::Hindi}) {
    std::set<std::string> seen;
    for (int n = 1; n <= 90; ++n) {
      const std::string words = CallCaption(v, n);
      EXPECT_FALSE(words.empty()) << n;
      // insert reports false in `second` when the words were seen before. The set is new for each
      // voice, so two voices may share words but two numbers of one voice may not.
      EXPECT_TRUE(seen.insert(words).second) << n << ": " << words << " twice";
    }
    // Just outside both ends of the board there are no words, and the result is an empty string.
    EXPECT_EQ(CallCaption(v, 0), "");
    EXPECT_EQ(CallCaption(v, 91), "");
  }
  // The plain caller has no words even for a number on the board, which is why its caption stays
  // hidden.
  EXPECT_EQ(CallCaption(CallerVoice::Plain, 7), "");
  EXPECT_EQ(CallerVoiceFrom(7), CallerVoice::Plain) << "an unknown stored voice is the plain caller";
}

TEST(CallerVoice, TheChoiceOutlivesARestartOfTheApp) {
  // Held by a shared pointer outside the block below, so it lives on when the first table is
  // destroyed. Nothing else passes from the first run to the second.
  auto store = std::make_shared<MemorySettingsStore>();
  {
    Table first;
    Phone& p = first.Add("Asha", 0, store);
    p.In([&] { PlayerChoices::SetVoice(p.device(), CallerVoice::Hindi); });
  }
  Table t;
  Phone& host = t.Add("Asha", 0, store);
  t.Add("Bilal");
  t.Seat();
  for (Phone* p : t.all()) {
    Mode(*p, false);
    Buy(*p, 1);
  }
  // Checked before the match starts, so that a choice lost in storage fails here and not as a
  // wrong clip later.
  EXPECT_EQ(host.In([&] { return PlayerChoices::Voice(host.device()); }), CallerVoice::Hindi);
  t.Start("Game");
  host.h->audio().Clear();
  Call(host, 60);
  t.Step(3);
  EXPECT_EQ(VoiceClips(host), std::vector<std::string>{"hindi/60"});
  EXPECT_EQ(Caption(host, "CallWords"), "साठ");
  // Bilal was added without the saved store and made no choice, so the default, the plain caller,
  // is what plays.
  EXPECT_EQ(VoiceClips(t[1]), std::vector<std::string>{"numbers/60"}) << "the other phone keeps its own choice";
}

}  // namespace
}  // namespace quorlani::matchtest
