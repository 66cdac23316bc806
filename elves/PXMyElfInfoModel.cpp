/*
 * Copies a server dictionary into a new elf record, one key per field, with no checks between
 * fields. The my-elf page uses it both for the elves on offer and for the answer to a claim.
 */
#include "elves/public/PXMyElfInfoModel.h"

#include "elves/PXElfReading.h"

std::shared_ptr<PXMyElfInfoModel> PXMyElfInfoModel::modelWithValue(const os::Value& value) {
  // Null tells the caller that the value was no record at all; the loop over the elves on offer
  // relies on this to skip such entries.
  if (!value.isDictionary()) return nullptr;
  using namespace elfread;
  os::Dictionary d = value.dict();
  auto m = std::make_shared<PXMyElfInfoModel>();
  m->result = integer(d, "result");
  m->remark = text(d, "remark");
  // The one field whose name differs from its key. It is the id sent as petId when an elf is
  // claimed, and is separate from userPetId and petBaseId.
  m->ElfId = integer(d, "id");
  m->userPetId = integer(d, "userPetId");
  m->petBaseId = integer(d, "petBaseId");
  m->uid = integer(d, "uid");
  m->nick = text(d, "nick");
  m->ico = text(d, "ico");
  m->currLevel = integer(d, "currLevel");
  m->rank = integer(d, "rank");
  // Height, weight and rate are read as real numbers to keep their fractions; the other numbers
  // are whole.
  m->height = real(d, "height");
  m->weight = real(d, "weight");
  m->status = integer(d, "status");
  m->hatchLength = integer(d, "hatchLength");
  m->remainHatchLength = integer(d, "remainHatchLength");
  m->needJewel = integer(d, "needJewel");
  m->remainHatchHours = integer(d, "remainHatchHours");
  m->remainHatchStr = text(d, "remainHatchStr");
  m->rate = real(d, "rate");
  m->isShow = flag(d, "isShow");
  m->isMount = flag(d, "isMount");
  m->refer = integer(d, "refer");
  m->canUp = integer(d, "canUp");
  m->currLevelExp = integer(d, "currLevelExp");
  m->nextLevelExp = integer(d, "nextLevelExp");
  m->exp = integer(d, "exp");
  m->rareId = integer(d, "rareId");
  m->privilege = integer(d, "privilege");
  m->attr = integer(d, "attr");
  m->plus = integer(d, "plus");
  m->needProp = integer(d, "needProp");
  m->patchNum = integer(d, "patchNum");
  m->currPatchNum = integer(d, "currPatchNum");
  m->petPatchNum = integer(d, "petPatchNum");
  m->currPetPatchNum = integer(d, "currPetPatchNum");
  m->totalNeedPatch = integer(d, "totalNeedPatch");
  m->upTwoNick = text(d, "upTwoNick");
  m->currPropNum = integer(d, "currPropNum");
  m->pieceName = text(d, "pieceName");
  m->propName = text(d, "propName");
  m->upTwoIco = text(d, "upTwoIco");
  // Only the server's word: the list of elves on offer sets it to false after reading.
  m->isAdopt = flag(d, "isAdopt");
  m->elfUpgradePath = integer(d, "elfUpgradePath");
  m->petImages = text(d, "petImages");
  return m;
}
