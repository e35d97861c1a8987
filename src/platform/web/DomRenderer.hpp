#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <emscripten/val.h>

#include "platform/Device.hpp"

namespace quorlani::web {

// Draws a device's element trees (the open scene and the kept objects) as DOM, one DOM node per
// element, found by id. Render() runs once per frame: it walks the trees, and for each element
// compares the serials with those it drew last — a changed state serial patches only the fields
// that differ, a changed child serial reorders that node's children; nodes of elements that left
// the trees are removed. Nothing is redrawn whole.
// What is hidden is drawn later: a frame draws every shown element, and hidden ones (closed
// screens and pop-ups, with all inside them) only while the frame's time allows, none in the
// first frame. So a scene's first frame shows its open screen without building the others, the
// frames after it draw them bit by bit, and a screen opened before its turn is drawn when shown.
class DomRenderer {
 public:
  explicit DomRenderer(Device& device);
  void Render();

 private:
  // What the DOM shows of one element.
  struct Drawn {
    std::uint64_t seen = 0;
    std::uint32_t stateSerial = 0, childSerial = 0, animationSerial = 0;
    std::string name, tag, style, text, sprite;
    bool active = true, interactable = true, isOn = false, animatorEnabled = true;
    float value = 0, minValue = 0, maxValue = 1;
    Color color;
    Vec3 position, scale{1, 1, 1};
    float rotationZ = 0;
  };

  // Draws `e` and what is inside it; false when `e` is not drawn (not shown, its parent's
  // `parentShown` and its own active flag, and no time left). `fresh`: its node was made now.
  bool Visit(const Element& e, bool parentShown, bool& fresh);
  void Patch(const Element& e, Drawn& d);
  // Whether this frame may still draw a hidden element.
  bool TimeForHidden();

  Device& device_;
  emscripten::val dom_;
  std::unordered_map<Element::Id, Drawn> drawn_;
  std::uint64_t frame_ = 0;
  bool structureChanged_ = false;
  double hiddenUntilMs_ = 0;  // this frame draws hidden elements until then
  bool hiddenLeft_ = false, toldHiddenLeft_ = false;  // hidden elements wait to be drawn
  std::vector<std::uint32_t> ids_;
};

}  // namespace quorlani::web
