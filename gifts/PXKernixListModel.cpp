/*
 * Registers the ranking row's fields as named properties, and reads a uid that may arrive as
 * string or number as text; any other kind gives an empty string.
 */
#include "gifts/PXKernixListModel.h"

OS_REGISTER(PXKernixListModel) {
  c.property("uid", &PXKernixListModel::uid, "NSString");
  c.property("head", &PXKernixListModel::head, "NSString");
  c.property("name", &PXKernixListModel::name, "NSString");
  c.property("value", &PXKernixListModel::value);
  c.property("level", &PXKernixListModel::level);
  c.property("gender", &PXKernixListModel::gender);
}

std::string PXKernixListModel::uidText() const {
  if (uid.isString()) return uid.str();
  if (uid.isNumber()) return uid.description();
  return std::string();
}
