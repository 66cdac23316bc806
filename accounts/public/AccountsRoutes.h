#pragma once
// The accounts area's roads (app/PXRoute.h). Into it: home pages, the follow and fans
// lists, the profile editor, the blacklist, the password change and the sign-in
// screens, served by registerAccountsRoutes(). Out of it: the user search. The shell
// calls registerAccountsRoutes() once at launch and joins the roads out of each area
// to the roads into another; a test of another area serves a road it drives itself.

#include <functional>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/core/Value.h"
#include "os/gfx/Image.h"
#include "os/ui/ViewController.h"

class PXEditInfo;
class PXMyElfInfoModel;

// What the me tab hands the profile editor: what it shows now, and where the
// editor's saved changes go back (name, sex, signature, picture).
struct PXPersonalInfo {
  std::string sex;
  std::string name;
  os::gfx::ImageRef image;
  std::shared_ptr<PXEditInfo> infoModel;
  std::string sign;
  std::function<void(const std::string&, const std::string&, const std::string&, const os::gfx::ImageRef&)> updated;
};

namespace accounts::routes {

using os::ui::ViewControllerRef;

// Another user's home page for the user id `tid`. `headModel`, when given, is what its
// header shows until the page's own requests answer (a list fills it from the row
// that was tapped).
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::shared_ptr<PXOtherHomePageHeadModel> headModel)>
    otherHomePage;
// The same page opened inside a live room: no "enter live" button, and `active` hears
// every follow change made there (followed, the page's uid).
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::function<void(bool, const std::string&)> active)>
    otherHomePageInRoom;
// The follow and fans lists of the user `uid`.
inline constinit PXRoute<ViewControllerRef(const std::string& uid)> attention, follow;
// The signed-in user's follow list as the target picker of an elf egg's gift: a
// confirmed row gives `egg` to that user, `given` runs, and the list goes back.
inline constinit PXRoute<ViewControllerRef(const std::shared_ptr<PXMyElfInfoModel>& egg, std::function<void()> given)>
    eggGiftAttention;
// The signed-in user's profile editor, filled with what the me tab shows.
inline constinit PXRoute<ViewControllerRef(const PXPersonalInfo& info)> editPersonalInfo;
// The settings' blacklist and password change; the login screen.
inline constinit PXRoute<ViewControllerRef()> blackList, resetPwd, loginRegister;
// After a first sign-in: the recommended users to follow, and a vendor account's name.
inline constinit PXRoute<ViewControllerRef(const os::Array& recommended)> focusManyPeople;
inline constinit PXRoute<ViewControllerRef(const os::Dictionary& info)> venderNameSet;

// Out: the user search; `attentionChanged` runs when it is left after a follow made
// there.
inline constinit PXRoute<ViewControllerRef(std::function<void()> attentionChanged)> userSearch;

}  // namespace accounts::routes

void registerAccountsRoutes();
