/*
 * Builds the cards that the local services show, and takes them down again. OpenCard lays out a
 * sheet with a badge, title, note, text lines and a row of buttons under the persistent root, and
 * a pressed button closes its card through CloseCard before running its action.
 */
#include "platform/standin/StandInCards.hpp"

#include "platform/Device.hpp"

namespace quorlani::standin {

namespace {

Element* Make(Element* parent, const std::string& name, ElementKind kind, const std::string& style,
              const std::string& text = "") {
  Element* e = Element::Create(name, kind, parent);
  e->SetStyle(style);
  if (!text.empty()) e->SetText(text);
  return e;
}

}  // namespace

Element* OpenCard(Device& device, const std::string& name, const std::string& title, const std::string& note,
                  const std::vector<CardLine>& lines, const std::vector<CardButton>& buttons) {
  auto scope = device.Enter();
  Element* card = Make(&device.persistentRoot(), name, ElementKind::Panel, "standin-card");
  Element* sheet = Make(card, "Sheet", ElementKind::Container, "standin-sheet");
  Make(sheet, "Badge", ElementKind::Label, "standin-badge", "Stand-in");
  Make(sheet, "Title", ElementKind::Label, "title", title);
  Make(sheet, "Note", ElementKind::Label, "standin-note", note);
  for (const auto& l : lines) Make(sheet, l.name, ElementKind::Label, l.style.empty() ? "message" : l.style, l.text);
  Element* row = Make(sheet, "Buttons", ElementKind::Container, "standin-buttons");
  // The handlers keep the id, not the pointer, because the card may already be gone when one of
  // them runs.
  const Element::Id id = card->id();
  Device* d = &device;
  for (const auto& b : buttons) {
    Element* button = Make(row, b.name, ElementKind::Button, b.style.empty() ? "secondary" : b.style, b.text);
    // Copied because the caller's button list need not outlive this call.
    auto onPress = b.onPress;
    const bool keepOpen = b.keepOpen;
    button->AddOnClick([d, id, onPress, keepOpen] {
      if (!keepOpen) CloseCard(*d, id);
      if (onPress) onPress();
    });
  }
  return card;
}

// Does nothing if the id finds no element or one already destroyed, so closing twice does no harm.
void CloseCard(Device& device, Element::Id card) {
  if (Element* e = device.FindById(card); e && !e->destroyed()) Element::Destroy(e);
}

}  // namespace quorlani::standin
