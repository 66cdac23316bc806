#pragma once
// PXSimpleModel — the row model of the "me", settings and about lists, read by
// PXSimpleCell: attributed title and detail, a head and a right picture (an address
// beginning with "http" or the name of a bundled picture), a control shown as the
// row's accessory, and the callback the row's control calls.
//
// Header-only: the app core's cells read it without linking the feature folder.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"
#include "os/gfx/AttributedString.h"

namespace os::ui {
class Control;
}

class PXSimpleModel : public os::Object {
 public:
  // Called with the sender (the row's control when set, else the cell) and the model.
  using SimpleBlock = std::function<void(const os::ObjectRef& sender, const std::shared_ptr<PXSimpleModel>& model)>;

  std::optional<os::gfx::AttributedString> title;
  std::optional<os::gfx::AttributedString> detailText;
  std::string headImage;
  std::string rightImage;
  std::shared_ptr<os::ui::Control> otherControl;
  SimpleBlock simpleblock;
  os::Value otherModel;

  // A model whose title and detail are the given texts without attributes; a missing
  // text leaves its field empty.
  static std::shared_ptr<PXSimpleModel> simpleModelWithTitle_detailText(const std::optional<std::string>& title,
                                                                        const std::optional<std::string>& detailText) {
    auto m = std::make_shared<PXSimpleModel>();
    if (title) m->title = os::gfx::AttributedString(*title);
    if (detailText) m->detailText = os::gfx::AttributedString(*detailText);
    return m;
  }
};
