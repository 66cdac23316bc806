/*
 * Builds table rows with a thin bottom line and, in the second class, fills a row from a model.
 * setModel first detaches what the previous model left behind, then installs texts, pictures and
 * control and asks for a layout. An event from the control comes back through shouldCallback,
 * which runs the model's block. Layout works from the head picture's right edge, after the base
 * class has placed its own parts.
 */
#include "app/base/PXBaseCell.h"

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/ui/Control.h"

using namespace os::ui;
using os::Rect;

OS_REGISTER(PXBaseCell) {}
OS_REGISTER(PXSimpleCell) {
  c.method("shouldCallback", 0, [](PXSimpleCell& s, const os::Args&) {
    s.shouldCallback();
    return os::Value();
  });
}

namespace {
os::gfx::Font lightFont(double size) {
  // If the named font is not available, the system font of the same size is used.
  return os::gfx::Font::fontWithName("HelveticaNeue-Light", size).value_or(os::gfx::Font::systemFont(size));
}
}  // namespace

// ---------------------------------------------------------------- PXBaseCell

void PXBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Read before the base call, which may change the answer. Without the check a second
  // initialisation would add a second line to the cell.
  bool fresh = !isInitialized();
  TableViewCell::initWithStyle_reuseIdentifier(style, reuseIdentifier);
  if (fresh) setCellUI();
}

void PXBaseCell::awakeFromNib() {
  // Calls the platform's initialiser directly, not this class's own, because that one would run
  // setCellUI as well and the line would be added twice.
  if (!isInitialized()) TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "");
  setCellUI();
}

void PXBaseCell::setCellUI() {
  bottomline = std::make_shared<View>();
  bottomline->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  addSubview(bottomline);
}

void PXBaseCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  // A cell 320 wide and 44 high gets its line at x 12, y 43.5, 308 wide.
  if (bottomline) bottomline->setFrame(makeRect(12, height() - 0.5, width() - 12, 0.5));
}

std::shared_ptr<View> PXBaseCell::bottomline2() {
  if (!bottomline2_) {
    // bottomlineX is read only here, so it must be set before the first call.
    bottomline2_ = std::make_shared<View>(makeRect(bottomlineX, height() - 0.5, width(), 0.5));
    bottomline2_->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
    addSubview(bottomline2_);
  }
  return bottomline2_;
}

// ---------------------------------------------------------------- PXSimpleCell

void PXSimpleCell::initWithStyle_reuseIdentifier(TableViewCellStyle, const std::string& reuseIdentifier) {
  bool fresh = !isInitialized();
  // This style brings the detail label that the code below and setModel use without a null check.
  PXBaseCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Value1, reuseIdentifier);
  if (!fresh) return;
  detailTextLabel()->setFont(lightFont(16));
  textLabel()->setFont(lightFont(16));
  textLabel()->setTextColor(Color::white(0.2, 1));
}

std::shared_ptr<Label> PXSimpleCell::detailLabell() {
  if (!detailLabell_) {
    detailLabell_ = std::make_shared<Label>(makeRect(92, 0, width() - 92, height()));
    detailLabell_->setFont(lightFont(16));
    addSubview(detailLabell_);
  }
  return detailLabell_;
}

void PXSimpleCell::setExtensionView(const std::shared_ptr<View>& view) {
  // Passing null just removes the present view; setModel clears a reused row this way.
  if (extensionView_) extensionView_->removeFromSuperview();
  extensionView_ = view;
  if (extensionView_) addSubview(extensionView_);
  setNeedsLayout();
}

void PXSimpleCell::shouldCallback() {
  if (!model_ || !model_->simpleblock) return;
  os::ObjectRef sender = model_->otherControl ? os::ObjectRef(model_->otherControl) : shared_from_this();
  // The block is copied so that the function being run stays alive even if it gives this cell
  // another model.
  auto block = model_->simpleblock;
  block(sender, model_);
}

void PXSimpleCell::setModel(const std::shared_ptr<PXSimpleModel>& model) {
  // Cells are reused while a model's control can live on. Left registered, the old control would
  // still call this cell and run the new model's block. The action name must match the one used
  // when adding.
  if (auto old = registeredControl_.lock()) old->removeTarget_action_forControlEvents(shared_from_this(), "shouldCallback", ControlEventAllEvents);
  registeredControl_.reset();
  model_ = model;
  setAccessoryView(nullptr);
  setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  setExtensionView(nullptr);
  if (!model) return;
  textLabel()->setAttributedText(model->title);
  detailTextLabel()->setAttributedText(model->detailText);
  if (!model->rightImage.empty()) {
    auto iv = std::make_shared<ImageView>();
    if (model->rightImage.rfind("http", 0) == 0) {
      UIImageViewPXExtension::sd_circleImage_placeholder(iv, model->rightImage, nullptr);
    } else if (auto img = os::gfx::Image::named(model->rightImage)) {
      iv->setImage(UIImageSlicing::circleImage(*img));
    }
    setExtensionView(iv);
  }
  if (!model->headImage.empty()) {
    if (model->headImage.rfind("http", 0) == 0) {
      UIImageViewPXExtension::sd_circleImage_placeholder(imageView(), model->headImage,
                                                          os::gfx::Image::named("logo_default_1"));
    } else if (auto img = os::gfx::Image::named(model->headImage)) {
      imageView()->setImage(UIImageSlicing::circleImage(*img));
    }
  }
  if (model->otherControl) {
    // The block runs for whichever event the control sends, not just a value change. The weak
    // binding keeps the control, which the model holds, from keeping the cell alive.
    model->otherControl->addTarget_action_forControlEvents(
        shared_from_this(),
        os::bindWeak(this, [](PXSimpleCell& c, Control&, Event*) {
          c.shouldCallback();
        }),
        ControlEventAllEvents, "shouldCallback");
    registeredControl_ = model->otherControl;
    setAccessoryView(model->otherControl);
  }
  setNeedsLayout();
}

void PXSimpleCell::layoutSubviews() {
  PXBaseCell::layoutSubviews();
  double h = height(), w = width();
  // A head picture ending at 56 puts the title at 68; with an empty frame at the origin the title
  // starts at 12.
  double titleX = imageView()->frame().maxX() + 12;
  textLabel()->setX(titleX);
  // Replaces the frame the base call just set, so the line starts under the title.
  if (bottomline) bottomline->setFrame(makeRect(titleX, h - 0.5, w - titleX, 0.5));
  if (extensionView_) {
    // A row 60 high gives a 44-point square with 8 points above and below. Unless the model names
    // a right picture, the extension view is collapsed to an empty frame.
    double s = h - 16;
    if (model_ && !model_->rightImage.empty())
      extensionView_->setFrame(makeRect(contentView()->width() - s, 8, s, s));
    else
      extensionView_->setFrame(Rect{});
  }
  // The shift is relative and counts on the base layout placing the label afresh in this pass;
  // otherwise it would creep left with each layout.
  if (model_ && model_->otherControl) detailTextLabel()->setX(detailTextLabel()->x() - 8);
  detailTextLabel()->setY((h - detailTextLabel()->height()) / 2);
}
