/*
 * Keeps titles, colours and images per control state and shows those of the current state through
 * three subviews: background, image and label. Each setter and each state change ends in refresh,
 * which resolves the current values, pushes them into the subviews and asks for layout. Layout
 * then places image and title side by side as one aligned block. Creation hooks run on each button
 * once it is built.
 */
#include "os/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

OS_REGISTER(Button) {}

namespace {
// A function-local static is made on first use, so a hook can be added during another file's
// static initialisation.
std::vector<Button::CreationHook>& hooks() {
  static std::vector<Button::CreationHook> h;
  return h;
}
}  // namespace

void Button::addCreationHook(CreationHook hook) { hooks().push_back(std::move(hook)); }
void Button::removeAllCreationHooks() { hooks().clear(); }

Button::Button() { build(Creation::Init); }
Button::Button(const Rect& frame) : Control(frame) { build(Creation::InitWithFrame); }
// The type is set before build runs, because the refresh in there already picks colours by it.
Button::Button(ButtonType type) : type_(type) { build(Creation::Init); }

void Button::build(Creation how) {
  setOpaque(false);
  backgroundView_ = std::make_shared<ImageView>();
  backgroundView_->setHidden(true);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::Center);
  titleLabel_ = std::make_shared<Label>();
  // The platform's default title font.
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
  // Added from back to front: the background lies beneath the image and the title.
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  refresh();
  // Iterates over a copy, so a hook may add or remove hooks; the change counts from the next run.
  // This happens inside the constructor, when a subclass's members don't exist yet.
  for (auto& h : std::vector<CreationHook>(hooks())) h(*this, how);
}

void Button::awakeFromNib() {
  Control::awakeFromNib();
  // The constructor has already run the hooks for this button, so a hook sees it a second time
  // here and must tell the two apart by the Creation value.
  for (auto& h : std::vector<CreationHook>(hooks())) h(*this, Creation::AwakeFromNib);
}

template <class T>
const T* Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  // The exact bit set wins. Selected plus disabled, with only a selected entry, skips that entry
  // and goes to normal. The pointer leads into the map, so callers copy the value at once.
  auto it = m.find(state);
  if (it != m.end()) return &it->second;
  // Highlighted while selected falls back to selected, then to normal.
  if ((state & ControlStateSelected) && (state & ControlStateHighlighted)) {
    it = m.find(ControlStateSelected);
    if (it != m.end()) return &it->second;
  }
  it = m.find(ControlStateNormal);
  return it != m.end() ? &it->second : nullptr;
}

void Button::setTitle_forState(const std::string& title, unsigned state) {
  // An empty title is still an entry, so it stops the fallback to the normal title.
  titles_[state] = title;
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  if (auto* t = lookup(titles_, state)) return *t;
  return std::nullopt;
}

void Button::setAttributedTitle_forState(std::optional<AttributedString> title, unsigned state) {
  // Erasing, rather than storing an empty value, lets the state fall back again.
  if (title) attributedTitles_[state] = *title;
  else attributedTitles_.erase(state);
  refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
  if (auto* t = lookup(attributedTitles_, state)) return *t;
  return std::nullopt;
}

void Button::setTitleColor_forState(std::optional<Color> color, unsigned state) {
  if (color) titleColors_[state] = *color;
  else titleColors_.erase(state);
  refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
  if (auto* c = lookup(titleColors_, state)) return *c;
  return std::nullopt;
}

void Button::setImage_forState(ImageRef image, unsigned state) {
  if (image) images_[state] = std::move(image);
  else images_.erase(state);
  refresh();
}

ImageRef Button::imageForState(unsigned state) const {
  if (auto* i = lookup(images_, state)) return *i;
  return nullptr;
}

void Button::setBackgroundImage_forState(ImageRef image, unsigned state) {
  if (image) backgroundImages_[state] = std::move(image);
  else backgroundImages_.erase(state);
  refresh();
}

ImageRef Button::backgroundImageForState(unsigned state) const {
  if (auto* i = lookup(backgroundImages_, state)) return *i;
  return nullptr;
}

// An attributed title wins even when it comes by fallback: one set for normal hides a plain title
// set for highlighted.
std::string Button::currentTitle() const {
  if (auto a = currentAttributedTitle()) return a->string();
  return titleForState(state()).value_or("");
}

std::optional<AttributedString> Button::currentAttributedTitle() const { return attributedTitleForState(state()); }

// An explicit colour comes first, including one found by fallback, so a System button with a
// normal colour no longer greys or dims by itself. Disabled is tested before highlighted.
Color Button::currentTitleColor() const {
  if (auto c = titleColorForState(state())) return *c;
  if (type_ == ButtonType::System) {
    if (!isEnabled()) return Color::white(0.56, 1);
    return isHighlighted() ? tintColor().withAlpha(0.2) : tintColor();
  }
  return Color::white();
}

ImageRef Button::currentImage() const { return imageForState(state()); }
ImageRef Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::stateDidChange() {
  refresh();
  Control::stateDidChange();
}

void Button::refresh() {
  // The label is created last of the three subviews, so once it exists the other two do as well.
  if (!titleLabel_) return;
  // The title colour colours a plain title; an attributed title keeps its own colours
  // (the title colour only fills in runs that name none).
  titleLabel_->setTextColor(currentTitleColor());
  if (auto a = currentAttributedTitle()) titleLabel_->setAttributedText(*a);
  else titleLabel_->setText(currentTitle());
  imageView_->setImage(currentImage());
  ImageRef bg = currentBackgroundImage();
  backgroundView_->setImage(bg);
  backgroundView_->setHidden(!bg);
  titleLabel_->setHidden(currentTitle().empty());
  imageView_->setHidden(!currentImage());
  // Title and image both affect the frames and the natural size, so both are marked stale.
  setNeedsLayout();
  invalidateIntrinsicContentSize();
}

Size Button::titleSize() const {
  // A hidden label must take no room beside the image.
  if (currentTitle().empty()) return {0, 0};
  return titleLabel_->sizeThatFits({0, 0});
}

Size Button::imageSize() const {
  ImageRef img = currentImage();
  return img ? img->size() : Size{0, 0};
}

Rect Button::contentRectForBounds(const Rect& b) const { return gfx::rectInsetEdges(b, contentInsets_); }

namespace {
// Places a block of the given width/height in the content rectangle by alignment.
double alignStart(double start, double length, double size, int align) {
  switch (align) {
    case 1: return start;                  // left / top
    case 2: return start + length - size;  // right / bottom
    default: return start + (length - size) / 2;
  }
}
}  // namespace

Size Button::imageSizeIn(const Rect& c) const {
  Size img = imageSize();
  // A picture larger than its button is shown whole, shrunk to fit, never spilling over
  // the buttons beside it.
  if ((img.width > c.width() || img.height > c.height()) && c.width() > 0 && c.height() > 0) {
    // The smaller ratio keeps the proportions: 40x20 in a 20x20 space gives 0.5, hence 20x10.
    double s = std::min(c.width() / img.width, c.height() / img.height);
    img = {img.width * s, img.height * s};
  }
  return img;
}

Rect Button::imageRectForContentRect(const Rect& c) const {
  Size img = imageSizeIn(c), title = titleSize();
  // The image takes its width first and the title gets what remains. In a width of 100, an image
  // of 20 and a title of 50 make a block of 70, centred at x 15; a title of 200 is cut to 80.
  double total = img.width + std::min(title.width, std::max(0.0, c.width() - img.width));
  double x = alignStart(c.minX(), c.width(), total, static_cast<int>(contentHorizontalAlignment()));
  double y = alignStart(c.minY(), c.height(), img.height, static_cast<int>(contentVerticalAlignment()));
  // Insets apply after placement, so they move or shrink the image without shifting the title.
  return gfx::rectInsetEdges(makeRect(x, y, img.width, img.height), imageInsets_);
}

Rect Button::titleRectForContentRect(const Rect& c) const {
  Size img = imageSizeIn(c), title = titleSize();
  double w = std::min(title.width, std::max(0.0, c.width() - img.width));
  // Must use the same block width as imageRectForContentRect, or the two would overlap or part. In
  // that example the title starts at 15 + 20 = 35.
  double x = alignStart(c.minX(), c.width(), img.width + w, static_cast<int>(contentHorizontalAlignment())) + img.width;
  double h = std::min(title.height, c.height());
  double y = alignStart(c.minY(), c.height(), h, static_cast<int>(contentVerticalAlignment()));
  return gfx::rectInsetEdges(makeRect(x, y, w, h), titleInsets_);
}

void Button::layoutSubviews() {
  Control::layoutSubviews();
  Rect content = contentRectForBounds(bounds());
  // The background fills the whole bounds, unaffected by the content insets.
  backgroundView_->setFrame(bounds());
  Size natural = imageSize(), shown = imageSizeIn(content);
  // The mode follows the same shrinking test as the frame: a reduced image has to scale into its
  // frame, while one that fits is drawn at its own size.
  imageView_->setContentMode(shown.width < natural.width || shown.height < natural.height
                                 ? ContentMode::ScaleAspectFit : ContentMode::Center);
  imageView_->setFrame(imageRectForContentRect(content));
  titleLabel_->setFrame(titleRectForContentRect(content));
}

// Ignores the offered size and uses the unshrunk image. Image and title insets don't count. An
// image 20x20 beside a title 50.3x18, without content insets, gives 71x20; a background image of
// 100x30 raises that to 100x30.
Size Button::sizeThatFits(Size) const {
  Size img = imageSize(), title = titleSize();
  double w = img.width + title.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(img.height, title.height) + contentInsets_.top + contentInsets_.bottom;
  if (ImageRef bg = currentBackgroundImage()) {
    w = std::max(w, bg->width());
    h = std::max(h, bg->height());
  }
  return {std::ceil(w), std::ceil(h)};
}

Size Button::intrinsicContentSize() const { return sizeThatFits({0, 0}); }

}  // namespace os::ui
