#pragma once
// BaseModel — the app's base of JSON models (private messages, room messages). It adds
// nothing to KRModel; JSON conversion with the mapper's rules is in app/base/ModelJSON.h.

#include "framework/model/KRModel.h"

class BaseModel : public KRModel {
  OS_CLASS(BaseModel, KRModel)
};
