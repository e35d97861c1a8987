#include "protocol/RoomProtocol.hpp"

namespace quorlani::protocol {

const CallPolicy* findCall(std::string_view method) {
  for (const auto& call : kCallPolicies)
    if (call.method == method) return &call;
  return nullptr;
}

bool addressedTo(const CallPolicy& call, std::string_view object) {
  if (object.empty()) return false;
  for (auto target : call.objects)
    if (target == object) return true;
  return false;
}

const PropertyPolicy* findProperty(std::string_view key) {
  for (const auto& prop : kPropertyPolicies)
    if (prop.key == key) return &prop;
  return nullptr;
}

}  // namespace quorlani::protocol
