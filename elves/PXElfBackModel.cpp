/*
 * Turns a dictionary into a backpack item, reading field by field through shared typed helpers and
 * leaving the nested elf to its own model's factory.
 */
#include "elves/PXElfBackModel.h"

#include "elves/PXElfReading.h"

std::shared_ptr<PXElfBackModel> PXElfBackModel::modelWithValue(const os::Value& value) {
  // Anything but a dictionary gives null instead of an empty item, so callers have to test the
  // result.
  if (!value.isDictionary()) return nullptr;
  using namespace elfread;
  os::Dictionary d = value.dict();
  auto m = std::make_shared<PXElfBackModel>();
  m->backPropId = integer(d, "id");
  m->num = integer(d, "num");
  m->name = text(d, "name");
  m->ico = text(d, "ico");
  m->remark = text(d, "remark");
  m->targePetName = text(d, "targePetName");
  m->effect = integer(d, "effect");
  m->type = integer(d, "type");
  m->petPatchNum = integer(d, "petPatchNum");
  m->patchNum = integer(d, "patchNum");
  m->currPatchNum = integer(d, "currPatchNum");
  m->totalNeedPatch = integer(d, "totalNeedPatch");
  m->expPlus = integer(d, "expPlus");
  m->nick = text(d, "nick");
  m->isShow = flag(d, "isShow");
  // The nested value is passed on unchecked. PXElfBagCell allows for a null applyPet, and other
  // readers should too.
  m->applyPet = PXMyElfInfoModel::modelWithValue(d.get("applyPet"));
  return m;
}
