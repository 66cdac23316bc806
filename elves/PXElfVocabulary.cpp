/*
 * Turns the numeric codes in elf data into display texts, colours and picture names. The functions
 * are pure lookups or formatters that share no state and can be called in any order. Codes outside
 * a table give nullopt or an empty string, so the caller decides whether to clear, keep or replace
 * what is on screen.
 */
#include "elves/PXElfVocabulary.h"

#include <algorithm>
#include <cstdio>

namespace PXElfVocabulary {

std::optional<std::string> rareText(std::int64_t rareId) {
  switch (rareId) {
    case 1: return "普通";
    case 2: return "稀有";
    case 3: return "传奇";
    default: return std::nullopt;
  }
}

std::optional<os::gfx::Color> shopNameColorWithRare(std::int64_t rareId) {
  switch (rareId) {
    case 1: return os::gfx::Color::rgb255(73, 150, 25);
    case 2: return os::gfx::Color::rgb255(142, 61, 0);
    case 3: return os::gfx::Color::rgb255(173, 39, 167);
    default: return std::nullopt;
  }
}

std::string shopCardBgImageWithRare(std::int64_t rareId) {
  return rareId >= 1 && rareId <= 3 ? "bg_card_lv" + std::to_string(rareId) : std::string();
}

std::string shopNameBgImageWithRare(std::int64_t rareId) {
  return rareId >= 1 && rareId <= 3 ? "bg_name_lv" + std::to_string(rareId) : std::string();
}

// Codes 0 and 2 name the level still to be reached and disable the button, 1 and 3 enable it, and
// 4 is the finished state. For example canUp 0 with upLevel 10 gives a disabled "10级可进阶";
// ascendLevel is used for code 2 alone.
std::optional<AdvanceButton> advanceButton(std::int64_t canUp, std::int64_t upLevel, std::int64_t ascendLevel) {
  switch (canUp) {
    case 0: return AdvanceButton{std::to_string(upLevel) + "级可进阶", false};
    case 1: return AdvanceButton{"可进阶", true};
    case 2: return AdvanceButton{std::to_string(ascendLevel) + "级可升华", false};
    case 3: return AdvanceButton{"可升华", true};
    case 4: return AdvanceButton{"已升华", false};
    default: return std::nullopt;
  }
}

// plus appears only in the ability text of privileges 3 to 5: privilege 3 with plus 5 gives
// "经验5%加成".
std::optional<PrivilegeTexts> privilegeTexts(std::int64_t privilege, std::int64_t plus) {
  const std::string p = std::to_string(plus);
  switch (privilege) {
    case 1: return PrivilegeTexts{"拥有基本能力", "自定义标语", "bg_skill_lv1"};
    case 2: return PrivilegeTexts{"拥有进阶能力", "精灵座驾", "bg_skill_lv2"};
    case 3: return PrivilegeTexts{"拥有专属能力", "经验" + p + "%加成", "bg_skill_lv3"};
    case 4: return PrivilegeTexts{"拥有专属能力", "收益" + p + "%加成", "bg_skill_lv3"};
    case 5: return PrivilegeTexts{"拥有专属能力", "充值" + p + "%加成", "bg_skill_lv3"};
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::string>> bonusTexts(double e, double p, double b) {
  if (e < 0 || p < 0 || b < 0) return std::nullopt;
  auto text = [](const char* what, double v) {
    char buf[64];
    // The doubled percent signs print one literal sign, and one decimal is kept: 12.34 becomes
    // "12.3%".
    std::snprintf(buf, sizeof buf, "%s%.1f%%加成", what, v);
    return std::string(buf);
  };
  std::vector<std::string> out;
  // The full set has its own order and must be caught before the general path, which would put
  // experience first. With e = 5, p = 0 and b = 10 the general path gives "经验5.0%加成", then
  // "充值10.0%加成".
  if (e > 0 && p > 0 && b > 0) return std::vector<std::string>{text("收益", p), text("充值", b), text("经验", e)};
  if (e > 0) out.push_back(text("经验", e));
  if (p > 0) out.push_back(text("收益", p));
  if (b > 0) out.push_back(text("充值", b));
  // A returned list therefore holds one to three texts, which the pop-up's button placement relies
  // on.
  if (out.empty()) return std::nullopt;
  return out;
}

std::string hoursToHatchText(std::int64_t hours) { return "需要" + std::to_string(hours) + "小时孵化"; }

std::string hatchingText(std::int64_t c) {
  // Pads to two digits without cutting longer numbers: 3661 seconds gives 01:01:01 and 360000
  // gives 100:00:00.
  auto two = [](std::int64_t v) { return (v <= 9 ? "0" : "") + std::to_string(v); };
  return "孵化中" + two(c / 3600) + ":" + two((c % 3600) / 60) + ":" + two(c % 60);
}

std::optional<double> fraction(std::int64_t have, std::int64_t need) {
  if (need <= 0) {
    if (have > 0) return 1.0;
    return std::nullopt;
  }
  float f = static_cast<float>(have) / static_cast<float>(need);
  // With a positive need, a negative have yields no fraction. Otherwise 30 of 40 gives 0.75, and
  // 50 of 40 is capped at 1.
  if (f < 0) return std::nullopt;
  return std::min(1.0, static_cast<double>(f));
}

}  // namespace PXElfVocabulary
