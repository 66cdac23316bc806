#pragma once
// Small facts the home feeds' screens share: the screen's width, entering an entry,
// the head-tap and picture helpers.

#include <string>

#include "app/session/PXUserInfoManager.h"
#include "models/PXLiveModel.h"
#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/View.h"
#include "os/ui/ViewController.h"

namespace feeds {

inline double screenWidth() { return os::ui::Screen::main().bounds().width(); }

// Enters the entry's live (type 1, its play address) or replay (type 2, its file)
// from `from` through the room entry: a fee or a password makes it a secret entry.
// `secretAllowed` false enters as a free live whatever the entry says.
void enterEntry(const PXLiveModel& entry, const os::ui::ViewControllerRef& from, std::int32_t type,
                const std::string& stream, bool secretAllowed = true);

// The entry's title is present and not "".
inline bool hasTitle(const PXLiveModel& m) { return m.title.isString() && !m.title.str().empty(); }

// A tap on a list cell's head picture opens its user (the cell's
// jumpToUserViewContronll); the recogniser is installed once, the cell held weakly.
template <class Cell>
void openUserOnHeadTap(os::ui::View& head, const std::shared_ptr<Cell>& cell) {
  if (head.gestureRecognizers().empty()) {
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    tap->addAction(os::bindWeak(cell, [](Cell& s, os::ui::GestureRecognizer&) {
      s.jumpToUserViewContronll();
    }));
    head.addGestureRecognizer(tap);
  }
  head.setUserInteractionEnabled(true);
}

// Downloads the picture at `url` on a global queue, without the image cache, and
// hands it (null when the address is empty, unreachable or not a picture) to
// `onMain` on the main queue. `keep` stays alive until then.
void fetchPictureUncached(const std::string& url, std::shared_ptr<void> keep,
                          std::function<void(os::gfx::ImageRef)> onMain);

}  // namespace feeds

#include <functional>
#include <memory>

#include "app/session/PXAttentionModel.h"
#include "os/gfx/Image.h"

namespace feeds {

// "mobile.relationsHandle" type 1 for the row's user. On success the row becomes a
// followed one (value 1, result 2), both follow notifications are posted with the
// user's id and `followed` runs; a false state or a failure shows its text. `owner`
// is held weakly: a reply for a screen that is gone does nothing.
void followUser(const std::shared_ptr<os::Object>& owner, const std::shared_ptr<PXAttentionModel>& model,
                std::function<void()> followed);

}  // namespace feeds
