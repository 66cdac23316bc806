#pragma once
// os::ui::Button — a control with a title and an image per state (the platform's
// button): titles, attributed titles, title colours, images and background images
// for normal, highlighted, disabled and selected, with content, title and image
// insets.

#include <functional>
#include <map>

#include "os/ui/Control.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

namespace os::ui {

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
  OS_CLASS(Button, Control)
 public:
  // How the button was made, for the creation hooks.
  enum class Creation { Init, InitWithFrame, AwakeFromNib };
  using CreationHook = std::function<void(Button&, Creation)>;

  Button();
  explicit Button(const Rect& frame);
  explicit Button(ButtonType type);
  static std::shared_ptr<Button> buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

  // Runs after every button's own construction (and after awakeFromNib), in the
  // order added. Lets the application give all its buttons one look.
  static void addCreationHook(CreationHook hook);
  static void removeAllCreationHooks();

  ButtonType buttonType() const { return type_; }

  void setTitle_forState(const std::string& title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  void setAttributedTitle_forState(std::optional<AttributedString> title, unsigned state);
  std::optional<AttributedString> attributedTitleForState(unsigned state) const;
  void setTitleColor_forState(std::optional<Color> color, unsigned state);
  std::optional<Color> titleColorForState(unsigned state) const;
  void setImage_forState(ImageRef image, unsigned state);
  ImageRef imageForState(unsigned state) const;
  void setBackgroundImage_forState(ImageRef image, unsigned state);
  ImageRef backgroundImageForState(unsigned state) const;

  // What the current state shows (falling back to the normal state's).
  std::string currentTitle() const;
  std::optional<AttributedString> currentAttributedTitle() const;
  Color currentTitleColor() const;
  ImageRef currentImage() const;
  ImageRef currentBackgroundImage() const;

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& e) { contentInsets_ = e; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& e) { titleInsets_ = e; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& e) { imageInsets_ = e; setNeedsLayout(); }
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; }

  // Where the parts go in a content rectangle.
  Rect contentRectForBounds(const Rect& bounds) const;
  Rect titleRectForContentRect(const Rect& content) const;
  Rect imageRectForContentRect(const Rect& content) const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  void awakeFromNib() override;
  void tintColorDidChange() override { refresh(); }

 protected:
  void stateDidChange() override;
  // The view that shows the background image (as large as the button unless a
  // subclass places it in its layout).
  ImageView& backgroundImageView() { return *backgroundView_; }

 private:
  void build(Creation how);
  void refresh();
  template <class T> static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
  Size titleSize() const;
  Size imageSize() const;
  Size imageSizeIn(const Rect& content) const;

  ButtonType type_ = ButtonType::Custom;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, AttributedString> attributedTitles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, ImageRef> images_;
  std::map<unsigned, ImageRef> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ImageView> backgroundView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
};

}  // namespace os::ui
