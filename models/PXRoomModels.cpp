// The room's model classes as the runtime sees them: their fields in declared order,
// which is also the order they are written to JSON.

#include "models/PXAdScrollModel.h"
#include "models/PXAdminModel.h"
#include "models/PXAnchor.h"
#include "models/PXJSONModel.h"
#include "models/PXLiveModel.h"
#include "models/PXLiveRoomModel.h"

// Each quoted name is also the JSON key, matched with its case: changing one here stops replies
// from filling the field and changes the key that JSONObject writes.
OS_REGISTER(PXAnchor) {
  c.property("head", &PXAnchor::head, "NSString");
  c.property("headHD", &PXAnchor::headHD, "NSString");
  c.property("name", &PXAnchor::name, "NSString");
  c.property("uid", &PXAnchor::uid, "NSString");
  c.property("level", &PXAnchor::level);
  c.property("city", &PXAnchor::city, "NSString");
  c.property("focus", &PXAnchor::focus);
}

OS_REGISTER(PXAdScrollModel) {
  c.property("name", &PXAdScrollModel::name, "NSString");
  c.property("photoUrl", &PXAdScrollModel::photoUrl, "NSString");
  c.property("sharePhoto", &PXAdScrollModel::sharePhoto, "NSString");
  c.property("linkUrl", &PXAdScrollModel::linkUrl, "NSString");
  c.property("startTime", &PXAdScrollModel::startTime, "NSString");
  c.property("endTime", &PXAdScrollModel::endTime, "NSString");
  c.property("bannerType", &PXAdScrollModel::bannerType);
  c.property("userType", &PXAdScrollModel::userType);
  c.property("valid", &PXAdScrollModel::valid);
  c.property("index", &PXAdScrollModel::index);
  // Filled straight from the JSON key "id"; the rename at the end of the file concerns PXLiveModel
  // alone.
  c.property("id", &PXAdScrollModel::id);
  c.property("totalPhoto", &PXAdScrollModel::totalPhoto, "NSString");
  c.property("totalUrl", &PXAdScrollModel::totalUrl, "NSString");
  c.property("versionCode", &PXAdScrollModel::versionCode, "NSString");
  c.property("shareCode", &PXAdScrollModel::shareCode, "NSString");
}

OS_REGISTER(PXAdminModel) {
  // Declared as text, so a reply's numeric 1024 arrives as "1024", as it does for the uid of
  // PXAnchor and PXLiveModel.
  c.property("uid", &PXAdminModel::uid, "NSString");
  c.property("about", &PXAdminModel::about, "NSString");
  c.property("head", &PXAdminModel::head, "NSString");
  c.property("name", &PXAdminModel::name, "NSString");
  c.property("level", &PXAdminModel::level);
  c.property("gender", &PXAdminModel::gender);
}

OS_REGISTER(PXLiveModel) {
  // The field is an os::Value, whose C++ type does not tell what it should hold, so the class is
  // named; number fields need no name.
  c.property("cover", &PXLiveModel::cover, "NSString");
  c.property("cover1", &PXLiveModel::cover1, "NSString");
  c.property("enterFee", &PXLiveModel::enterFee);
  c.property("head", &PXLiveModel::head, "NSString");
  // This name must stay equal to the one passed to the rename below. With {"id": 42, "liveId": 7}
  // the field becomes 42, and it is written back as "id".
  c.property("liveId", &PXLiveModel::liveId);
  c.property("name", &PXLiveModel::name, "NSString");
  c.property("pwd", &PXLiveModel::pwd);
  c.property("startTime", &PXLiveModel::startTime, "NSString");
  c.property("status", &PXLiveModel::status);
  c.property("title", &PXLiveModel::title, "NSString");
  c.property("type", &PXLiveModel::type);
  c.property("uid", &PXLiveModel::uid, "NSString");
  c.property("watchCount", &PXLiveModel::watchCount);
  // Text here but an integer in PXLiveRoomModel: a JSON 120 becomes "120" in a list entry and 120
  // in a room.
  c.property("num", &PXLiveModel::num, "NSString");
  c.property("level", &PXLiveModel::level);
  c.property("city", &PXLiveModel::city, "NSString");
  // Read-only to the runtime: the getter answers httpUrl or url, and nothing the
  // JSON says under this name is ever seen.
  c.computed("StreamUrl", "T@\"NSString\",R,N", [](const PXLiveModel& m) { return m.StreamUrl(); });
  c.property("url", &PXLiveModel::url, "NSString", os::kStrong);
  // StreamUrl tests only that this holds a text, so an empty text would still win over url.
  c.property("httpUrl", &PXLiveModel::httpUrl, "NSString", os::kStrong);
  c.property("cellHeight", &PXLiveModel::cellHeight);
}

// Filling the same room again merges: after a reply with cost 10, one without "cost" leaves 10,
// and only an explicit 0 or null clears it.
OS_REGISTER(PXLiveRoomModel) {
  // The class name tells fill what to create. Each JSON object makes a new anchor, so keys it
  // lacks fall back to defaults, and a pointer kept to the former anchor misses the update. JSON
  // null leaves no anchor.
  c.property("anchor", &PXLiveRoomModel::anchor, "PXAnchor");
  c.property("title", &PXLiveRoomModel::title, "NSString");
  c.property("liveId", &PXLiveRoomModel::liveId);
  c.property("income", &PXLiveRoomModel::income);
  c.property("num", &PXLiveRoomModel::num);
  c.property("status", &PXLiveRoomModel::status);
  c.property("streamName", &PXLiveRoomModel::streamName, "NSString");
  c.property("url", &PXLiveRoomModel::url, "NSString");
  c.property("type", &PXLiveRoomModel::type);
  c.property("cost", &PXLiveRoomModel::cost);
  c.property("hasPwd", &PXLiveRoomModel::hasPwd);
  c.property("pwd", &PXLiveRoomModel::pwd, "NSString");
  c.property("timeLong", &PXLiveRoomModel::timeLong);
  c.property("admin", &PXLiveRoomModel::admin);
  c.property("liveBanner", &PXLiveRoomModel::liveBanner, "PXAdScrollModel");
  c.property("likeZipUrl", &PXLiveRoomModel::likeZipUrl, "NSString");
  c.property("elfInfoModel", &PXLiveRoomModel::elfInfoModel, "NSDictionary");
  c.property("conversationId", &PXLiveRoomModel::conversationId, "NSString");
  // isBlockedByAnchor reads this: "3" sent as text converts to 3 and blocks, 1 does not, and null
  // resets it to 0.
  c.property("black", &PXLiveRoomModel::black);
  c.property("forbid", &PXLiveRoomModel::forbid);
  c.property("watchers", &PXLiveRoomModel::watchers, "NSArray");
  c.property("msg", &PXLiveRoomModel::msg, "NSString");
}

// A list entry's "id" is its live id; a "liveId" key in a list entry means nothing.
[[maybe_unused]] static const bool kLiveModelRenamed =
    (PXJSONModel::setJSONKey_forProperty(PXLiveModel::staticClassInfo(), "id", "liveId"), true);
