// The slogan screen against the devserver's elves world: loading, locking with the
// banner, the 12-unit cut, saving, showing and hiding, and the reset.

#include <gtest/gtest.h>

#include "app/utils/PXAppUtils.h"
#include "elves/PXPokemonPosterController.h"
#include "os/ui/ProgressHUD.h"
#include "tests/elves/ElvesFixture.h"

namespace ElfSloganTest_ {

using os::ui::ControlStateNormal;

class ElfSloganTest : public px::test::ElvesTest {
 protected:
  explicit ElfSloganTest(const std::string& uid = devserver::world::kElvesTrainerUid) : ElvesTest(uid) {}

  std::shared_ptr<PXPokemonPosterController> screen() {
    auto s = std::make_shared<PXPokemonPosterController>();
    s->view();
    show(s);
    return s;
  }
  static std::string title(const std::shared_ptr<PXHideButton>& b) {
    return b->titleForState(ControlStateNormal).value_or("");
  }
  // Every text the window's overlays show now.
  std::vector<std::string> hudTexts() {
    loop().runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window_->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v))
        if (h->isShowing() && !h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
    return out;
  }
};

class LockedSloganTest : public ElfSloganTest {
 protected:
  LockedSloganTest() : ElfSloganTest(devserver::world::kDemoUid) {}
};

TEST_F(ElfSloganTest, LoadEditSaveShowHideAndReset) {
  auto s = screen();
  ASSERT_EQ(s->sloganArray.size(), 6u);
  EXPECT_TRUE(s->hasSlogan);
  os::Value uid = sent("live.pet", "loadPetSlogan")[0].get("uid");
  EXPECT_TRUE(uid.isNumber());
  EXPECT_EQ(uid.toInt(), 10077);
  EXPECT_EQ(s->textFields[0]->text(), "欢迎来到直播间");
  EXPECT_EQ(s->textFields[5]->text(), "精灵陪你看直播");
  EXPECT_EQ(title(s->hideBtns[0]), "显示中");
  EXPECT_EQ(title(s->hideBtns[3]), "隐藏");
  EXPECT_EQ(s->textFields[3]->textColor(), PXAppUtils::colorWithHexString("999999"));
  EXPECT_TRUE(s->textFields[0]->isEnabled());
  snapshot("elf-slogans");

  // A 13th character is cut on the editing change.
  s->textFields[1]->setText("一二三四五六七八九十壹贰叁");
  s->textFields[1]->sendActionsForControlEvents(os::ui::ControlEventEditingChanged);
  EXPECT_EQ(s->textFields[1]->text(), "一二三四五六七八九十壹贰");

  // Saving sends every record, the untouched ones too, and shows the server's text.
  tapSending(s->saveBtn);
  auto saves = sent("live.pet", "setSlogan");
  ASSERT_EQ(saves.size(), 1u);
  auto list = saves[0].get("slogans").array();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[1].dict().get("slogan").str(), "一二三四五六七八九十壹贰");
  EXPECT_EQ(list[2].dict().get("slogan").str(), "谢谢你的礼物");
  EXPECT_TRUE(list[0].dict().get("isOpen").isNil());
  EXPECT_EQ(hudTexts(), std::vector<std::string>{"保存成功"});

  // Hiding the first: "isOpen" 0 with the field's current text; grey on success.
  s->textFields[0]->setText("大家好");
  tapSending(s->hideBtns[0]);
  auto hide = sent("live.pet", "setSlogan").back().get("slogans").array();
  ASSERT_EQ(hide.size(), 1u);
  EXPECT_EQ(hide[0].dict().get("id").toInt(), 1);
  EXPECT_EQ(hide[0].dict().get("slogan").str(), "大家好");
  EXPECT_EQ(hide[0].dict().get("isOpen").toInt(), 0);
  EXPECT_EQ(title(s->hideBtns[0]), "隐藏");
  EXPECT_EQ(s->textFields[0]->textColor(), PXAppUtils::colorWithHexString("999999"));
  EXPECT_EQ(s->sloganArray[0]->isOpen, 1);  // the record waits for the next load
  tapSending(s->hideBtns[0]);
  EXPECT_EQ(sent("live.pet", "setSlogan").back().get("slogans").array()[0].dict().get("isOpen").toInt(), 1);
  EXPECT_EQ(title(s->hideBtns[0]), "显示中");

  // Reset: "取消" sends nothing; "确定" brings the defaults back.
  tap(s->resetBtn);
  ASSERT_TRUE(s->resetAlert);
  EXPECT_EQ(s->resetAlert->title(), "重置标语");
  EXPECT_EQ(s->resetAlert->message(), "重置标语即还原为官方默认标语");
  s->resetAlert->tapButtonAtIndex(0);
  settleAll();
  EXPECT_TRUE(sent("live.pet", "resetSlogan").empty());
  tap(s->resetBtn);
  sending([&] { s->resetAlert->tapButtonAtIndex(1); });
  EXPECT_EQ(sent("live.pet", "resetSlogan").size(), 1u);
  EXPECT_EQ(s->textFields[0]->text(), "欢迎来到直播间");
  EXPECT_EQ(s->textFields[1]->text(), "点个关注吧");
}

TEST_F(ElfSloganTest, RepliesWithoutSlogansKeepTheFields) {
  auto s = screen();
  server().queueReply("live.pet", devserver::Reply::json(os::Dictionary{{"state", true}, {"slogans", os::Array{}}}));
  s->textFields[2]->setText("我的标语");
  tap(s->resetBtn);
  sending([&] { s->resetAlert->tapButtonAtIndex(1); });
  EXPECT_EQ(s->textFields[2]->text(), "我的标语");
  EXPECT_EQ(s->sloganArray.size(), 6u);

  // A record without a slot is saved with its own text.
  auto extra = std::make_shared<PXSloganModel>();
  extra->id = 99;
  extra->slogan = "旧标语";
  extra->type = 4;
  extra->seq = 1;
  s->sloganArray.push_back(extra);
  tapSending(s->saveBtn);
  auto list = sent("live.pet", "setSlogan").back().get("slogans").array();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[6].dict().get("slogan").str(), "旧标语");
  EXPECT_EQ(list[2].dict().get("slogan").str(), "我的标语");
}

TEST_F(LockedSloganTest, LockedFieldsDropTheBannerForFiveSeconds) {
  auto s = screen();
  EXPECT_FALSE(s->hasSlogan);
  ASSERT_EQ(s->sloganArray.size(), 6u);
  for (auto& f : s->textFields) EXPECT_FALSE(f->isEnabled());
  EXPECT_EQ(s->textFields[0]->text(), "欢迎来到直播间");

  auto field = s->textFields[2];
  window_->tap(field->convertPoint_toView({10, 10}, nullptr));
  ASSERT_TRUE(s->bannerLabel);
  EXPECT_TRUE(s->isExpend);
  EXPECT_EQ(s->bannerLabel->text(), PXPokemonPosterController::kLockedText);
  loop().advance(0.6);
  EXPECT_DOUBLE_EQ(s->bannerLabel->y(), 64);
  window_->tap(field->convertPoint_toView({10, 10}, nullptr));  // ignored while down
  loop().advance(5);
  EXPECT_TRUE(s->isExpend);
  loop().advance(2.0);
  EXPECT_DOUBLE_EQ(s->bannerLabel->y(), 0);
  EXPECT_FALSE(s->isExpend);

  // Show and hide stay usable.
  tapSending(s->hideBtns[0]);
  EXPECT_EQ(title(s->hideBtns[0]), "隐藏");
}

TEST_F(LockedSloganTest, AnEmptyListLeavesTheFieldsOpen) {
  server().queueReply("live.pet",
                      devserver::Reply::json(os::Dictionary{{"state", true}, {"hasSlogan", false}, {"slogans", os::Array{}}}));
  auto s = screen();
  EXPECT_FALSE(s->hasSlogan);
  EXPECT_TRUE(s->sloganArray.empty());
  EXPECT_TRUE(s->textFields[0]->isEnabled());
  EXPECT_EQ(s->textFields[0]->text(), "");
  // Nothing is locked, so a tap on a group view drops no banner.
  s->dropBanner();
  EXPECT_FALSE(s->isExpend);
  EXPECT_FALSE(s->bannerLabel);
}

TEST(ElfSlogans, TheCutKeepsTwelveUnitsAndWholeCharacters) {
  EXPECT_EQ(PXPokemonPosterController::cutSlogan("abcdefghijkl"), "abcdefghijkl");
  EXPECT_EQ(PXPokemonPosterController::cutSlogan("abcdefghijklm"), "abcdefghijkl");
  // An emoji (two units) across the 12th unit goes whole.
  EXPECT_EQ(PXPokemonPosterController::cutSlogan("abcdefghijk\U0001F600"), "abcdefghijk");
  EXPECT_EQ(PXPokemonPosterController::cutSlogan("abcdefghij\U0001F600x"), "abcdefghij\U0001F600");
}

}  // namespace ElfSloganTest_
