/*
 * Answers lookups over the constant kPrizeKinds table: kinds listed in a chosen order, or one kind
 * found from its number or from one of its text names. The two full orders go through sortedBy,
 * which puts each row at its stated position, and the name lookups go through findBy, which scans
 * for an exact match. No state is kept between calls, and a failed lookup gives nullopt.
 */
#include "protocol/PrizeKind.hpp"

#include <algorithm>

namespace quorlani {


namespace {
template <class Order>
std::array<PrizeKind, kPrizeKindCount> sortedBy(Order order) {
  std::array<PrizeKind, kPrizeKindCount> kinds{};
  // Positions count from 1, so amountOrder 8 puts EarlyFive in slot 7. Each position must occur
  // once, or one kind overwrites another and a slot keeps the zero value, which is EarlyFive too.
  for (const auto& row : kPrizeKinds) kinds[static_cast<std::size_t>(order(row) - 1)] = row.kind;
  return kinds;
}

template <class Field>
std::optional<PrizeKind> findBy(Field field, std::string_view value) {
  auto it = std::find_if(kPrizeKinds.begin(), kPrizeKinds.end(),
                         [&](const PrizeKindInfo& row) { return field(row) == value; });
  if (it == kPrizeKinds.end()) return std::nullopt;
  return it->kind;
}
}  // namespace

std::array<PrizeKind, kPrizeKindCount> kindsInAmountOrder() {
  return sortedBy([](const PrizeKindInfo& r) { return r.amountOrder; });
}

std::array<PrizeKind, kPrizeKindCount> kindsInEnableOrder() {
  return sortedBy([](const PrizeKindInfo& r) { return r.enableOrder; });
}

std::array<PrizeKind, 6> kindsInQuickPlayOrder() {
  std::array<PrizeKind, 6> kinds{};
  // Rows without a quickPlayOrder are passed over.
  for (const auto& row : kPrizeKinds)
    if (row.quickPlayOrder) kinds[static_cast<std::size_t>(*row.quickPlayOrder - 1)] = row.kind;
  return kinds;
}

std::optional<PrizeKind> prizeKindFromIndex(int i) {
  if (i < 0 || i >= static_cast<int>(kPrizeKindCount)) return std::nullopt;
  return static_cast<PrizeKind>(i);
}

std::optional<PrizeKind> prizeKindByClosingCall(std::string_view call) {
  return findBy([](const PrizeKindInfo& r) { return r.closingCall; }, call);
}
std::optional<PrizeKind> prizeKindByRuleCall(std::string_view call) {
  return findBy([](const PrizeKindInfo& r) { return r.ruleCall; }, call);
}
std::optional<PrizeKind> prizeKindByAmountCall(std::string_view call) {
  return findBy([](const PrizeKindInfo& r) { return r.amountCall; }, call);
}
std::optional<PrizeKind> prizeKindByRuleKey(std::string_view key) {
  return findBy([](const PrizeKindInfo& r) { return r.ruleKey; }, key);
}
std::optional<PrizeKind> prizeKindByClaimButton(std::string_view button) {
  return findBy([](const PrizeKindInfo& r) { return r.claimButton; }, button);
}

}  // namespace quorlani
