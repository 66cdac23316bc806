#pragma once
// PXUserRow — the user row the follow, fans and blacklist cells share: round head
// with the level icon on its corner, name, signature, sex icon, and (where the list
// shows them) the level badge and the live tag, over a split line. A cell takes it
// as a base, makes it once in its content view, lays it out with the room its own
// controls take on the right, and fills it from its model.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Value.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

struct PXUserRow {
  std::shared_ptr<os::ui::ImageView> headImageView;
  std::shared_ptr<os::ui::ImageView> levelIcoImageView;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> signLabel;
  std::shared_ptr<os::ui::ImageView> sexImageView;
  std::shared_ptr<os::ui::ImageView> levelImageView;  // null without badges
  std::shared_ptr<os::ui::ImageView> liveImageView;   // null without badges
  std::shared_ptr<os::ui::View> splitLine;
  double lineHeight = 0.5;

  // Makes the views; `badges` adds the level badge and the live tag.
  void buildRow(bool badges);
  // The views in the order they go into the content view (the split line last).
  std::vector<os::ui::ViewRef> rowViews() const;
  // A cell `width` x `height`: the name is at most width - nameReserve wide, the
  // signature width - signReserve.
  void layoutRow(double width, double height, double nameReserve, double signReserve);
  // A user's head address, name (as shown), signature, sex (1 male), level and live
  // state (0 none, 1 a live, else a private live).
  void fillRow(const os::Value& head, const std::string& name, const os::Value& about, std::int64_t gender,
            std::int64_t level, std::int64_t live);
};
