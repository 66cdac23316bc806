#pragma once
// PXElfBackModel — one backpack item (also the composition check's reply).
// `backPropId` comes from the key "id"; `applyPet` from the nested object.

#include <cstdint>
#include <memory>
#include <string>

#include "elves/public/PXMyElfInfoModel.h"

class PXElfBackModel {
 public:
  std::int64_t backPropId = 0;
  std::int64_t num = 0;
  std::string name;
  std::string ico;
  std::string remark;
  std::string targePetName;
  std::int64_t effect = 0;
  std::int64_t type = 0;
  std::int64_t petPatchNum = 0;
  std::int64_t patchNum = 0;
  std::int64_t currPatchNum = 0;
  std::int64_t totalNeedPatch = 0;
  std::int64_t expPlus = 0;
  std::string nick;
  bool isShow = false;
  PXMyElfInfoModelRef applyPet;

  static std::shared_ptr<PXElfBackModel> modelWithValue(const os::Value& value);
};
