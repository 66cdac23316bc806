/*
 * Registers the model's fields with the runtime under their own names, and reads the uid, which
 * may arrive as different kinds of value, as text.
 */
#include "app/session/PXAttentionModel.h"

OS_REGISTER(PXAttentionModel) {
  c.property("uid", &PXAttentionModel::uid, "NSString");
  c.property("name", &PXAttentionModel::name, "NSString");
  c.property("head", &PXAttentionModel::head, "NSString");
  c.property("gender", &PXAttentionModel::gender);
  c.property("value", &PXAttentionModel::value);
  c.property("temp", &PXAttentionModel::temp, "NSString");
  c.property("result", &PXAttentionModel::result);
  c.property("level", &PXAttentionModel::level);
  c.property("about", &PXAttentionModel::about, "NSString");
  c.property("status", &PXAttentionModel::status);
  c.property("live", &PXAttentionModel::live);
  c.property("notice", &PXAttentionModel::notice);
  c.property("isAttention", &PXAttentionModel::isAttention);
}

// Nil and both kinds of null give empty text; a string is returned unchanged, and other kinds go
// through description().
std::string PXAttentionModel::uidText() const {
  if (uid.isNil() || uid.isNull() || uid.isKRNull()) return std::string();
  return uid.isString() ? uid.str() : uid.description();
}
