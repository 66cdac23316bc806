/*
 * Implements helpers around platform objects: calling an operation by name, formatting containers
 * as text, shaping pictures, loading round head pictures, showing toasts and setting button fonts.
 * Picture loading joins several of them: it clips the placeholder, starts the current loader, and
 * clips the answer if the view still wants that address. The loader is shared state behind a
 * mutex, and the toast calls pass straight on to PXAppUtils with the application window. The
 * button font needs install() first, since it works through a creation hook.
 */
#include "app/utils/PXExtensions.h"

#include <mutex>

#include "app/utils/PXAppUtils.h"
#include "framework/cache/ImageDownloader.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/View.h"

// ---------------------------------------------------------------- dynamic call

os::Value NSObjectExtension::performSelector_withObjects(os::Object& self, const std::string& name,
                                                         const os::Array& objects, os::ErrorRef* error) {
  const os::MethodInfo* method = self.classInfo().findMethod(name);
  if (!method) {
    // Reported as a value: the caller (the web pages' bridge) goes on.
    if (error) {
      *error = os::makeError("严重错误", 0,
                             os::Dictionary{{"name", "严重错误"}, {"reason", "(" + name + ")方法找不到"}});
    }
    return {};
  }
  os::Args args(method->arity);
  // The operation's arity sets the argument count: for an arity of 2, one object leaves the second
  // argument empty, and a third object is ignored.
  for (std::size_t i = 0; i < method->arity && i < objects.size(); ++i) {
    const os::Value& v = objects[i];
    if (!v.isNull()) args[i] = v;
  }
  os::ErrorRef callError;
  os::Value result = self.performSelector(name, args, &callError);
  // Written only on failure, so a caller that reuses an error reference must clear it before the
  // call.
  if (callError && error) *error = callError;
  // Only object results count; numbers and the like are dropped.
  if (result.isObject() || result.isString() || result.isArray() || result.isDictionary() || result.isData() ||
      result.isDate() || result.isBlock())
    return result;
  return {};
}

// ---------------------------------------------------------------- log texts

namespace {
// Sends nested containers back through the two formatters, so they are written out at every depth.
// Inner lines get no extra indent, because each formatter adds just its own single tab.
std::string describe(const os::Value& v) {
  if (v.isDictionary()) return NSDictionaryLog::descriptionWithLocale(v.dict());
  if (v.isArray()) return NSArrayLog::descriptionWithLocale(v.array());
  return v.description();
}

// Every entry ends with its own comma, so the last comma in the text is always that separator and
// never one inside a value: "[\n\t1,\n\t2,\n]" becomes "[\n\t1,\n\t2\n]". An empty container has
// no comma and stays as it is.
std::string dropLastComma(std::string s) {
  auto pos = s.rfind(',');
  if (pos != std::string::npos) s.erase(pos, 1);
  return s;
}
}  // namespace

std::string NSDictionaryLog::descriptionWithLocale(const os::Dictionary& self) {
  std::string s = "{\n";
  for (auto& [k, v] : self) s += "\t" + describe(k) + " : " + describe(v) + ",\n";
  s += "}";
  return dropLastComma(std::move(s));
}

std::string NSArrayLog::descriptionWithLocale(const os::Array& self) {
  std::string s = "[\n";
  for (auto& v : self) s += "\t" + describe(v) + ",\n";
  s += "]";
  return dropLastComma(std::move(s));
}

// ---------------------------------------------------------------- pictures

os::gfx::ImageRef UIImageSlicing::slicingImageNamed(const std::string& name) {
  os::gfx::ImageRef img = os::gfx::Image::named(name);
  if (!img) return nullptr;
  // A picture of 40 x 30 gets caps of 15 at top and bottom and 20 at left and right, so the caps
  // meet in the middle and the corners keep their shape.
  double h = img->height() * 0.5, w = img->width() * 0.5;
  return img->resizableImageWithCapInsets({h, w, h, w}, os::gfx::ResizingMode::Stretch);
}

os::gfx::ImageRef UIImageSlicing::circleImage(const os::gfx::Image& self) {
  return self.clippedToEllipse(os::ui::Screen::main().scale());
}

namespace {
std::mutex g_loaderMutex;
UIImageViewPXExtension::Loader g_loader;

void defaultLoad(const std::string& url, std::function<void(os::gfx::ImageRef)> done) {
  // Created on the first default load and then shared by all later ones.
  static auto downloader = std::make_shared<ImageDownloader>();
  downloader->cacheWithPath_keepInMemory_forceMaskFileName_block(url, false, true, [done](const os::Value& image, bool) {
    done(image.as<os::gfx::Image>());
  });
}
}  // namespace

void UIImageViewPXExtension::setImageLoader(Loader loader) {
  std::lock_guard<std::mutex> lock(g_loaderMutex);
  g_loader = std::move(loader);
}

namespace {
// The address a head picture view was asked for last: a reused row asks again before
// the earlier answer has come.
const char kAskedAddressKey = 0;
}  // namespace

void UIImageViewPXExtension::sd_circleImage_placeholder(const std::shared_ptr<os::ui::ImageView>& self,
                                                         const std::string& url, const os::gfx::ImageRef& placeholder) {
  if (!self) return;
  // Stored before the loader runs, because a loader may answer at once and the answer is checked
  // against this value. The key's address identifies the entry; its content does not matter.
  self->setAssociatedValue(&kAskedAddressKey, os::Value(url));
  self->setImage(placeholder ? UIImageSlicing::circleImage(*placeholder) : nullptr);
  Loader loader;
  {
    // The loader is copied under the lock and called outside it, so a loader that calls
    // setImageLoader itself cannot deadlock.
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    loader = g_loader;
  }
  if (!loader) loader = defaultLoad;
  // A pending load does not keep the view alive; an answer for a view that is gone is dropped.
  std::weak_ptr<os::ui::ImageView> weak = self;
  loader(url, [weak, url, placeholder](os::gfx::ImageRef image) {
    auto view = weak.lock();
    if (!view) return;
    // Only the address asked last counts: a late answer for an earlier one is dropped.
    os::Value asked = view->associatedValue(&kAskedAddressKey);
    // If a row asks for A and then B, B is stored, so A's late answer fails this test and cannot
    // replace B's picture.
    if (!asked.isString() || asked.str() != url) return;
    if (image) view->setImage(UIImageSlicing::circleImage(*image));
    else view->setImage(placeholder);
  });
}

void UIImageViewPXExtension::loadCircleImage_placeholder(const std::shared_ptr<os::ui::ImageView>& self,
                                                         const std::string& url, const os::gfx::ImageRef& placeholder) {
  sd_circleImage_placeholder(self, url, placeholder);
}

// ---------------------------------------------------------------- toasts

void UIViewControllerToast::showMessage(const std::string& text) {
  PXAppUtils::showAutoHideMessage_onView(text, PXAppUtils::appWindow());
}

void UIViewControllerToast::showMessage_whileExecutingBlock(const std::string& text, std::function<void()> work) {
  PXAppUtils::showMessage_onView_whileExecutingBlock(text, PXAppUtils::appWindow(), std::move(work));
}

// Stays up until hideHUD() is called, unlike the two messages above, which go away by themselves.
void UIViewControllerToast::showMessageManualHide(const std::string& text) {
  PXAppUtils::showManualHideMessage_onView(text, PXAppUtils::appWindow());
}

void UIViewControllerToast::hideHUD() { PXAppUtils::hideHUD(); }

// ---------------------------------------------------------------- button font

void UIButtonPXFont::applyFont(os::ui::Button& button) {
  // The size is taken from the title as it is at creation, so a font the screen sets later is not
  // overridden.
  double size = button.titleLabel()->font().pointSize();
  if (auto light = os::gfx::Font::fontWithName("HelveticaNeue-Light", size)) button.titleLabel()->setFont(*light);
}

void UIButtonPXFont::PXInit(os::ui::Button& self) { applyFont(self); }

void UIButtonPXFont::PXInitWithFrame(os::ui::Button& self) { applyFont(self); }

void UIButtonPXFont::PXAwakeFromNib(os::ui::Button& self) { applyFont(self); }

void UIButtonPXFont::install() {
  // Repeated calls add no second hook. Buttons made before the first call keep their font, as the
  // hook runs only on creation.
  static std::once_flag once;
  std::call_once(once, [] {
    os::ui::Button::addCreationHook([](os::ui::Button& b, os::ui::Button::Creation how) {
      switch (how) {
        case os::ui::Button::Creation::Init: PXInit(b); break;
        case os::ui::Button::Creation::InitWithFrame: PXInitWithFrame(b); break;
        case os::ui::Button::Creation::AwakeFromNib: PXAwakeFromNib(b); break;
      }
    });
  });
}
