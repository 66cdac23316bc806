/*
 * Turns one shop item's JSON object into a PXPropsModel, reading each key through the elfread
 * helpers and giving null for a value that is not an object.
 */
#include "elves/PXPropsModel.h"

#include "elves/PXElfReading.h"

std::shared_ptr<PXPropsModel> PXPropsModel::modelWithValue(const os::Value& value) {
  if (!value.isDictionary()) return nullptr;
  using namespace elfread;
  os::Dictionary d = value.dict();
  auto m = std::make_shared<PXPropsModel>();
  m->ElfId = integer(d, "id");
  m->name = text(d, "name");
  m->ico = text(d, "ico");
  m->price = integer(d, "price");
  m->type = integer(d, "type");
  m->apply = integer(d, "apply");
  m->openStock = integer(d, "openStock");
  m->stock = integer(d, "stock");
  m->openUserStock = integer(d, "openUserStock");
  m->userStock = integer(d, "userStock");
  m->remark = text(d, "remark");
  m->expPlus = integer(d, "expPlus");
  m->effect = integer(d, "effect");
  m->receChance = integer(d, "receChance");
  // Any other kind of value leaves applyPet empty, which is how hasApplyPet tells that the item
  // has none.
  if (d.get("applyPet").isDictionary()) m->applyPet = d.get("applyPet").dict();
  return m;
}
