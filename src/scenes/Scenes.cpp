/*
 * Registers the builders of the four scenes by name, starts the app in the main menu, and supplies
 * the small helpers scene code uses to create styled elements and react to the back key.
 */
#include "scenes/Scenes.hpp"

namespace quorlani {

void RegisterScenes(Device& device) {
  device.scenes().Register("MainMenu", scenes::BuildMainMenu);
  device.scenes().Register("Game", scenes::BuildGame);
  device.scenes().Register("Kelvado", scenes::BuildKelvado);
  device.scenes().Register("Mapscene", scenes::BuildMapscene);
}

// Registration comes first because LoadScene refers to the menu by its registered name.
void StartApp(Device& device) {
  RegisterScenes(device);
  device.scenes().LoadScene("MainMenu");
}

namespace scenes {

// The views are copied into strings here, so callers may pass temporaries.
Element* Panel(Element* parent, std::string_view name, std::string_view style) {
  Element* p = Element::Create(std::string(name), ElementKind::Panel, parent);
  p->SetStyle(std::string(style));
  return p;
}

Element* Label(Element* parent, std::string_view name, std::string_view text, std::string_view style) {
  Element* l = Element::Create(std::string(name), ElementKind::Label, parent);
  l->SetText(std::string(text));
  l->SetStyle(std::string(style));
  return l;
}

Element* Button(Element* parent, std::string_view name, std::string_view text, std::string_view style) {
  Element* b = Element::Create(std::string(name), ElementKind::Button, parent);
  b->SetText(std::string(text));
  b->SetStyle(std::string(style));
  return b;
}

namespace {

// Polls for the key on each Update. The check on action matters because calling an empty
// std::function throws.
struct BackKey : Behaviour {
  std::function<void()> action;
  void Update() override {
    if (action && device().input().GetKeyDown(Key::Back)) action();
  }
};

}  // namespace

void OnBackKey(Element* owner, std::function<void()> action) { owner->AddComponent<BackKey>()->action = std::move(action); }

}  // namespace scenes
}  // namespace quorlani
