#pragma once
// PXAnchor — the anchor of a room: nested in the room model, built by the screens
// that open a room (from a list entry, a home page or the signed-in user) or filled
// from the "anchor" object of an entry reply.

#include <cstdint>

#include "os/core/Object.h"

class PXAnchor : public os::Object {
  OS_CLASS(PXAnchor, os::Object)
 public:
  os::Value head;    // avatar address
  os::Value headHD;  // large picture (a list entry's cover); blurred behind the player while it loads
  os::Value name;
  os::Value uid;     // decimal text
  std::int64_t level = 0;
  os::Value city;
  bool focus = false;  // the signed-in user follows the anchor
};
