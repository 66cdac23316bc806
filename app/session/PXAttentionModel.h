#pragma once
// PXAttentionModel — one user row of the relation lists (follows, recommended
// anchors, recommended users after sign-up, the blacklist) with its follow state,
// filled from a reply row by property name. The home feeds' search and follow feed
// show the same rows, which is why it is a model of the app's session, not of one area.

#include <cstdint>

#include "framework/model/KRModel.h"

class PXAttentionModel : public KRModel {
  OS_CLASS(PXAttentionModel, KRModel)
 public:
  os::Value uid;             // the user's id (text)
  os::Value name;
  os::Value head;            // avatar address
  std::int64_t gender = 0;   // 1 male, any other value female
  std::int64_t value = 0;    // a count shown under the name; the follow list's row mark
  os::Value temp;
  std::int64_t result = 0;   // the follow list's row mark: 1 recommended, 2 followed
  std::int64_t level = 0;
  os::Value about;           // signature
  std::int64_t status = 0;
  std::int64_t live = 0;     // 0 not live, 1 live now, any other value a private live
  std::int64_t notice = 0;
  bool isAttention = false;  // ticked (recommended users) / followed

  // The uid as text ("" when absent).
  std::string uidText() const;
};
