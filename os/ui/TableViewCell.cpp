/*
 * Builds a table row from its parts and places them by hand, along with the two small views a row
 * can carry: a delete button panel and a drawn accessory. initWithStyle_reuseIdentifier creates
 * the content view and labels, and until it has run layoutSubviews places nothing. Setters mostly
 * record state and request layout; layoutSubviews then attaches the accessory and separator if
 * needed and computes the frames. Selection takes another path: refreshSelectionLook applies it at
 * once, without waiting for layout.
 */
#include "os/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

OS_REGISTER(TableViewCellDeleteConfirmationView) {}
OS_REGISTER(TableViewCellAccessoryIndicator) {}
OS_REGISTER(TableViewCell) {}

// ---------------------------------------------------------------- delete confirmation

TableViewCellDeleteConfirmationView::TableViewCellDeleteConfirmationView() {
  setBackgroundColor(Color::rgb255(255, 59, 48));
  setClipsToBounds(true);
  button_ = std::make_shared<Button>();
  button_->setTitleColor_forState(Color::white(), 0);
  button_->titleLabel()->setFont(Font::systemFont(17));
  addSubview(button_);
}

void TableViewCellDeleteConfirmationView::layoutSubviews() {
  View::layoutSubviews();
  button_->setFrame(bounds());
}

// ---------------------------------------------------------------- accessory indicator

TableViewCellAccessoryIndicator::TableViewCellAccessoryIndicator(TableViewCellAccessoryType type) : type_(type) {
  setBackgroundColor(std::nullopt);
  setOpaque(false);
  // These sizes go with the fixed offsets in drawRect: the chevron needs 8 points of width, the
  // info circle 22, and the combined button holds both with a gap. Change them together, or
  // strokes get cut off.
  Size s = type == TableViewCellAccessoryType::DisclosureIndicator ? Size{8, 13}
           : type == TableViewCellAccessoryType::Checkmark       ? Size{14, 11}
           : type == TableViewCellAccessoryType::DetailButton    ? Size{22, 22}
                                                                 : Size{45, 22};
  setSize(s);
  // Only the detail buttons take taps; the others pass them to the row.
  setUserInteractionEnabled(type == TableViewCellAccessoryType::DetailButton ||
                            type == TableViewCellAccessoryType::DetailDisclosureButton);
}

void TableViewCellAccessoryIndicator::drawRect(GraphicsContext& ctx, const Rect&) {
  Rect b = bounds();
  // x is the left edge of an 8-point column. The height comes from the bounds, so the arrow spans
  // 11 points in the 13-point indicator and 20 in the 22-point combined one.
  auto chevron = [&](double x) {
    ctx.setStrokeColor(Color::rgb255(199, 199, 204));
    ctx.setLineWidth(2);
    ctx.moveTo({x + 1, b.minY() + 1});
    ctx.lineTo({x + 7, b.minY() + b.height() / 2});
    ctx.lineTo({x + 1, b.maxY() - 1});
    ctx.strokePath();
  };
  auto info = [&](double x) {
    ctx.setStrokeColor(tintColor());
    ctx.setLineWidth(1);
    ctx.strokeEllipse(makeRect(x + 0.5, b.minY() + 0.5, 21, 21));
    ctx.setFillColor(tintColor());
    ctx.fillRect(makeRect(x + 10, b.minY() + 9, 2, 8));
    ctx.fillEllipse(makeRect(x + 10, b.minY() + 5, 2, 2));
  };
  switch (type_) {
    case TableViewCellAccessoryType::DisclosureIndicator: chevron(b.minX()); break;
    case TableViewCellAccessoryType::Checkmark:
      ctx.setStrokeColor(tintColor());
      ctx.setLineWidth(2);
      ctx.moveTo({b.minX() + 1, b.minY() + 6});
      ctx.lineTo({b.minX() + 5, b.maxY() - 1});
      ctx.lineTo({b.maxX() - 1, b.minY() + 1});
      ctx.strokePath();
      break;
    case TableViewCellAccessoryType::DetailButton: info(b.minX()); break;
    case TableViewCellAccessoryType::DetailDisclosureButton:
      info(b.minX());
      // With a width of 45 the chevron starts at 37, which leaves 15 points after the 22-point
      // circle.
      chevron(b.maxX() - 8);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- cell

TableViewCell::TableViewCell() = default;
TableViewCell::~TableViewCell() = default;

void TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // The content view doubles as the "already built" mark, so a second call changes nothing, not
  // even the style or identifier.
  if (contentView_) return;
  style_ = style;
  reuseIdentifier_ = reuseIdentifier;
  if (bounds().size.width <= 0) setFrame(makeRect(0, 0, Screen::main().bounds().width(), kDefaultHeight));
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  contentView_ = std::make_shared<View>(bounds());
  addSubview(contentView_);
  imageView_ = std::make_shared<ImageView>();
  contentView_->addSubview(imageView_);
  textLabel_ = std::make_shared<Label>();
  textLabel_->setFont(Font::systemFont(17));
  contentView_->addSubview(textLabel_);
  // layoutSubviews uses the detail label unchecked in the non-default styles, so each of them must
  // get one here.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<Label>();
    bool sub = style == TableViewCellStyle::Subtitle;
    detailTextLabel_->setFont(Font::systemFont(sub ? 12 : 17));
    detailTextLabel_->setTextColor(sub ? Color::black() : Color::rgb255(142, 142, 147));
    if (style == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
  setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
  if (t == accessoryType_) return;
  accessoryType_ = t;
  if (indicator_) {
    indicator_->removeFromSuperview();
    indicator_.reset();
  }
  // The new indicator is only created here; layoutSubviews adds it to the cell when it is the
  // current accessory.
  if (t != TableViewCellAccessoryType::None) indicator_ = std::make_shared<TableViewCellAccessoryIndicator>(t);
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(ViewRef v) {
  if (accessoryView_ == v) return;
  // The superview check leaves the old view alone if it has since been moved into another parent.
  if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  setNeedsLayout();
}

ViewRef TableViewCell::currentAccessory() const {
  // A custom view wins over the type's indicator. With neither, the result is null and the content
  // keeps the full width.
  if (accessoryView_) return accessoryView_;
  return indicator_;
}

void TableViewCell::setBackgroundView(ViewRef v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 keeps it behind the content; refreshSelectionLook counts on this when it picks index
  // 1.
  if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewRef v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  // The new view enters the cell only if the row is selected or highlighted now; otherwise it
  // waits for the next change.
  refreshSelectionLook();
}

void TableViewCell::setSelected_animated(bool selected, bool) {
  selected_ = selected;
  refreshSelectionLook();
}

void TableViewCell::setHighlighted_animated(bool highlighted, bool) {
  highlighted_ = highlighted;
  refreshSelectionLook();
}

void TableViewCell::setEditing_animated(bool editing, bool) {
  editing_ = editing;
  if (!editing) hideDeleteConfirmation();
  setNeedsLayout();
}

void TableViewCell::refreshSelectionLook() {
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (on) {
    if (!selectedBackgroundView_) selectedBackgroundView_ = std::make_shared<View>();
    // The grey is a fallback for a view with neither a colour nor subviews, so a caller's styled
    // view keeps its look.
    if (!selectedBackgroundView_->backgroundColor() && selectedBackgroundView_->subviews().empty())
      selectedBackgroundView_->setBackgroundColor(Color::white(0.85, 1));
    if (selectedBackgroundView_->superview().get() != this) {
      // The selection view goes just above the background view if there is one, else to the very
      // back, and so under the content in both cases.
      std::size_t idx = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
      insertSubview_atIndex(selectedBackgroundView_, idx);
    }
    selectedBackgroundView_->setFrame(bounds());
  } else if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) {
    selectedBackgroundView_->removeFromSuperview();
  }
  if (textLabel_) textLabel_->setHighlighted(on);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
}

void TableViewCell::setSeparatorStyle(bool visible, Color color) {
  if (!visible) {
    if (separator_) separator_->removeFromSuperview();
    separator_.reset();
    return;
  }
  if (!separator_) separator_ = std::make_shared<View>();
  separator_->setBackgroundColor(color);
  setNeedsLayout();
}

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete) {
  // Removing any earlier panel first means at most one exists, and its action goes with it.
  hideDeleteConfirmation();
  confirmation_ = std::make_shared<TableViewCellDeleteConfirmationView>();
  auto button = confirmation_->actionButton();
  button->setTitle_forState(title, 0);
  button->addAction_forControlEvents([onDelete](Control&, Event*) {
    if (onDelete) onDelete();
  }, ControlEventTouchUpInside);
  addSubview(confirmation_);
  setNeedsLayout();
  // Requests the layout pass before returning, so the panel gets its frame now and not at some
  // later pass.
  layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!confirmation_) return;
  confirmation_->removeFromSuperview();
  confirmation_.reset();
  setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  if (!contentView_) return;
  Rect b = bounds();
  double w = b.width(), h = b.height();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) selectedBackgroundView_->setFrame(b);

  // The confirmation pushes the row's content to the left by its width.
  double shift = 0;
  if (confirmation_) {
    Size t = gfx::textSize(confirmation_->actionButton()->currentTitle(), Font::systemFont(17));
    // The button is 30 points wider than its title, but at least 74: a 40-point title gives 74, a
    // 60.2-point one 61 + 30 = 91. The measuring font must match the one set in the panel's
    // constructor.
    double cw = std::max(74.0, std::ceil(t.width) + 30);
    confirmation_->setFrame(makeRect(w - cw, 0, cw, h));
    bringSubviewToFront(confirmation_);
    shift = cw;
  }

  double contentW = w;
  if (ViewRef acc = currentAccessory()) {
    if (acc->superview().get() != this) addSubview(acc);
    Size s = acc->size();
    double ax = w - kMargin - s.width - shift;
    acc->setFrame(makeRect(ax, std::round((h - s.height) / 2), s.width, s.height));
    // Adding shift back keeps the content width the same while the row is pushed aside. With w =
    // 320 and an 8-point chevron, ax is 297 and the width 287; with a shift of 74, ax is 223 and
    // the width still 287, so the labels don't reflow.
    contentW = ax - 10 + shift;
  }
  contentView_->setFrame(makeRect(-shift, 0, contentW, h));

  double x = kMargin;
  if (ImageRef img = imageView_->image()) {
    Size s = img->size();
    // Tall pictures shrink in proportion to the row height, so 60 x 88 in a 44-point row becomes
    // 30 x 44. Smaller ones keep their size.
    if (s.height > h) s = {s.width * h / s.height, h};
    imageView_->setFrame(makeRect(kMargin, std::round((h - s.height) / 2), s.width, s.height));
    x = imageView_->frame().maxX() + kMargin;
  } else {
    imageView_->setFrame(Rect{});  // no picture: a zero frame, as the platform has it
  }
  double right = contentW - kMargin;
  switch (style_) {
    case TableViewCellStyle::Default:
      textLabel_->setFrame(makeRect(x, 0, std::max(0.0, right - x), h));
      break;
    case TableViewCellStyle::Subtitle: {
      Size t = textLabel_->sizeThatFits({right - x, h});
      Size d = detailTextLabel_->sizeThatFits({right - x, h});
      // Centres the two labels as one block: heights 20 and 15 in a 44-point row give top = 5,
      // with the detail at 25.
      double top = std::round((h - t.height - d.height) / 2);
      textLabel_->setFrame(makeRect(x, top, std::max(0.0, right - x), t.height));
      detailTextLabel_->setFrame(makeRect(x, top + t.height, std::max(0.0, right - x), d.height));
      break;
    }
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2: {
      Size t = textLabel_->sizeThatFits({right - x, h});
      Size d = detailTextLabel_->sizeThatFits({right - x, h});
      // The title takes its width first and the detail gets what is left after a 10-point gap.
      // With x = 15, right = 272 and a 200-point title, the detail has at most 47 points, and
      // never less than zero.
      double tw = std::min(std::ceil(t.width), std::max(0.0, right - x));
      textLabel_->setFrame(makeRect(x, std::round((h - t.height) / 2), tw, std::ceil(t.height)));
      double dw = std::min(std::ceil(d.width), std::max(0.0, right - (x + tw + 10)));
      detailTextLabel_->setFrame(makeRect(right - dw, std::round((h - d.height) / 2), dw, std::ceil(d.height)));
      break;
    }
  }
  if (separator_) {
    if (separator_->superview().get() != this) addSubview(separator_);
    bringSubviewToFront(separator_);
    // Raised again after the separator, so the line doesn't cross the delete button.
    if (confirmation_) bringSubviewToFront(confirmation_);
    double left = separatorInset_.left;
    separator_->setFrame(makeRect(left, h - 0.5, std::max(0.0, w - left - separatorInset_.right), 0.5));
  }
}

}  // namespace os::ui
