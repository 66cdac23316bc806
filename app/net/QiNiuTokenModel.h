#pragma once
// QiNiuTokenModel — the upload token reply of "qiniu.getToken".

#include <memory>
#include <string>

#include "os/core/Object.h"

class QiNiuTokenModel : public os::Object {
  OS_CLASS(QiNiuTokenModel, os::Object)
 public:
  std::string uptoken;     // "uptoken": the storage token, also sent as "x:token"
  std::string fileName;    // "fileName": second half of the object key
  std::string key;         // "key": first half of the object key
  std::string bucketName;  // "bucketName": kept, not used

  // A model read from the reply's top level (absent keys stay empty).
  static std::shared_ptr<QiNiuTokenModel> tokenModelWithDict(const os::Value& dict);
};
