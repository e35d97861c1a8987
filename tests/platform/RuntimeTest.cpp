/*
 * Runs the runtime's rules for component callbacks, scenes, coroutines, elements, devices, random
 * draws and key input against small hand-built element trees. Time moves only when a test steps a
 * frame, so each check can say exactly what has happened before and after a given frame. Recorder
 * components append "tag:callback" entries to a log through a pointer the test sets, and comparing
 * the whole log pins both which callbacks ran and their order. A callback that runs before that
 * pointer is set leaves no entry.
 */
#include <gtest/gtest.h>

#include "platform/Runtime.hpp"
#include "support/TestDevice.hpp"

namespace quorlani {
namespace {

using testkit::Recorder;
using testkit::TestDevice;

TEST(Lifecycle, CreationEnableStartTicksDisableEnd) {
  std::vector<std::string> log;  // outlives the device, whose components write to it as they end
  TestDevice dev;
  Element* e = Element::Create("thing");
  auto* r = e->AddComponent<Recorder>();
  // Awake and OnEnable run at creation, before the fields set after AddComponent.
  r->out = &log;
  r->tag = "r";
  EXPECT_TRUE(log.empty());
  // The first frame logs Start and then Update, the second only Update, since Start runs once per
  // component.
  dev.Frame();
  dev.Frame();
  // Switching off and on again gives one OnDisable and OnEnable pair, and no second Start.
  e->SetActive(false);
  e->SetActive(true);
  // Destroyed before another frame could tick it, so no third Update appears; an active component
  // gets OnDisable ahead of OnDestroy.
  Element::Destroy(e);
  dev.Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"r:Start", "r:Update", "r:Update", "r:OnDisable", "r:OnEnable", "r:OnDisable",
                                           "r:OnDestroy"}));
}

TEST(Lifecycle, TemplateWakesItsComponentsTogetherAndInactiveOnesLater) {
  std::vector<std::string> log;  // outlives the device, whose components write to it as they end
  TestDevice dev;
  // Fields set inside a template are in place before Awake runs, unlike those set after a plain
  // AddComponent. That is why "a:Awake" reaches the log here.
  Template row = [&](Element* parent) {
    Element* root = Element::Create("row", ElementKind::Container, parent);
    auto* a = root->AddComponent<Recorder>();
    a->out = &log;
    a->tag = "a";
    Element* hidden = root->AddChild("hidden");
    // Hidden before its component is added, so "b" is left out of the wake-up that Instantiate
    // performs.
    hidden->SetActive(false);
    auto* b = hidden->AddComponent<Recorder>();
    b->out = &log;
    b->tag = "b";
    return root;
  };
  Element* r = Instantiate(row, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  log.clear();
  // The first activation is what wakes "b": Awake and OnEnable come at once, without a frame in
  // between.
  r->FindChild("hidden")->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"b:Awake", "b:OnEnable"}));
}

TEST(Lifecycle, TicksRunInCreationOrderAndNewComponentsStartNextFrame) {
  std::vector<std::string> log;  // outlives the device, whose components write to it as they end
  TestDevice dev;
  struct Spawner : Recorder {
    std::vector<std::string>* sink = nullptr;
    void Update() override {
      Recorder::Update();
      // Spawns a single child, during the first Update; later frames find a child there and add
      // nothing.
      if (element()->childCount() == 0) {
        auto* c = element()->AddChild("child")->AddComponent<Recorder>();
        c->out = sink;
        c->tag = "c";
      }
    }
  };
  auto* s = Element::Create("s")->AddComponent<Spawner>();
  s->out = s->sink = &log;
  s->tag = "s";
  auto* t = Element::Create("t")->AddComponent<Recorder>();
  t->out = &log;
  t->tag = "t";
  dev.Frame();
  dev.Frame();
  // The child appears midway through frame one, yet its Start waits for frame two. There "c:Start"
  // precedes the Updates of that frame, and "c:Update" comes last because "c" was created last.
  EXPECT_EQ(log, (std::vector<std::string>{"s:Start", "t:Start", "s:Update", "t:Update", "c:Start", "s:Update",
                                           "t:Update", "c:Update"}));
}

TEST(Scenes, LoadEndsTheOldSceneKeepsPersistentObjectsAndBuildsTheNew) {
  std::vector<std::string> log;  // outlives the device, whose components write to it as they end
  TestDevice dev;
  // Both scene builders share this helper. The tag and log are set before a scene's components
  // wake, so "b:Awake" is logged with its tag.
  auto recorder = [&](const std::string& tag, Element* e) {
    auto* r = e->AddComponent<Recorder>();
    r->out = &log;
    r->tag = tag;
  };
  dev->scenes().Register("A", [&](Device& d) {
    recorder("a", Element::Create("a"));
    Element* keep = Element::Create("keep");
    recorder("keep", keep);
    d.DontDestroyOnLoad(keep);
  });
  dev->scenes().Register("B", [&](Device&) { recorder("b", Element::Create("b")); });
  dev->scenes().LoadScene("A");
  dev.Frame();
  // Drops what building scene A logged, leaving only the effects of the switch to B.
  log.clear();
  dev->scenes().LoadScene("B");
  EXPECT_EQ(dev->scenes().activeScene(), "A");  // takes effect next frame
  dev.Frame();
  EXPECT_EQ(dev->scenes().activeScene(), "B");
  // One frame does the whole switch: the old scene ends, the new one wakes and starts, then
  // everything alive ticks. "keep" shows only an Update, so it was neither ended nor started
  // again, and it ticks ahead of the younger "b".
  EXPECT_EQ(log, (std::vector<std::string>{"a:OnDisable", "a:OnDestroy", "b:Awake", "b:OnEnable", "b:Start",
                                           "keep:Update", "b:Update"}));
  EXPECT_NE(dev->Find("keep"), nullptr);
  EXPECT_EQ(dev->Find("a"), nullptr);
}

TEST(Scenes, UnknownSceneIsLoggedAndTheOpenOneStays) {
  TestDevice dev;
  dev->scenes().Register("A", [](Device&) { Element::Create("a"); });
  dev->scenes().LoadScene("A");
  dev.Frame();
  // The failed load must leave A open and name the missing scene in the log, rather than end A
  // with nothing to replace it.
  dev->scenes().LoadScene("Nowhere");
  dev.Frame();
  EXPECT_EQ(dev->scenes().activeScene(), "A");
  EXPECT_TRUE(dev->log().ContainsPart("'Nowhere'"));
}

TEST(Coroutines, SequencesWaitGameTimeAndStopWithTheirElement) {
  TestDevice dev;
  struct Seq : Behaviour {
    std::vector<double> marks;
    Routine Run() {
      marks.push_back(device().time().time());
      co_await WaitForSeconds{1};
      marks.push_back(device().time().time());
      co_await NextFrame{};
      marks.push_back(device().time().time());
      co_await WaitForSeconds{5};
      // Marks a resume that must not happen; a fourth entry would mean the five-second wait
      // outlived its element.
      marks.push_back(-1);
    }
  };
  Element* e = Element::Create("seq");
  auto* s = e->AddComponent<Seq>();
  s->StartCoroutine(s->Run());
  EXPECT_EQ(s->marks, (std::vector<double>{0}));  // runs at once up to its first wait
  // Reaches 1.0 in quarter-second steps, which doubles hold exactly, so the times can be compared
  // for equality. The one-second wait ends at 1.0 and the NextFrame wait one step later, at 1.25.
  dev.Advance(1.0, 0.25);
  dev.Frame(0.25);
  EXPECT_EQ(s->marks, (std::vector<double>{0, 1.0, 1.25}));
  e->SetActive(false);  // hiding the element ends its sequences
  e->SetActive(true);
  // Ten seconds is well past the five-second wait, so the unchanged count shows that reactivating
  // the element does not revive its sequence.
  dev.Advance(10);
  EXPECT_EQ(s->marks.size(), 3u);
  EXPECT_EQ(dev->scheduler().RunningCount(), 0u);
}

TEST(Coroutines, ASequenceThatStopsItselfEndsAtItsNextWait) {
  TestDevice dev;
  struct Self : Behaviour {
    CoroutineId id = 0;
    int steps = 0;
    Routine Run() {
      ++steps;
      // This wait has to come before StopCoroutine. The first stretch runs inside StartCoroutine,
      // before its result has been stored in id.
      co_await NextFrame{};
      ++steps;
      // Stopping does not cut the running stretch short; it keeps the coroutine from resuming
      // after its next wait, so steps ends at 2 and not 3.
      StopCoroutine(id);
      co_await NextFrame{};
      ++steps;
    }
  };
  auto* s = Element::Create("self")->AddComponent<Self>();
  s->id = s->StartCoroutine(s->Run());
  dev.Advance(0.5);
  EXPECT_EQ(s->steps, 2);
  EXPECT_FALSE(dev->scheduler().IsRunning(s->id));
}

TEST(Elements, LookupByNameAndTagAndPressRules) {
  TestDevice dev;
  Element* screen = Element::Create("Screen", ElementKind::Panel);
  Element* a = screen->AddChild("Claim", ElementKind::Button);
  a->SetTag("ClaimTicket");
  Element* b = screen->AddChild("Inner")->AddChild("Claim2", ElementKind::Button);
  b->SetTag("ClaimTicket");
  EXPECT_EQ(dev->Find("Claim2"), b);
  EXPECT_EQ(screen->FindDescendant("Claim2"), b);
  // FindChild looks at direct children only, while FindDescendant also reaches "Claim2" below
  // "Inner".
  EXPECT_EQ(screen->FindChild("Claim2"), nullptr);
  EXPECT_EQ(dev->FindGameObjectsWithTag("ClaimTicket").size(), 2u);

  int presses = 0;
  a->AddOnClick([&] { ++presses; });
  EXPECT_TRUE(a->Press());
  a->SetInteractable(false);
  EXPECT_FALSE(a->Press());
  a->SetInteractable(true);
  screen->SetActive(false);
  // The button itself is still active and interactable, but a hidden ancestor is enough to refuse
  // the press. Of the three presses only the first counts.
  EXPECT_FALSE(a->Press());
  EXPECT_EQ(dev->Find("Claim2"), nullptr);  // hidden elements are not found
  EXPECT_EQ(presses, 1);

  Element* sw = Element::Create("Switch", ElementKind::Switch);
  std::vector<bool> flips;
  sw->AddOnValueChanged([&](bool on) { flips.push_back(on); });
  sw->Press();
  sw->Press();
  // Sets the state without calling the listener, so flips holds just the two presses: on, then
  // off.
  sw->SetIsOnWithoutNotify(true);
  EXPECT_EQ(flips, (std::vector<bool>{true, false}));
}

TEST(Elements, QueuedPressesArriveInTheNextFrameAndDestroyedTargetsAreSkipped) {
  TestDevice dev;
  std::string order;
  Element* x = Element::Create("x", ElementKind::Button);
  Element* y = Element::Create("y", ElementKind::Button);
  x->AddOnClick([&] { order += "x"; });
  y->AddOnClick([&] { order += "y"; });
  dev->QueuePress(y->id());
  dev->QueuePress(x->id());
  const auto gone = Element::Create("gone", ElementKind::Button);
  gone->AddOnClick([&] { order += "!"; });
  // Presses are queued by id and looked up when the frame delivers them, so destroying the target
  // first drops the press and "!" is never added.
  dev->QueuePress(gone->id());
  Element::Destroy(gone);
  EXPECT_EQ(order, "");
  dev.Frame();
  // Delivery follows queue order, y before x, not the order of creation.
  EXPECT_EQ(order, "yx");
}

TEST(Elements, StripKeepsNewestFirst) {
  TestDevice dev;
  Element* strip = Element::Create("strip");
  for (int n : {1, 2, 3}) {
    Element* e = strip->AddChild(std::to_string(n), ElementKind::Label);
    // Each new child moves to the front, giving 3, 2, 1. Destroying index 1 removes "2" and closes
    // the gap without waiting for a frame.
    e->SetAsFirstSibling();
  }
  Element::Destroy(strip->GetChild(1));
  ASSERT_EQ(strip->childCount(), 2);
  EXPECT_EQ(strip->GetChild(0)->name(), "3");
  EXPECT_EQ(strip->GetChild(1)->name(), "1");
}

TEST(Devices, TwoDevicesKeepSeparateClassWideValuesSettingsAndScreens) {
  // One static object holds a separate value for each device, starting at 10. Which value is read
  // or written depends on the device entered at that moment.
  static PerDevice<int> counter{10};
  headless::Options o1, o2;
  o1.name = "one";
  o2.name = "two";
  headless::HeadlessDevice one(o1), two(o2);
  {
    // The returned scope keeps this device current until the block ends, so it must stay in a
    // named variable.
    auto s = one->Enter();
    counter = 11;
    one->settings().SetString("coins", "100");
    Element::Create("OnlyOnOne", ElementKind::Panel);
  }
  {
    auto s = two->Enter();
    EXPECT_EQ(counter(), 10);
    EXPECT_FALSE(two->settings().HasKey("coins"));
    EXPECT_EQ(two->Find("OnlyOnOne"), nullptr);
  }
  auto s = one->Enter();
  EXPECT_EQ(counter(), 11);
}

TEST(Random, RangeIsUniformAndReproducible) {
  Mt19937Source a(42), b(42);
  std::vector<int> counts(9, 0);
  for (int i = 0; i < 9000; ++i) {
    const int x = Random::Range(a, 0, 9);
    ASSERT_EQ(x, Random::Range(b, 0, 9));
    ASSERT_GE(x, 0);
    ASSERT_LT(x, 9);
    ++counts[static_cast<std::size_t>(x)];
  }
  // 9000 draws over 9 values average 1000 each. The allowance of 150 is about five standard
  // deviations, and the fixed seed makes the counts the same on each run.
  for (int c : counts) EXPECT_NEAR(c, 1000, 150);
  // An empty range returns its lower bound.
  EXPECT_EQ(Random::Range(a, 5, 5), 5);
  // The raw engine stream fixes the draws on every standard library.
  Mt19937Source c(1);
  // The first raw output for seed 1 is reduced by the size of the range, so the expected draw is
  // 845.
  EXPECT_EQ(Random::Range(c, 0, 1000), static_cast<int>(1791095845u % 1000u));
}

TEST(Input, KeysAreSeenForOneFrame) {
  TestDevice dev;
  struct Watcher : Behaviour {
    std::string seen;
    void Update() override {
      if (device().input().GetKeyDown(Key::Back)) seen += "down ";
      if (device().input().GetKeyUp(Key::P)) seen += "P-up ";
    }
  };
  auto* w = Element::Create("w")->AddComponent<Watcher>();
  dev->input().QueueTap(Key::Back);
  dev->input().Queue(Key::P, true);
  // Back is seen as down in this frame only; the next one adds nothing to seen, though no further
  // event was queued for it.
  dev.Frame();
  dev.Frame();
  dev->input().Queue(Key::P, false);
  dev.Frame();
  EXPECT_EQ(w->seen, "down P-up ");
}

}  // namespace
}  // namespace quorlani
