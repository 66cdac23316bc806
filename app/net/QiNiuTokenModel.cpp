/*
 * Reads an upload token reply into a model; nil and null entries become empty text, and values of
 * other kinds are taken through their description.
 */
#include "app/net/QiNiuTokenModel.h"

OS_REGISTER(QiNiuTokenModel) {}

std::shared_ptr<QiNiuTokenModel> QiNiuTokenModel::tokenModelWithDict(const os::Value& dict) {
  auto m = std::make_shared<QiNiuTokenModel>();
  os::Dictionary d = dict.dict();
  auto text = [&](const char* k) {
    os::Value v = d.get(k);
    return v.isNil() || v.isNull() ? std::string() : v.description();
  };
  m->uptoken = text("uptoken");
  m->fileName = text("fileName");
  m->key = text("key");
  m->bucketName = text("bucketName");
  return m;
}
