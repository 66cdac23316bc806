#pragma once
// PXAnchor — the anchor of a room.

#include "framework/model/KRModel.h"

class PXAnchor : public KRModel {
  OS_CLASS(PXAnchor, KRModel)
 public:
  os::Value city;
  os::Value name;
  os::Value head;  // address of the head picture
};
