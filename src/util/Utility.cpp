/*
 * Hands out the runner for delayed sequences and makes a new one, under the device's persistent
 * root, when it is missing or not active and enabled.
 */
#include "util/Utility.hpp"

namespace quorlani {

Utility* Utility::instance() {
  Utility* current = _instance();
  if (!current || !current->isActiveAndEnabled()) _instance = InstantiateNewObject();
  return _instance();
}

Utility* Utility::InstantiateNewObject() {
  Device& d = Device::Current();
  Element* runner = Element::Create("CommonMono", ElementKind::Container, &d.persistentRoot());
  runner->SetStyle("hidden");
  return runner->AddComponent<Utility>();
}

}  // namespace quorlani
