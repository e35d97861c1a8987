#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/Element.hpp"

namespace quorlani {
class Device;
}

namespace quorlani::standin {

// The screens of the local stand-ins for outside services: a full-screen card above the game,
// kept across scenes, that says plainly that it is a stand-in. Main thread only.
struct CardLine {
  std::string name;
  std::string text;
  std::string style;
};

struct CardButton {
  std::string name;
  std::string text;
  std::string style;
  std::function<void()> onPress;  // runs after the card has closed, unless keepOpen
  bool keepOpen = false;
};

// name: the card's element name; the badge reads "Stand-in".
Element* OpenCard(Device& device, const std::string& name, const std::string& title, const std::string& note,
                  const std::vector<CardLine>& lines, const std::vector<CardButton>& buttons);
void CloseCard(Device& device, Element::Id card);

}  // namespace quorlani::standin
