/*
 * Builds a carousel banner from one entry and registers its properties under the same names as the
 * entry's keys.
 */
#include "feeds/PXAdScrollModel.h"

OS_REGISTER(PXAdScrollModel) {
  c.property("name", &PXAdScrollModel::name, "NSString");
  c.property("photoUrl", &PXAdScrollModel::photoUrl, "NSString");
  c.property("linkUrl", &PXAdScrollModel::linkUrl, "NSString");
  c.property("bannerType", &PXAdScrollModel::bannerType);
  c.property("shareCode", &PXAdScrollModel::shareCode, "NSString");
}

// bannerType is converted to an integer here; the other fields stay as os::Value, so their readers
// do the conversion.
std::shared_ptr<PXAdScrollModel> PXAdScrollModel::fromDictionary(const os::Value& entry) {
  auto m = std::make_shared<PXAdScrollModel>();
  os::Dictionary d = entry.dict();
  m->name = d["name"];
  m->photoUrl = d["photoUrl"];
  m->linkUrl = d["linkUrl"];
  m->bannerType = d["bannerType"].toInt();
  m->shareCode = d["shareCode"];
  return m;
}
