/*
 * Binds the reply's field names to the row's members by name and hands out the fan's id as text.
 */
#include "accounts/relations/PXFollowModel.h"

OS_REGISTER(PXFollowModel) {
  c.property("uid", &PXFollowModel::uid, "NSString");
  c.property("name", &PXFollowModel::name, "NSString");
  c.property("head", &PXFollowModel::head, "NSString");
  c.property("gender", &PXFollowModel::gender);
  c.property("about", &PXFollowModel::about, "NSString");
  c.property("value", &PXFollowModel::value);
  c.property("temp", &PXFollowModel::temp, "NSString");
  c.property("level", &PXFollowModel::level);
  c.property("live", &PXFollowModel::live);
}

// The missing forms give an empty string, and an id that is not a string gives its description.
std::string PXFollowModel::uidText() const {
  if (uid.isNil() || uid.isNull() || uid.isKRNull()) return std::string();
  return uid.isString() ? uid.str() : uid.description();
}
