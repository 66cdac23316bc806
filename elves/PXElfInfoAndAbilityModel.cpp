/*
 * Converts one reply dictionary into a record, field by field through the elfread helpers, so
 * missing keys still give a complete object and only a value that is not a dictionary gives null.
 */
#include "elves/PXElfInfoAndAbilityModel.h"

#include "elves/PXElfReading.h"

std::shared_ptr<PXElfInfoAndAbilityModel> PXElfInfoAndAbilityModel::modelWithValue(const os::Value& value) {
  // Null lets the detail card keep the record it already has. An empty dictionary passes this test
  // and gives a record full of defaults.
  if (!value.isDictionary()) return nullptr;
  using namespace elfread;
  os::Dictionary d = value.dict();
  auto m = std::make_shared<PXElfInfoAndAbilityModel>();
  m->ElfId = integer(d, "id");
  m->nextLevelExp = integer(d, "nextLevelExp");
  m->rate = integer(d, "rate");
  m->exp = integer(d, "exp");
  m->showImgs = text(d, "showImgs");
  m->hideImgs = text(d, "hideImgs");
  m->mountUserLevel = integer(d, "mountUserLevel");
  m->upNeedPiece = integer(d, "upNeedPiece");
  m->upNeedProp = integer(d, "upNeedProp");
  m->nick = text(d, "nick");
  m->remark = text(d, "remark");
  // Read through real() to keep fractions such as 1.75, which an integer field could not hold.
  m->weight = real(d, "weight");
  m->currLevel = integer(d, "currLevel");
  m->rareId = integer(d, "rareId");
  m->height = real(d, "height");
  m->currLevelExp = integer(d, "currLevelExp");
  m->attr = integer(d, "attr");
  m->ico = text(d, "ico");
  m->isShow = flag(d, "isShow");
  m->canUp = integer(d, "canUp");
  // Separate from ElfId; the detail card passes this one on for advancing and sublimation.
  m->userPetId = integer(d, "userPetId");
  m->hasSlogan = flag(d, "hasSlogan");
  m->hasMount = flag(d, "hasMount");
  m->expIncrease = real(d, "expIncrease");
  m->profitIncrease = real(d, "profitIncrease");
  m->buyIncrease = real(d, "buyIncrease");
  m->diySloganLevel = integer(d, "diySloganLevel");
  m->upLevel = integer(d, "upLevel");
  m->ascendLevel = integer(d, "ascendLevel");
  m->expIncreaseLevel = integer(d, "expIncreaseLevel");
  m->profitIncreaseLevel = integer(d, "profitIncreaseLevel");
  m->buyIncreaseLevel = integer(d, "buyIncreaseLevel");
  m->ascendNeedJewel = integer(d, "ascendNeedJewel");
  m->privilegeNum = integer(d, "privilegeNum");
  return m;
}
