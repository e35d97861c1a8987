#include "scenes/Scenes.hpp"

namespace quorlani {

void RegisterScenes(Device& device) {
  device.scenes().Register("MainMenu", scenes::BuildMainMenu);
  device.scenes().Register("Game", scenes::BuildGame);
  device.scenes().Register("Kelvado", scenes::BuildKelvado);
  device.scenes().Register("Mapscene", scenes::BuildMapscene);
}

void StartApp(Device& device) {
  RegisterScenes(device);
  device.scenes().LoadScene("MainMenu");
}

namespace scenes {

Element* Panel(Element* parent, const std::string& name, const std::string& style) {
  Element* p = Element::Create(name, ElementKind::Panel, parent);
  p->SetStyle(style);
  return p;
}

Element* Label(Element* parent, const std::string& name, const std::string& text, const std::string& style) {
  Element* l = Element::Create(name, ElementKind::Label, parent);
  l->SetText(text);
  l->SetStyle(style);
  return l;
}

Element* Button(Element* parent, const std::string& name, const std::string& text, const std::string& style) {
  Element* b = Element::Create(name, ElementKind::Button, parent);
  b->SetText(text);
  b->SetStyle(style);
  return b;
}

namespace {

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
