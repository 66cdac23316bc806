/*
 * Holds the fields of both halves in one plain record; the detail card keeps two instances, one
 * per section of the reply, and fields absent from a section stay at their defaults.
 */
#pragma once
// PXElfInfoAndAbilityModel — one half of the detail card's reply (information or
// abilities) and the sublimation offer. `ElfId` comes from the key "id".

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Value.h"

class PXElfInfoAndAbilityModel {
 public:
  std::int64_t ElfId = 0;
  std::int64_t nextLevelExp = 0;
  // Used as a percentage by the information card's bar, which ignores negative values.
  std::int64_t rate = 0;
  std::int64_t exp = 0;
  std::string showImgs;
  std::string hideImgs;
  std::int64_t mountUserLevel = 0;
  std::int64_t upNeedPiece = 0;
  std::int64_t upNeedProp = 0;
  std::string nick;
  std::string remark;
  double weight = 0;
  std::int64_t currLevel = 0;
  std::int64_t rareId = 0;
  double height = 0;
  std::int64_t currLevelExp = 0;
  std::int64_t attr = 0;
  std::string ico;
  bool isShow = false;
  std::int64_t canUp = 0;
  std::int64_t userPetId = 0;
  bool hasSlogan = false;
  bool hasMount = false;
  double expIncrease = 0;
  double profitIncrease = 0;
  double buyIncrease = 0;
  std::int64_t diySloganLevel = 0;
  std::int64_t upLevel = 0;
  std::int64_t ascendLevel = 0;
  std::int64_t expIncreaseLevel = 0;
  std::int64_t profitIncreaseLevel = 0;
  std::int64_t buyIncreaseLevel = 0;
  // Quoted as the diamond price in the sublimation offer, next to privilegeNum as the number of
  // abilities.
  std::int64_t ascendNeedJewel = 0;
  std::int64_t privilegeNum = 0;

  static std::shared_ptr<PXElfInfoAndAbilityModel> modelWithValue(const os::Value& value);
};
