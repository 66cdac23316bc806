#pragma once
// PXPrivateLiveMessageModel — the private-live invitation carried by a message of
// type 5. Its JSON member "id" is the live's id (`lid`).

#include <cstdint>
#include <memory>

#include "app/base/BaseModel.h"

class PXPrivateLiveMessageModel : public BaseModel {
  OS_CLASS(PXPrivateLiveMessageModel, BaseModel)
 public:
  os::Value content;        // the invitation text (the live's password)
  os::Value picture;        // the inviting anchor's avatar address
  std::int64_t target = 0;  // 1 for an invitation made from the chat
  os::Value title;
  std::int64_t lid = 0;     // the live's id, JSON "id"

  // Filled by the mapper's rules (app/base/ModelJSON.h); nil for anything but an object.
  static std::shared_ptr<PXPrivateLiveMessageModel> fromJSON(const os::Value& object);
  void updateFromJSON(const os::Dictionary& object);
  os::Dictionary toJSON() const;
};
