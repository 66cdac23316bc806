#include "feeds/PXNewestModel.h"

OS_REGISTER(PXNewestModel) {}

std::shared_ptr<PXNewestModel> PXNewestModel::fromDictionary(const os::Value& entry) {
  auto m = std::make_shared<PXNewestModel>();
  os::Dictionary d = entry.dict();
  m->liveId = d["id"].toInt();
  m->uid = d["uid"];
  m->name = d["name"];
  m->head = d["head"];
  m->headHD = d["headHD"];
  m->level = d["level"].toInt();
  m->city = d["city"];
  m->title = d["title"];
  m->cover = d["cover"];
  m->watchCount = d["watchCount"].toInt();
  m->url = d["url"];
  return m;
}
