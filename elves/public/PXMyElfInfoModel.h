#pragma once
// PXMyElfInfoModel — one elf or egg of a user (also a receivable elf, a hatch result,
// an advancing condition record). `ElfId` comes from the key "id".

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Value.h"

class PXMyElfInfoModel {
 public:
  std::int64_t result = 0;
  std::string remark;
  std::int64_t ElfId = 0;
  std::int64_t userPetId = 0;
  std::int64_t petBaseId = 0;
  std::int64_t uid = 0;
  std::string nick;
  std::string ico;
  std::int64_t currLevel = 0;
  std::int64_t rank = 0;
  double height = 0;
  double weight = 0;
  std::int64_t status = 0;  // 0 egg, 1 hatching, 2 grown
  std::int64_t hatchLength = 0;
  std::int64_t remainHatchLength = 0;
  std::int64_t needJewel = 0;
  std::int64_t remainHatchHours = 0;
  std::string remainHatchStr;
  double rate = 0;
  bool isShow = false;
  bool isMount = false;
  std::int64_t refer = 0;
  std::int64_t canUp = 0;
  std::int64_t currLevelExp = 0;
  std::int64_t nextLevelExp = 0;
  std::int64_t exp = 0;
  std::int64_t rareId = 0;
  std::int64_t privilege = 0;
  std::int64_t attr = 0;
  std::int64_t plus = 0;
  std::int64_t needProp = 0;
  std::int64_t patchNum = 0;
  std::int64_t currPatchNum = 0;
  std::int64_t petPatchNum = 0;
  std::int64_t currPetPatchNum = 0;
  std::int64_t totalNeedPatch = 0;
  std::string upTwoNick;
  std::int64_t currPropNum = 0;
  std::string pieceName;
  std::string propName;
  std::string upTwoIco;
  bool isAdopt = false;
  std::int64_t elfUpgradePath = 0;  // 0 list refresh, 1 advanced, 2 sublimated
  std::string petImages;

  // None when the value is not an object.
  static std::shared_ptr<PXMyElfInfoModel> modelWithValue(const os::Value& value);
};
using PXMyElfInfoModelRef = std::shared_ptr<PXMyElfInfoModel>;
