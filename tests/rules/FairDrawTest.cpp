// The draw's commitment, its sequence and the check of a revealed seed, on their own. The expected
// values were computed apart from this code, from the scheme as docs/match.md writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "rules/FairDraw.hpp"

namespace quorlani {
namespace {

// A fixed seed keeps the expected values below the same on every run.
const std::string kSeed(64, '0');

TEST(FairDrawScheme, CommitmentAndSequenceFollowTheWrittenScheme) {
  EXPECT_EQ(FairDraw::Commitment(kSeed, "match"), "4115d96f9429e45f60b8ebd8251e10fdf3637f2fd2061f8efb1c175200618cde");
  const auto s = FairDraw::Sequence(kSeed);
  // Both ends of the sequence are pinned, in order, so a change in how the shuffle starts or
  // finishes shows up here.
  EXPECT_EQ(std::vector<std::int32_t>(s.begin(), s.begin() + 10),
            (std::vector<std::int32_t>{63, 59, 29, 37, 53, 48, 10, 62, 5, 40}));
  EXPECT_EQ(std::vector<std::int32_t>(s.end() - 3, s.end()), (std::vector<std::int32_t>{87, 33, 55}));
  // Sorted as a copy and compared with 1 to 90: a repeated number would push a missing one out, so
  // equality proves that none is lost or doubled.
  auto sorted = s;
  std::sort(sorted.begin(), sorted.end());
  std::array<std::int32_t, 90> all{};
  std::iota(all.begin(), all.end(), 1);
  EXPECT_EQ(sorted, all) << "each of 1..90 once";
  EXPECT_NE(FairDraw::Commitment(kSeed, "other room"), FairDraw::Commitment(kSeed, "match")) << "bound to the room";
}

TEST(FairDrawScheme, NewSeedsAreWellFormedAndDiffer) {
  // A fixed generator seed makes the run repeatable, so the inequalities below cannot fail by
  // chance. Both seeds come from one source, the second continuing where the first stopped.
  Mt19937Source source(7);
  const std::string a = FairDraw::NewSeed(source), b = FairDraw::NewSeed(source);
  EXPECT_TRUE(FairDraw::WellFormed(a));
  EXPECT_TRUE(FairDraw::WellFormed(b));
  EXPECT_NE(a, b);
  EXPECT_NE(FairDraw::Sequence(a), FairDraw::Sequence(b));
}

TEST(FairDrawScheme, TheCheckOfARevealedSeed) {
  const auto s = FairDraw::Sequence(kSeed);
  const std::string commitment = FairDraw::Commitment(kSeed, "match");
  // The first 30 calls, as in a match that ends before the numbers run out.
  std::vector<std::int32_t> honest(s.begin(), s.begin() + 30);
  std::vector<std::int32_t> swapped = honest;
  // Both numbers belong to the draw but their order is wrong. The first difference is at index 11,
  // which the verdict counts from one as call 12.
  std::swap(swapped[11], swapped[12]);
  std::vector<std::int32_t> foreign = honest;
  // The last number of the sequence cannot be among the first 30, so it is foreign here. By the
  // values pinned above, call 5 was 55 where the seed gives 53.
  foreign[4] = s[89];
  struct Row {
    std::string commitment, room, seed;
    std::vector<std::int32_t> called;
    std::string verdict;
  };
  // The check covers just the numbers called so far, so 30, all 90 and none pass alike. A
  // well-formed but different seed, a malformed one and another room share one verdict, because
  // the commitment fails before the calls matter.
  const Row rows[] = {
      {commitment, "match", kSeed, honest, "Fair draw verified"},
      {commitment, "match", kSeed, std::vector<std::int32_t>(s.begin(), s.end()), "Fair draw verified"},
      {commitment, "match", kSeed, {}, "Fair draw verified"},
      {commitment, "match", std::string(63, '0') + "1", honest,
       "Draw check failed: the revealed seed does not match the commitment"},
      {commitment, "match", "not hex", honest, "Draw check failed: the revealed seed does not match the commitment"},
      {commitment, "another room", kSeed, honest, "Draw check failed: the revealed seed does not match the commitment"},
      {"", "match", kSeed, honest, "Draw check failed: no commitment was published"},
      {commitment, "match", kSeed, swapped,
       "Draw check failed: call 12 was " + std::to_string(s[12]) + ", the seed gives " + std::to_string(s[11])},
      {commitment, "match", kSeed, foreign,
       "Draw check failed: call 5 was " + std::to_string(s[89]) + ", the seed gives " + std::to_string(s[4])},
  };
  // The trace names the row, since a failure in the loop would otherwise point at the same line
  // for each of them.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.verdict + " / " + r.room + " / " + std::to_string(r.called.size()));
    EXPECT_EQ(FairDraw::Check(r.commitment, r.room, r.seed, r.called), r.verdict);
  }
}

}  // namespace
}  // namespace quorlani
