#pragma once
// PXFocusManyPeopleController — the recommended users shown after a first sign-in;
// entering follows the chosen users and builds the main module.

#include "app/base/PXBaseViewController.h"

class PXFocusManyPeopleController : public PXBaseViewController {
  OS_CLASS(PXFocusManyPeopleController, PXBaseViewController)
 public:
  PXFocusManyPeopleController() = default;
  void setUI() override;

  // The reply's array of user dictionaries; every user starts chosen.
  void setRecommandUserArr(const os::Array& users);
  const os::Array& recommandUserArr() const { return users_; }
  // The users to follow (their "uid"s): all of the list unless changed.
  os::Array chosenUids;

  // Follows the chosen users ("mobile.relationsHandle" with type 5, reply ignored)
  // and builds the main module.
  void enterPexora();

 private:
  os::Array users_;
};
