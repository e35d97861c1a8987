/*
 * Looks up the fixed call and property tables and handles the bot mark in player names. A caller
 * gets a call's policy by method name first, then hands it to addressedTo and choiceAllowed to
 * check the object and the argument. An unknown name gives nullptr, which must be tested before
 * the policy is used.
 */
#include "protocol/RoomProtocol.hpp"

namespace quorlani::protocol {

const CallPolicy* findCall(std::string_view method) {
  for (const auto& call : kCallPolicies)
    if (call.method == method) return &call;
  return nullptr;
}

bool addressedTo(const CallPolicy& call, std::string_view object) {
  // Unused target slots are empty, so an empty name would match one.
  if (object.empty()) return false;
  for (auto target : call.objects)
    if (target == object) return true;
  return false;
}

bool choiceAllowed(const CallPolicy& call, std::string_view arg) {
  if (call.choices.empty()) return true;
  for (auto choice : call.choices)
    if (choice == arg) return true;
  return false;
}

const PropertyPolicy* findProperty(std::string_view key) {
  for (const auto& prop : kPropertyPolicies)
    if (prop.key == key) return &prop;
  return nullptr;
}

std::string withoutBotMark(std::string_view name) {
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    // The length test keeps name[i + k] inside the name near its end.
    bool mark = i + kBotMark.size() <= name.size();
    for (std::size_t k = 0; mark && k < kBotMark.size(); ++k) mark = lower(name[i + k]) == kBotMark[k];
    if (mark) {
      i += kBotMark.size();
      continue;
    }
    out += name[i++];
  }
  // No padding left where the mark was.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(' ');
  out = out.substr(first, last - first + 1);
  std::string squeezed;
  // "Ann (bot) Lee" has two spaces once the mark is out; this makes it "Ann Lee".
  for (char ch : out)
    if (!(ch == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += ch;
  return squeezed;
}

std::string shownName(std::string_view name, bool bot) {
  std::string out(name);
  if (bot) out += " " + std::string(kBotMark);
  return out;
}

}  // namespace quorlani::protocol
