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

  void Visit(const Element& e);
  void Patch(const Element& e, Drawn& d);

  Device& device_;
  emscripten::val dom_;
  std::unordered_map<Element::Id, Drawn> drawn_;
  std::uint64_t frame_ = 0;
  bool structureChanged_ = false;
  std::vector<std::uint32_t> ids_;
};

}  // namespace quorlani::web
