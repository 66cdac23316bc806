/*
 * Defines the texts that tag multipart form content and registers the fields of both storage
 * records under their member names.
 */
#include "framework/storage/KRDBModel.h"

const char* const KRDataModelTypeFilePath = "KRDataModelTypeFilePath";
const char* const KRDataModelTypeFileData = "KRDataModelTypeFileData";
const char* const KRDataModelTypeUseBlock = "KRDataModelTypeUseBlock";

OS_REGISTER(KRDBModel) {
  // Plain integers held by value, so they take no class name or ownership, unlike the object
  // fields.
  c.property("type", &KRDBModel::type);
  c.property("length", &KRDBModel::length);
  c.property("name", &KRDBModel::name, "NSString", os::kStrong);
  c.property("data", &KRDBModel::data, "", os::kStrong);
}

OS_REGISTER(KRDataModel) {
  c.property("type", &KRDataModel::type, "NSString", os::kStrong);
  c.property("content", &KRDataModel::content, "", os::kStrong);
}
