#pragma once
// The 13 prize kinds and every name by which the game, the room protocol and the
// prize table refer to them. One row per kind, in the canonical order.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorlani {

enum class PrizeKind : std::uint8_t {
  EarlyFive = 0,
  EarlySeven = 1,
  Temperature = 2,
  FourCorners = 3,
  Bamboo = 4,
  ILoveYou = 5,
  TopLine = 6,
  MiddleLine = 7,
  BottomLine = 8,
  Breakfast = 9,
  Lunch = 10,
  Dinner = 11,
  FullHouse = 12,
};

inline constexpr std::size_t kPrizeKindCount = 13;

struct PrizeKindInfo {
  PrizeKind kind;
  std::string_view name;              // "Early five"
  std::string_view claimButton;       // "Early5"
  std::string_view announcementText;  // winner panel
  std::string_view claimText;         // scoreboard
  std::string_view prizeTableLabel;   // party prize table
  std::string_view quickPlayLabel;    // quick-play prize table; empty for kinds quick play never offers
  std::string_view closingCall;       // remote call that closes the kind everywhere
  std::string_view ruleKey;           // local-only bool entry of the host's table
  std::string_view ruleCall;          // remote call that opens the kind
  std::string_view amountCall;        // remote call carrying the party amount
  std::string_view amountField;       // field of the shared game data
  std::string_view testOperation;     // Ticket
  std::string_view winStep;           // Ticket
  std::string_view payoutOperation;   // CoinManager
  std::string_view closingSender;     // TicketOverview
  int amountOrder;                    // 1..13: position in the host's amount calls
  int enableOrder;                    // 1..13: position in the host's rule calls
  std::optional<int> quickPlaySharePercent;  // share of the pot, quick-play kinds only
  std::optional<int> quickPlayOrder;         // 1..6: row order built by "RpcPlayRules"
};

// Indexed by the kind's number.
// clang-format off
inline constexpr std::array<PrizeKindInfo, kPrizeKindCount> kPrizeKinds{{
  {PrizeKind::EarlyFive,   "Early five",   "Early5",      "Early Five",   "Early Five",   "EARLY FIVE",   "EARLY FIVE",
   "DisableEarlyFive",        "RulesEarlyFive",   "SettingRuleEarlyFive",   "EarlyFive",   "m_earlyfive_win",
   "EarlyFiveWinCondition",   "EarlyFiveWin",   "EarlyFiveWinMoney",   "DisableEarlyFiveButton",    8,  1, 10, 5},
  {PrizeKind::EarlySeven,  "Early seven",  "Early7",      "Early Seven",  "Early Seven",  "EARLY SEVEN",  "",
   "DisableEarlySeven",       "RulesEarlySeven",  "SettingRuleEarlySeven",  "EarlySeven",  "m_earlyseven_win",
   "EarlySevenWinCondition",  "EarlySevenWin",  "EarlySevenWinMoney",  "DisableEarlySevenButton",   9,  7, std::nullopt, std::nullopt},
  {PrizeKind::Temperature, "Temperature",  "Temperature", "Temperature",  "Temperature",  "TEMPERATURE",  "",
   "DisableTemperature",      "RulesTemperature", "SettingRuleTemperature", "Temperature", "m_temperature_win",
   "TemperatureWinCondition", "TemperatureWin", "TemperatureWinMoney", "DisableTemperatureButton", 11, 13, std::nullopt, std::nullopt},
  {PrizeKind::FourCorners, "Four corners", "4Corners",    "Four Corners", "Four Corners", "FOUR CORNERS", "FOUR CORNERS",
   "DisableFourCorner",       "RulesFourCorners", "SettingRuleFourCorner",  "FourCorners", "m_fourcourner_win",
   "FourCornersWinCondition", "FourCornerWin",  "FourCornerWinMoney",  "DisableFourCornersButton", 12,  6, 10, 6},
  {PrizeKind::Bamboo,      "Bamboo",       "Bamboo",      "Bamboo",       "Bamboo",       "BAMBOO",       "",
   "DisableBamboo",           "RulesBamboo",      "SettingRuleBamboo",      "Bamboo",      "m_bamboo_win",
   "BambooWinCondition",      "BambooWin",      "BambooWinMoney",      "DisableBambooButton",      10, 11, std::nullopt, std::nullopt},
  {PrizeKind::ILoveYou,    "I love you",   "I Love You",  "I Love You",   "I Love You",   "I LOVE YOU",   "",
   "DisableILoveYou",         "RulesILoveYou",    "SettingRuleILoveYou",    "ILoveYou",    "m_iloveyou_win",
   "ILoveYouWinCondition",    "ILoveYouWin",    "ILoveYouWinMoney",    "DisableILoveYouButton",    13, 12, std::nullopt, std::nullopt},
  {PrizeKind::TopLine,     "Top line",     "TopLine",     "Top Line",     "Top Line",     "TOP LINE",     "TOP LINE",
   "DisableTopLineButton",    "RulesTopLine",     "SettingRuleTopLine",     "TopLine",     "m_firstline_win",
   "TopLineWinCondition",     "TopLineWin",     "TopLineWinMoney",     "DisableTopButton",          1,  2, 15, 1},
  {PrizeKind::MiddleLine,  "Middle line",  "MiddleLine",  "Middle Line",  "Middle Line",  "MIDDLE LINE",  "MIDDLE LINE",
   "DisableMidLineButton",    "RulesMiddleLine",  "SettingRuleMiddleLine",  "MiddleLine",  "m_middleline_win",
   "MiddleLineWinCondition",  "MiddleLineWin",  "MidLineWinMoney",     "DisableMidButton",          2,  3, 15, 2},
  {PrizeKind::BottomLine,  "Bottom line",  "BottomLine",  "Bottom Line",  "Bottom Line",  "BOTTOM LINE",  "BOTTOM LINE",
   "DisableBottomLineButton", "RulesBottomLine",  "SettingRuleBottomLine",  "BottomLine",  "m_bottomline_win",
   "BottomLineWinCondition",  "BottomLineWin",  "BottomLineWinMoney",  "DisableBottomButton",       3,  4, 15, 3},
  {PrizeKind::Breakfast,   "Breakfast",    "Breakfast",   "Breakfast",    "Breakfast",    "BREAKFAST",    "",
   "DisableBreakfast",        "RulesBreakfast",   "SettingRuleBreakfast",   "Breakfast",   "m_breakfast_win",
   "BreakfastWinCondition",   "BreakfastWin",   "BreakfastWinMoney",   "DisableBreakfastButton",    5,  8, std::nullopt, std::nullopt},
  {PrizeKind::Lunch,       "Lunch",        "Lunch",       "Lunch",        "Lunch",        "LUNCH",        "",
   "DisableLunch",            "RulesLunch",       "SettingRuleLunch",       "Lunch",       "m_lunch_win",
   "LunchWinCondition",       "LunchWin",       "LunchWinMoney",       "DisableLunchButton",        6,  9, std::nullopt, std::nullopt},
  {PrizeKind::Dinner,      "Dinner",       "Dinner",      "Dinner",       "Dinner",       "DINNER",       "",
   "DisableDinner",           "RulesDinner",      "SettingRuleDinner",      "Dinner",      "m_dinner_win",
   "DinnerWinCondition",      "DinnerWin",      "DinnerWinMoney",      "DisableDinnerButton",       7, 10, std::nullopt, std::nullopt},
  {PrizeKind::FullHouse,   "Full house",   "FullHouse",   "Full House",   "Full House",   "FULL HOUSE",   "FULLHOUSE",
   "DisableFullHouse",        "RulesFullHouse",   "SettingRuleFullHouse",   "FullHouse",   "m_fullhouse_win",
   "FullHouseWinCondition",   "FullHouseWin",   "FullHouseWinMoney",   "DisableFullHouseButton",    4,  5, 35, 4},
}};
// clang-format on

constexpr std::size_t prizeIndex(PrizeKind kind) { return static_cast<std::size_t>(kind); }
constexpr const PrizeKindInfo& info(PrizeKind kind) { return kPrizeKinds[prizeIndex(kind)]; }

// The table's rows stand at their kind's index.
static_assert([] {
  for (std::size_t i = 0; i < kPrizeKindCount; ++i)
    if (prizeIndex(kPrizeKinds[i].kind) != i) return false;
  return true;
}());

// Kinds in the order the host sends them (amount calls / rule calls) and the quick-play rows.
std::array<PrizeKind, kPrizeKindCount> kindsInAmountOrder();
std::array<PrizeKind, kPrizeKindCount> kindsInEnableOrder();
std::array<PrizeKind, 6> kindsInQuickPlayOrder();

std::optional<PrizeKind> prizeKindFromIndex(int index);
std::optional<PrizeKind> prizeKindByClosingCall(std::string_view call);
std::optional<PrizeKind> prizeKindByRuleCall(std::string_view call);
std::optional<PrizeKind> prizeKindByAmountCall(std::string_view call);
std::optional<PrizeKind> prizeKindByRuleKey(std::string_view key);
std::optional<PrizeKind> prizeKindByClaimButton(std::string_view button);

}  // namespace quorlani
