/*
 * Registers the live's fields by name so that PXJSONModel can fill them from a reply, with the one
 * differing key, "lid", mapped onto liveId by a static initialiser.
 */
#include "broadcast/screens/PXLiveInfoModel.h"

#include "models/PXJSONModel.h"

// The registered names double as reply keys, so changing one here changes which key fills the
// field. The os::Value fields are declared as "NSString" because their C++ type does not say they
// hold text.
OS_REGISTER(PXLiveInfoModel) {
  c.property("uid", &PXLiveInfoModel::uid, "NSString");
  c.property("cid", &PXLiveInfoModel::cid);
  c.property("type", &PXLiveInfoModel::type);
  c.property("url", &PXLiveInfoModel::url, "NSString");
  c.property("streamName", &PXLiveInfoModel::streamName, "NSString");
  c.property("liveId", &PXLiveInfoModel::liveId);
  c.property("title", &PXLiveInfoModel::title, "NSString");
  c.property("pwd", &PXLiveInfoModel::pwd, "NSString");
  c.property("fee", &PXLiveInfoModel::fee);
  c.property("isPush", &PXLiveInfoModel::isPush);
  c.property("total", &PXLiveInfoModel::total);
  c.property("ngb", &PXLiveInfoModel::ngb);
  c.property("conversationId", &PXLiveInfoModel::conversationId, "NSString");
  c.property("likeZipUrl", &PXLiveInfoModel::likeZipUrl, "NSString");
}

// The model's only rename: the live id travels as "lid".
[[maybe_unused]] static const bool kLiveInfoRenamed =
    (PXJSONModel::setJSONKey_forProperty(PXLiveInfoModel::staticClassInfo(), "lid", "liveId"), true);

void PXLiveInfoModel::fillFrom(const os::Value& reply) { PXJSONModel::fill(*this, reply); }
