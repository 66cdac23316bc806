#pragma once
// The invitation records: InviteInfoModel (the "user.invite" type 1 reply: diamonds
// earned, the user's invite code, the bind button's title and the rules as HTML) and
// PXRewardModel (one invited user and what that user contributed).

#include <cstdint>
#include <string>

#include "framework/model/KRModel.h"
#include "os/gfx/AttributedString.h"

class InviteInfoModel : public KRModel {
  OS_CLASS(InviteInfoModel, KRModel)
 public:
  std::int64_t inviteJewel = 0;
  os::Value inviteCanStr;   // the bind button's title; empty or missing hides it
  std::int64_t inviteCode = 0;
  os::Value inviteRule;     // HTML
  os::Value inviteUrl;

  std::string inviteCanText() const { return inviteCanStr.isString() ? inviteCanStr.str() : std::string(); }
  std::string inviteRuleText() const { return inviteRule.isString() ? inviteRule.str() : std::string(); }
};

class PXRewardModel : public KRModel {
  OS_CLASS(PXRewardModel, KRModel)
 public:
  std::int64_t uid = 0;
  os::Value about;
  os::Value head;
  std::int64_t live = 0;
  os::Value name;
  std::int64_t gender = 0;
  std::int64_t level = 0;
  std::int64_t value = 0;  // diamonds the user contributed
  os::Value temp;
};

// The readable text of an HTML fragment: tags dropped, line breaks for <br> and the
// ends of paragraphs, blocks and list items, the common character references decoded
// and runs of blanks folded into one.
std::string PXPlainTextFromHTML(const std::string& html);
// The same text with its runs: bold (<b>, <strong>, headings, font-weight), italic
// (<i>, <em>, font-style), underline (<u>, text-decoration), colour (<font color>,
// style color) and size (headings, font-size in points), over `base`.
os::gfx::AttributedString PXAttributedTextFromHTML(const std::string& html, const os::gfx::TextAttributes& base = {});
