#pragma once
// The app's additions to platform classes, each as a companion named after the class
// it extends and its own name:
//   NSObjectExtension     dynamic call of an operation by name with an argument list
//   NSDictionaryLog,
//   NSArrayLog            the readable log texts of dictionaries and arrays
//   UIImageSlicing        stretchable and circular pictures
//   UIImageViewPXExtension circular head pictures loaded from an address
//   UIViewControllerToast toasts and progress messages for any screen
//   UIButtonPXFont        one font for the titles of all buttons
// The short frame accessors of views (x, w, h, cx, cy, right, bottom, topRight,
// setDw, isShowingOnKeyWindow ...) are members of os::ui::View.

#include <functional>
#include <memory>
#include <string>

#include "os/core/Object.h"
#include "os/gfx/Image.h"

namespace os::ui {
class Button;
class ImageView;
}  // namespace os::ui

struct NSObjectExtension {
  // Calls the receiver's operation `name` with the first elements of `objects` as
  // its arguments (as many as it takes; the platform null gives an empty argument,
  // missing ones stay empty). An operation the receiver lacks is an error value
  // named "严重错误" with the reason "(<name>)方法找不到", set in *error; the result
  // is then nothing. Operations without an object result give nothing.
  static os::Value performSelector_withObjects(os::Object& self, const std::string& name, const os::Array& objects,
                                               os::ErrorRef* error = nullptr);
};

struct NSDictionaryLog {
  // "{\n", "\t<key> : <value>,\n" per entry in order, "}", without the last ",".
  static std::string descriptionWithLocale(const os::Dictionary& self);
};

struct NSArrayLog {
  // "[\n", "\t<element>,\n" per element, "]", without the last ",".
  static std::string descriptionWithLocale(const os::Array& self);
};

struct UIImageSlicing {
  // The bundled picture, stretching from its middle (caps of half its size);
  // nothing for an unknown name.
  static os::gfx::ImageRef slicingImageNamed(const std::string& name);
  // A copy clipped to the inscribed ellipse, transparent outside, at the screen's
  // scale.
  static os::gfx::ImageRef circleImage(const os::gfx::Image& self);
};

struct UIImageViewPXExtension {
  // Loads a picture address; answers on the main thread with the picture or nothing.
  using Loader = std::function<void(const std::string& url, std::function<void(os::gfx::ImageRef)> done)>;
  // The image loader used (the framework's image downloader until set).
  static void setImageLoader(Loader loader);
  // Shows the placeholder clipped to a circle, then the loaded picture clipped to a
  // circle; when nothing arrives, the placeholder itself (not clipped). A view asked
  // again before the answer comes shows only the answer for the address asked last.
  static void sd_circleImage_placeholder(const std::shared_ptr<os::ui::ImageView>& self, const std::string& url,
                                          const os::gfx::ImageRef& placeholder);
  // The same, under the name the app's own extension gives it.
  static void loadCircleImage_placeholder(const std::shared_ptr<os::ui::ImageView>& self, const std::string& url,
                                          const os::gfx::ImageRef& placeholder);
};

// Messages of any screen go to the application's window through PXAppUtils.
struct UIViewControllerToast {
  static void showMessage(const std::string& text);
  static void showMessage_whileExecutingBlock(const std::string& text, std::function<void()> work);
  static void showMessageManualHide(const std::string& text);
  static void hideHUD();
};

struct UIButtonPXFont {
  // Installs, once, the step every way of making a button ends with: the title font
  // becomes "HelveticaNeue-Light" at the size the title font had (kept when that
  // font cannot be made). The application calls it at launch.
  static void install();
  // Each way of making a button, after the platform's own step: plain construction,
  // construction with a frame (already set), loading from an interface file.
  static void PXInit(os::ui::Button& self);
  static void PXInitWithFrame(os::ui::Button& self);
  static void PXAwakeFromNib(os::ui::Button& self);
  // The step the three share.
  static void applyFont(os::ui::Button& button);
};
