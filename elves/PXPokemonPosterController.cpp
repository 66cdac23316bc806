/*
 * Lets the user edit, show or hide, save and reset six slogans laid out as three groups of two
 * fields. A load or a reset replaces sloganArray with the server's records, and fillFields spreads
 * them over the controls by slot number. Saving copies the field texts back into the records and
 * posts the whole list, while a show/hide button posts just its own record. The controls made in
 * setUI must exist before a reply arrives, because the reply handlers use them without a check.
 */
#include "elves/PXPokemonPosterController.h"

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/GestureRecognizer.h"

using namespace os::ui;

OS_REGISTER(PXPokemonPosterController) {}

namespace {
// These titles are also the state: hideOrShowTheSloganWithButton compares a button's title with
// kShown to learn whether its slogan is shown, so a button must carry one of these two texts.
constexpr const char* kShown = "显示中";
constexpr const char* kHidden = "隐藏";

// The signed-in user's id as a JSON number.
os::Value uidNumber() {
  std::string uid = PXUserInfoManager::currentUid();
  char* end = nullptr;
  long long n = uid.empty() ? 0 : std::strtoll(uid.c_str(), &end, 10);
  // The id counts when the whole string is a number: "1024" gives 1024, while "12a" stops at the
  // letter and gives 0. An empty id leaves end null and also gives 0.
  return os::Value(static_cast<std::int64_t>(end && *end == '\0' ? n : 0));
}
// Needs a controller already held by a shared_ptr, so it cannot be used from the constructor.
std::shared_ptr<PXPokemonPosterController> posterSelf(PXPokemonPosterController* s) {
  return std::static_pointer_cast<PXPokemonPosterController>(s->shared_from_this());
}
}  // namespace

std::string PXPokemonPosterController::cutSlogan(const std::string& text) {
  if (os::text::utf16Length(text) <= kMaxSloganLength) return text;
  // A character that straddles the limit goes whole rather than in half.
  std::size_t cut = kMaxSloganLength;
  // Looks at the character holding the last unit that fits. With 11 letters and then a two-unit
  // emoji, the range starts at 11 and ends at 13, past 12, so cut becomes 11 and the emoji is
  // dropped.
  os::text::Range last = os::text::composedCharacterRange(text, kMaxSloganLength - 1);
  if (last.end() > kMaxSloganLength) cut = last.location;
  return os::text::substringUtf16(text, {0, cut});
}

void PXPokemonPosterController::viewDidLoad() {
  setAutomaticallyAdjustsScrollViewInsets(false);
  hasSlogan = true;
  PXBaseViewController::viewDidLoad();
  loadPetSlogan();
}

void PXPokemonPosterController::setUI() {
  PXBaseViewController::setUI();
  setTitle("精灵标语");
  auto self = posterSelf(this);
  // The controller owns the views and they own their actions, so the actions hold it weakly to
  // avoid a cycle.
  std::weak_ptr<PXPokemonPosterController> weak = self;
  double w = Screen::main().bounds().width();
  view()->setBackgroundColor(Color::rgb255(240, 240, 240));
  auto endEditing = std::make_shared<TapGestureRecognizer>();
  // Lets the tap that closes the keyboard still reach the button or field under it.
  endEditing->setCancelsTouchesInView(false);
  endEditing->addAction(os::bindWeak(weak, [](PXPokemonPosterController& s, GestureRecognizer&) {
    s.view()->endEditing(true);
  }));
  view()->addGestureRecognizer(endEditing);

  static const char* const kGroups[] = {"进入直播间", "送礼物", "日常"};
  std::array<std::shared_ptr<View>*, 3> groups{&firstView, &secondView, &thirdView};
  // Groups are 120 apart: their white boxes start at 96, 216 and 336, and the last ends at 424,
  // above the save button at 460.
  for (std::size_t g = 0; g < 3; ++g) {
    auto heading = std::make_shared<Label>(makeRect(15, 74 + g * 120.0, w - 30, 20));
    heading->setText(kGroups[g]);
    heading->setTextColor(Color::rgb255(153, 153, 153));
    view()->addSubview(heading);
    auto group = std::make_shared<View>(makeRect(0, 96 + g * 120.0, w, 88));
    group->setBackgroundColor(Color::white());
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addAction(os::bindWeak(weak, [](PXPokemonPosterController& s, GestureRecognizer&) {
      s.dropBanner();
    }));
    group->addGestureRecognizer(tap);
    *groups[g] = group;
    view()->addSubview(group);
    for (std::size_t k = 0; k < 2; ++k) {
      // Follows the numbering of PXSloganModel::slot: the second row of the second group has g = 1
      // and k = 1, so i is 3 and the tag is 4, just as type 2 with seq 2 gives slot 4.
      std::size_t i = g * 2 + k;
      auto field = std::make_shared<TextField>(makeRect(15, k * 44.0, w - 110, 44));
      field->setTextColor(Color::black());
      field->addAction_forControlEvents(
          [](Control& c, Event*) {
            auto& f = static_cast<TextField&>(c);
            std::string cut = cutSlogan(f.text());
            // Written back only when the cut shortened the text, so typing within the limit leaves
            // the field alone.
            if (cut != f.text()) f.setText(cut);
          },
          ControlEventEditingChanged);
      auto button = std::make_shared<PXHideButton>(makeRect(w - 85, k * 44.0 + 7, 70, 30));
      button->setTag(static_cast<long>(i + 1));
      button->setTitle_forState(kShown, ControlStateNormal);
      button->setTitleColor_forState(PXAppUtils::colorWithHexString("0EAA22"), ControlStateNormal);
      button->addAction_forControlEvents(
          os::bindWeak(weak, [](PXPokemonPosterController& s, Control& c, Event*) {
            s.clickHideBtn(static_cast<PXHideButton&>(c));
          }),
          ControlEventTouchUpInside);
      textFields[i] = field;
      hideBtns[i] = button;
      group->addSubview(field);
      group->addSubview(button);
    }
  }
  saveBtn = std::make_shared<Button>(makeRect(15, 460, w - 30, 44));
  saveBtn->setTitle_forState("保存", ControlStateNormal);
  saveBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_normal"), ControlStateNormal);
  saveBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_press"),
                                       ControlStateHighlighted);
  saveBtn->setTitleEdgeInsets(os::EdgeInsets{0, 0, 7, 0});
  saveBtn->addAction_forControlEvents(os::bindWeak(weak, [](PXPokemonPosterController& s, Control& c, Event*) {
    s.clickSaveSlogan(static_cast<Button&>(c));
  }), ControlEventTouchUpInside);
  resetBtn = std::make_shared<Button>(makeRect(15, 512, w - 30, 36));
  resetBtn->setTitle_forState("重置标语", ControlStateNormal);
  resetBtn->setTitleColor_forState(Color::rgb255(14, 170, 34), ControlStateNormal);
  resetBtn->addAction_forControlEvents(os::bindWeak(weak, [](PXPokemonPosterController& s, Control& c, Event*) {
    s.resetSlogan(static_cast<Button&>(c));
  }), ControlEventTouchUpInside);
  view()->addSubview(saveBtn);
  view()->addSubview(resetBtn);
}

void PXPokemonPosterController::loadPetSlogan() {
  api::post("live.pet", os::Dictionary{{"action", "loadPetSlogan"}, {"uid", uidNumber()}}, posterSelf(this),
            [](const std::shared_ptr<PXPokemonPosterController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              // Read before the state check, so the flag follows the reply even when the server
              // refuses the request and only its message is shown.
              self->hasSlogan = r.dict.get("hasSlogan").toBool();
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value list = r.dict.get("slogans");
              if (!list.isArray() || list.array().empty()) return;
              // The old records go only once a non-empty list has arrived; entries that are not
              // dictionaries come back null and are left out.
              self->sloganArray.clear();
              for (const auto& v : list.array())
                if (auto m = PXSloganModel::modelWithValue(v)) self->sloganArray.push_back(m);
              self->fillFields();
              if (!self->hasSlogan) self->lockFields();
            });
}

// Returns the first record with this slot, or null when none has it. Slot 0 would match a record
// that has no field, so callers should pass 1 to 6.
std::shared_ptr<PXSloganModel> PXPokemonPosterController::recordForSlot(std::size_t slot) const {
  for (const auto& m : sloganArray)
    if (m->slot() == static_cast<int>(slot)) return m;
  return nullptr;
}

// Changes only the look of the button and its field, not the record. The slot must be 1 to 6,
// since slot - 1 indexes both arrays unchecked.
void PXPokemonPosterController::setShowState(std::size_t slot, bool shown) {
  auto& button = hideBtns[slot - 1];
  button->setTitle_forState(shown ? kShown : kHidden, ControlStateNormal);
  button->setTitleColor_forState(PXAppUtils::colorWithHexString(shown ? "0EAA22" : "999999"), ControlStateNormal);
  textFields[slot - 1]->setTextColor(shown ? Color::black() : PXAppUtils::colorWithHexString("999999"));
}

void PXPokemonPosterController::fillFields() {
  for (const auto& m : sloganArray) {
    int slot = m->slot();
    // A record without a field would index at -1. Fields that no record names keep their present
    // text and state.
    if (slot == 0) continue;
    textFields[slot - 1]->setText(m->slogan);
    setShowState(static_cast<std::size_t>(slot), m->isOpen != 0);
  }
}

// Disables the text fields but not the show/hide, save or reset buttons. The flag is what lets
// dropBanner react to a tap.
void PXPokemonPosterController::lockFields() {
  fieldsLocked = true;
  for (auto& f : textFields) f->setEnabled(false);
}

void PXPokemonPosterController::dropBanner() {
  // The banner explains locked fields: without them a tap says nothing.
  if (!fieldsLocked || isExpend) return;
  double w = Screen::main().bounds().width();
  // The label is made on the first drop and used again for later ones.
  if (!bannerLabel) {
    bannerLabel = std::make_shared<Label>(makeRect(0, 0, w, 32));
    bannerLabel->setBackgroundColor(Color::rgb255(249, 233, 121));
    bannerLabel->setTextColor(Color::rgb255(160, 99, 0));
    bannerLabel->setFont(os::gfx::Font::systemFont(14));
    bannerLabel->setTextAlignment(TextAlignment::Center);
    bannerLabel->setText(kLockedText);
    view()->insertSubview_atIndex(bannerLabel, 0);
  }
  // Stays true from the start of the drop until the retreat ends, about 0.6 + 5 + 2 = 7.6 seconds,
  // so taps in between do not start a second animation.
  isExpend = true;
  auto self = posterSelf(this);
  View::animateWithDuration(0.6, [self] { self->bannerLabel->setY(64); }, [self](bool) {
    // The wait holds the screen until it fires.
    os::RunLoop::main().after(5, [self] {
      // Clearing isExpend during the wait cancels the retreat.
      if (!self->isExpend) return;
      View::animateWithDuration(2.0, [self] { self->bannerLabel->setY(0); }, [self](bool) { self->isExpend = false; });
    });
  });
}

void PXPokemonPosterController::clickSaveSlogan(Button&) { setSloganRequestion(); }

// Posts every record in one request, with id and text but no isOpen, so visibility is left to the
// show/hide buttons. The records take the edited texts before the server has answered.
void PXPokemonPosterController::setSloganRequestion() {
  os::Array list;
  for (const auto& m : sloganArray) {
    // Slot 3 reads textFields[2]; a record with slot 0 has no field and is sent with the text it
    // already had.
    if (int slot = m->slot()) m->slogan = textFields[slot - 1]->text();
    list.push_back(os::Dictionary{{"id", m->id}, {"slogan", m->slogan}});
  }
  api::post("live.pet", os::Dictionary{{"action", "setSlogan"}, {"uid", uidNumber()}, {"slogans", list}}, posterSelf(this),
            [](const std::shared_ptr<PXPokemonPosterController>&, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              UIViewControllerToast::showMessage(r.msg);
            });
  view()->endEditing(true);
}

void PXPokemonPosterController::clickHideBtn(PXHideButton& sender) { hideOrShowTheSloganWithButton(sender); }

// Asks the server to flip one slogan's visibility. The button and field change their look only
// after the server accepts, so a failed or refused request leaves them as they were.
void PXPokemonPosterController::hideOrShowTheSloganWithButton(PXHideButton& sender) {
  long tag = sender.tag();
  if (tag < 1 || tag > 6) return;
  auto slot = static_cast<std::size_t>(tag);
  auto m = recordForSlot(slot);
  // A slot for which the server sent no record has no id to post, so the tap does nothing.
  if (!m) return;
  // The text now in the field goes along with the new state, so edits to this slogan are sent even
  // without the save button.
  m->slogan = textFields[slot - 1]->text();
  // Holds the state being asked for, not the present one: a button titled as shown gives 0, a
  // hidden one gives 1.
  sender.isShow = sender.titleForState(ControlStateNormal).value_or("") == kShown ? 0 : 1;
  os::Array one{os::Dictionary{{"id", m->id}, {"slogan", m->slogan}, {"isOpen", sender.isShow}}};
  auto button = std::static_pointer_cast<PXHideButton>(sender.shared_from_this());
  std::weak_ptr<PXHideButton> weakButton = button;
  api::post("live.pet", os::Dictionary{{"action", "setSlogan"}, {"uid", uidNumber()}, {"slogans", one}}, posterSelf(this),
            [slot, weakButton](const std::shared_ptr<PXPokemonPosterController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto b = weakButton.lock();
              if (!b) return;
              // The title is read again when the reply comes, and setShowState then turns it to
              // the opposite.
              bool wasShown = b->titleForState(ControlStateNormal).value_or("") == kShown;
              self->setShowState(slot, !wasShown);
            });
}

// Only asks for confirmation; the request is sent from alertView_clickedButtonAtIndex.
void PXPokemonPosterController::resetSlogan(Button&) {
  resetAlert = std::make_shared<AlertView>("重置标语", "重置标语即还原为官方默认标语",
                                           std::static_pointer_cast<AlertViewDelegate>(posterSelf(this)), "取消",
                                           std::vector<std::string>{"确定"});
  resetAlert->show();
}

void PXPokemonPosterController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  // Index 0 is the cancel button and 1 the confirming one, so anything but 1 leaves the slogans
  // alone.
  if (index != 1) return;
  api::post("live.pet", os::Dictionary{{"action", "resetSlogan"}, {"uid", uidNumber()}}, posterSelf(this),
            [](const std::shared_ptr<PXPokemonPosterController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              os::Value list = r.dict.get("slogans");
              if (!list.isArray() || list.array().empty()) return;
              self->sloganArray.clear();
              for (const auto& v : list.array())
                if (auto m = PXSloganModel::modelWithValue(v)) self->sloganArray.push_back(m);
              // Puts the default texts and their show states into the fields, over any unsaved
              // edits; whether the fields are locked does not change.
              self->fillFields();
            });
}
