#include "feeds/PXLiveModel.h"

OS_REGISTER(PXLiveModel) {}

std::shared_ptr<PXLiveModel> PXLiveModel::fromDictionary(const os::Value& entry) {
  auto m = std::make_shared<PXLiveModel>();
  os::Dictionary d = entry.dict();
  m->cover = d["cover"];
  m->cover1 = d["cover1"];
  m->enterFee = d["enterFee"].toInt();
  m->head = d["head"];
  m->liveId = d["id"].toInt();
  m->name = d["name"];
  m->pwd = d["pwd"].toInt();
  m->startTime = d["startTime"];
  m->status = d["status"].toInt();
  m->title = d["title"];
  m->type = d["type"].toInt();
  m->uid = d["uid"];
  m->watchCount = d["watchCount"].toInt();
  m->level = d["level"].toInt();
  m->city = d["city"];
  m->url = d["url"];
  m->httpUrl = d["httpUrl"];
  return m;
}
