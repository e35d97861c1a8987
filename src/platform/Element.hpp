#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorlani {

class Behaviour;
class Device;

enum class ElementKind {
  Panel,        // a screen or pop-up: shown or hidden as a whole
  Container,    // groups and lays out children (lists, grids)
  Label,        // text
  Button,       // pressable; may carry its own text
  Switch,       // on/off control (isOn)
  TextField,    // text typed by the player
  Image,        // a picture (sprite) tinted by colour
  ProgressBar,  // value between minValue and maxValue
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
  static Color White() { return {1, 1, 1, 1}; }
  static Color Rgb(int r, int g, int b, float a = 1) { return {r / 255.f, g / 255.f, b / 255.f, a}; }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

// One node of a device's retained tree of screen elements. It merges what a scene object,
// its transform and its widget hold. Components (Behaviours) hang on elements.
// Renderers (DOM in the browser) read the tree; the game never knows who draws it.
class Element {
 public:
  using Id = std::uint32_t;
  using Listener = std::function<void()>;
  using BoolListener = std::function<void(bool)>;
  using TextListener = std::function<void(const std::string&)>;

  ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // Creates an element on the current device. A null parent puts it at the root of the open scene.
  static Element* Create(std::string name, ElementKind kind = ElementKind::Container, Element* parent = nullptr);
  // Detaches the element at once, ends its components (disable, then destroy), and frees it at
  // the end of the frame, so pointers held during this frame stay valid.
  static void Destroy(Element* element);

  Element* AddChild(std::string name, ElementKind kind = ElementKind::Container) {
    return Create(std::move(name), kind, this);
  }

  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren() const;  // this element first, then descendants, depth first
  template <class T>
  T* GetComponentInParent() const;  // this element first, then ancestors
  template <class T>
  std::vector<T*> GetComponentsInChildren() const;
  const std::vector<std::unique_ptr<Behaviour>>& components() const { return components_; }

  // Identity
  Id id() const { return id_; }
  Device& device() const { return *device_; }
  const std::string& name() const { return name_; }
  void SetName(std::string n);
  const std::string& tag() const { return tag_; }
  void SetTag(std::string t);
  ElementKind kind() const { return kind_; }
  const std::string& styleClass() const { return style_; }
  void SetStyle(std::string s);
  bool destroyed() const { return destroyed_; }

  // Hierarchy
  Element* parent() const { return parent_; }
  const std::vector<Element*>& children() const { return childOrder_; }
  int childCount() const { return static_cast<int>(childOrder_.size()); }
  Element* GetChild(int index) const;
  void SetParent(Element* newParent);  // keeps the element alive; appends at the end
  void SetAsFirstSibling();
  void SetAsLastSibling();
  void SetSiblingIndex(int index);
  int GetSiblingIndex() const;
  Element* FindChild(const std::string& name) const;       // direct child by name
  Element* FindDescendant(const std::string& name) const;  // depth first, this excluded
  std::vector<Element*> FindDescendantsWithTag(const std::string& tag) const;
  bool IsDescendantOf(const Element* ancestor) const;

  // Shown / hidden
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // Pressable controls: enabled or disabled
  bool interactable() const { return interactable_; }
  void SetInteractable(bool v);

  // Content
  const std::string& text() const { return text_; }
  void SetText(std::string t);
  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);                // notifies listeners when it changes
  void SetIsOnWithoutNotify(bool on);
  float value() const { return value_; }
  void SetValue(float v);               // clamped to [minValue, maxValue]
  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  void SetRange(float minValue, float maxValue);
  const std::string& sprite() const { return sprite_; }
  void SetSprite(std::string s);
  Color color() const { return color_; }
  void SetColor(Color c);

  // Placement
  Vec3 localPosition() const { return position_; }
  void SetLocalPosition(Vec3 p);
  Vec3 localScale() const { return scale_; }
  void SetLocalScale(Vec3 s);
  void SetLocalScale(float s) { SetLocalScale(Vec3{s, s, s}); }
  float rotationZ() const { return rotationZ_; }  // degrees about the axis facing the viewer
  void SetRotationZ(float degrees);

  // Named animations ("Show", "Hide", "SwipeLeft", ...); the renderer plays them.
  void Play(const std::string& animation);
  const std::string& currentAnimation() const { return animation_; }
  std::uint32_t animationSerial() const { return animationSerial_; }
  bool animatorEnabled() const { return animatorEnabled_; }
  void SetAnimatorEnabled(bool v);
  void ResetAnimation();

  // Events
  void AddOnClick(Listener l) { onClick_.push_back(std::move(l)); }
  void RemoveAllOnClick() { onClick_.clear(); }
  void AddOnValueChanged(BoolListener l) { onSwitch_.push_back(std::move(l)); }
  void RemoveAllOnValueChanged() { onSwitch_.clear(); onText_.clear(); }
  void AddOnTextChanged(TextListener l) { onText_.push_back(std::move(l)); }
  void AddOnEndEdit(TextListener l) { onEndEdit_.push_back(std::move(l)); }
  void RemoveAllOnEndEdit() { onEndEdit_.clear(); }

  // Player input. Press: a button's click or a switch's flip; refused (false) when the element
  // is hidden, disabled, or a component on it refuses pointer hits.
  bool Press();
  bool AcceptsPointer() const;
  // Text typed by the player: sets the text, then tells the change listeners.
  void TypeText(const std::string& t);
  // The player finished editing (enter, leaving the field).
  void EndEdit();

  // Renderer bookkeeping: bumped on every change of this element's own state / its child list.
  std::uint32_t stateSerial() const { return stateSerial_; }
  std::uint32_t childSerial() const { return childSerial_; }

 private:
  friend class Device;
  friend class Behaviour;
  Element(Device& device, Id id, std::string name, ElementKind kind);

  void Touch();
  void TouchChildren();
  void PropagateActive(bool nowActive);
  void EndComponents();
  void CollectComponents(std::vector<Behaviour*>& out) const;

  Device* device_;
  Id id_;
  std::string name_;
  std::string tag_;
  std::string style_;
  ElementKind kind_;
  bool destroyed_ = false;

  Element* parent_ = nullptr;
  std::vector<Element*> childOrder_;
  std::vector<std::unique_ptr<Element>> owned_;  // children owned here; order in childOrder_
  std::vector<std::unique_ptr<Behaviour>> components_;

  bool activeSelf_ = true;
  bool interactable_ = true;
  std::string text_;
  bool isOn_ = false;
  float value_ = 0, minValue_ = 0, maxValue_ = 1;
  std::string sprite_;
  Color color_;
  Vec3 position_;
  Vec3 scale_{1, 1, 1};
  float rotationZ_ = 0;
  std::string animation_;
  std::uint32_t animationSerial_ = 0;
  bool animatorEnabled_ = true;

  std::vector<Listener> onClick_;
  std::vector<BoolListener> onSwitch_;
  std::vector<TextListener> onText_;
  std::vector<TextListener> onEndEdit_;

  std::uint32_t stateSerial_ = 1;
  std::uint32_t childSerial_ = 1;
};

// A template builds one element subtree with its components inside a parent. Components added
// while a template runs are woken together when it returns, so they can find each other.
using Template = std::function<Element*(Element* parent)>;
Element* Instantiate(const Template& templ, Element* parent);

}  // namespace quorlani
