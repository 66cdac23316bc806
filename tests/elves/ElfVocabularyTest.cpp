// The elf models' reading of reply objects and the shared tables of texts and values.

#include <gtest/gtest.h>

#include "app/utils/PXAppUtils.h"
#include "elves/PXElfBackModel.h"
#include "elves/PXElfVocabulary.h"
#include "elves/PXMallModel.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "elves/PXPropsModel.h"
#include "elves/PXSloganModel.h"

namespace {

TEST(ElfModels, ReadIdRenamesNumericTextAndMissingKeys) {
  auto elf = PXMyElfInfoModel::modelWithValue(
      os::Dictionary{{"id", 42}, {"ElfId", 7}, {"remainHatchLength", "3725"}, {"height", "0.5"}, {"isShow", true}});
  ASSERT_TRUE(elf);
  // The dictionary carries both "id" and "ElfId"; the value under "id" (42) fills the field, and
  // the 7 under "ElfId" is not used.
  EXPECT_EQ(elf->ElfId, 42);
  EXPECT_EQ(elf->remainHatchLength, 3725);
  EXPECT_DOUBLE_EQ(elf->height, 0.5);
  EXPECT_TRUE(elf->isShow);
  // Keys absent from the reply leave a number at 0 and a text empty, so a reader cannot tell a
  // missing status from a sent 0.
  EXPECT_EQ(elf->status, 0);
  EXPECT_EQ(elf->nick, "");

  // A nested object is turned into a model of its own, and the outer "id" goes to backPropId,
  // apart from the inner "id" of 5.
  auto back = PXElfBackModel::modelWithValue(os::Dictionary{{"id", 42}, {"applyPet", os::Dictionary{{"id", 5}, {"rareId", 3}}}});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->backPropId, 42);
  ASSERT_TRUE(back->applyPet);
  EXPECT_EQ(back->applyPet->rareId, 3);

  // Zero stock means sold out only while openStock is set: 1 with stock 0 is sold out, 0 with
  // stock 0 is not.
  auto prop = PXPropsModel::modelWithValue(os::Dictionary{{"id", 9}, {"openStock", 1}, {"stock", 0}});
  EXPECT_EQ(prop->ElfId, 9);
  EXPECT_TRUE(prop->isSoldOut());
  EXPECT_FALSE(PXPropsModel::modelWithValue(os::Dictionary{{"openStock", 0}, {"stock", 0}})->isSoldOut());

  // A value that is not a dictionary gives a null model, so callers have to check the result
  // before reading fields.
  EXPECT_FALSE(PXMyElfInfoModel::modelWithValue(os::Value("text")));
  EXPECT_FALSE(PXMallModel::modelWithValue(os::Array{}));
}

TEST(ElfVocabulary, RarityAttributeAndShopLookups) {
  EXPECT_EQ(*PXElfVocabulary::rareText(1), "普通");
  EXPECT_EQ(*PXElfVocabulary::rareText(2), "稀有");
  EXPECT_EQ(*PXElfVocabulary::rareText(3), "传奇");
  EXPECT_FALSE(PXElfVocabulary::rareText(4));
  struct Row {
    long long rare;
    int r, g, b;
  };
  for (Row row : {Row{1, 73, 150, 25}, Row{2, 142, 61, 0}, Row{3, 173, 39, 167}}) {
    EXPECT_EQ(*PXElfVocabulary::shopNameColorWithRare(row.rare), os::gfx::Color::rgb255(row.r, row.g, row.b)) << row.rare;
    EXPECT_EQ(PXElfVocabulary::shopCardBgImageWithRare(row.rare), "bg_card_lv" + std::to_string(row.rare));
    EXPECT_EQ(PXElfVocabulary::shopNameBgImageWithRare(row.rare), "bg_name_lv" + std::to_string(row.rare));
  }
  // The shop knows 1-3 only; the shared lookups band 0-1, 2, 3-5.
  EXPECT_FALSE(PXElfVocabulary::shopNameColorWithRare(4));
  // An unknown rarity gives an empty image name here, while the colour lookup gives no value at
  // all; the two need different checks.
  EXPECT_EQ(PXElfVocabulary::shopCardBgImageWithRare(0), "");
  EXPECT_EQ(*PXAppUtils::fetchElfNameColorWithRare(0), os::gfx::Color::rgb255(73, 150, 25));
  EXPECT_EQ(*PXAppUtils::fetchElfNameColorWithRare(5), os::gfx::Color::rgb255(173, 39, 167));
  EXPECT_FALSE(PXAppUtils::fetchElfNameColorWithRare(6));
}

TEST(ElfVocabulary, AdvanceButtonsAndPrivileges) {
  struct Row {
    long long canUp;
    const char* title;
    bool enabled;
  };
  // The two levels passed below, 10 and 20, appear only in the titles of states 0 and 2, the
  // disabled ones that name the level still to reach.
  for (Row row : {Row{0, "10级可进阶", false}, Row{1, "可进阶", true}, Row{2, "20级可升华", false},
                  Row{3, "可升华", true}, Row{4, "已升华", false}}) {
    auto b = PXElfVocabulary::advanceButton(row.canUp, 10, 20);
    ASSERT_TRUE(b) << row.canUp;
    EXPECT_EQ(b->title, row.title);
    EXPECT_EQ(b->enabled, row.enabled);
  }
  EXPECT_FALSE(PXElfVocabulary::advanceButton(5, 10, 20));

  struct Priv {
    long long value;
    const char *heading, *ability, *image;
  };
  // The 8 passed below is the percentage in the ability text of privileges 3 to 5, which share
  // heading and image; 1 and 2 do not show it.
  for (Priv p : {Priv{1, "拥有基本能力", "自定义标语", "bg_skill_lv1"}, Priv{2, "拥有进阶能力", "精灵座驾", "bg_skill_lv2"},
                 Priv{3, "拥有专属能力", "经验8%加成", "bg_skill_lv3"}, Priv{4, "拥有专属能力", "收益8%加成", "bg_skill_lv3"},
                 Priv{5, "拥有专属能力", "充值8%加成", "bg_skill_lv3"}}) {
    auto t = PXElfVocabulary::privilegeTexts(p.value, 8);
    ASSERT_TRUE(t) << p.value;
    EXPECT_EQ(t->heading, p.heading);
    EXPECT_EQ(t->ability, p.ability);
    EXPECT_EQ(t->image, p.image);
  }
  EXPECT_FALSE(PXElfVocabulary::privilegeTexts(0, 8));
  EXPECT_FALSE(PXElfVocabulary::privilegeTexts(6, 8));
}

TEST(ElfVocabulary, HatchTextsSlogansAndBarsWithoutDivisionByZero) {
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5, each part padded to two digits.
  EXPECT_EQ(PXElfVocabulary::hatchingText(3725), "孵化中01:02:05");
  EXPECT_EQ(PXElfVocabulary::hatchingText(3724), "孵化中01:02:04");
  // Hours neither roll over into days nor get cut to two digits.
  EXPECT_EQ(PXElfVocabulary::hatchingText(100 * 3600), "孵化中100:00:00");
  EXPECT_EQ(PXElfVocabulary::hoursToHatchText(2), "需要2小时孵化");

  struct Slot {
    long long type, seq;
    int slot;
  };
  // Slots count from 1 as (type - 1) * 2 + seq, so type 2 with seq 2 gives 4. Outside types 1-3
  // and seq 1-2 the answer is 0: without that limit type 1 with seq 3 would land on slot 3, which
  // belongs to type 2 with seq 1.
  for (Slot s : {Slot{1, 1, 1}, Slot{1, 2, 2}, Slot{2, 1, 3}, Slot{2, 2, 4}, Slot{3, 1, 5}, Slot{3, 2, 6}, Slot{4, 1, 0},
                 Slot{1, 3, 0}}) {
    PXSloganModel m;
    m.type = s.type;
    m.seq = s.seq;
    EXPECT_EQ(m.slot(), s.slot) << s.type << "/" << s.seq;
  }

  // 6 of 4 would be 1.5; the fraction is capped at 1.
  EXPECT_DOUBLE_EQ(*PXElfVocabulary::fraction(6, 4), 1.0);
  EXPECT_DOUBLE_EQ(*PXElfVocabulary::fraction(1, 4), 0.25);
  EXPECT_DOUBLE_EQ(*PXElfVocabulary::fraction(3, 0), 1.0);  // nothing needed, something held: full
  EXPECT_FALSE(PXElfVocabulary::fraction(0, 0));             // nothing at all: the bar stays
}

}  // namespace
