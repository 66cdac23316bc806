#pragma once
// The two small records of the storage area: KRDBModel, one column value of a
// result row with its SQLite type and size, and KRDataModel, a typed value placed in
// a multipart form by the request helper.

#include <cstdint>

#include "framework/model/KRModel.h"

class KRDBModel : public KRModel {
  OS_CLASS(KRDBModel, KRModel)
 public:
  std::int32_t type = 0;     // 1 integer, 2 float, 3 text, 4 blob, 5 null
  std::uint32_t length = 0;  // byte size as SQLite reports it
  os::Value name;            // column name as reported for the result
  os::Value data;            // the value after the read conversion
};

// Each constant's value is its own name.
extern const char* const KRDataModelTypeFilePath;  // content: a file path
extern const char* const KRDataModelTypeFileData;  // content: the file's bytes
extern const char* const KRDataModelTypeUseBlock;  // content: a callback that appends form parts

class KRDataModel : public KRModel {
  OS_CLASS(KRDataModel, KRModel)
 public:
  os::Value type;
  os::Value content;
};
