#pragma once
// The small vocabularies every elf screen shares: rarity texts, advance-button states,
// privileges, hatching texts, the progress fractions of the bars.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/gfx/Color.h"

namespace PXElfVocabulary {

// "普通", "稀有", "传奇" for 1-3; none otherwise.
std::optional<std::string> rareText(std::int64_t rareId);
// The shop's own lookups: exactly 1-3 (no banding).
std::optional<os::gfx::Color> shopNameColorWithRare(std::int64_t rareId);
std::string shopCardBgImageWithRare(std::int64_t rareId);  // "" when none
std::string shopNameBgImageWithRare(std::int64_t rareId);

// The advance button of the detail card by canUp (0-4); none leaves it as it was.
struct AdvanceButton {
  std::string title;
  bool enabled = false;
};
std::optional<AdvanceButton> advanceButton(std::int64_t canUp, std::int64_t upLevel, std::int64_t ascendLevel);

// The result pop-up's heading, ability text and ability picture by privilege (1-5).
struct PrivilegeTexts {
  std::string heading;
  std::string ability;
  std::string image;
};
std::optional<PrivilegeTexts> privilegeTexts(std::int64_t privilege, std::int64_t plus);

// The exclusive bonus texts "经验%.1f%%加成", "收益%.1f%%加成", "充值%.1f%%加成" of the
// bonuses present (above 0), in the order the cards place them: one or two in the
// order E, P, B; all three as P, B, E. None when no bonus is present or one is
// negative (no row of the table applies).
std::optional<std::vector<std::string>> bonusTexts(double expIncrease, double profitIncrease, double buyIncrease);

// "需要%zd小时孵化".
std::string hoursToHatchText(std::int64_t hours);
// "孵化中HH:MM:SS" (hours grow to three digits when needed).
std::string hatchingText(std::int64_t seconds);

// have / need capped at 1; a need of 0 gives a full bar when something is held and
// none (nullopt: keep the bar) when nothing is; never a division by zero.
std::optional<double> fraction(std::int64_t have, std::int64_t need);

}  // namespace PXElfVocabulary
