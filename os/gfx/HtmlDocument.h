#pragma once
// os::gfx::HtmlDocument — an HTML page with its CSS laid out and drawn by litehtml,
// text through the same Pango engine as the rest of the UI, on a Cairo context.
//
// One CSS pixel is one point. No scripts run and no outside style sheets are
// fetched; pictures come through the owner's hooks (asked for while the page is laid
// out, drawn once they are there, after `relayout()`). Links are found by point.
//
// Main thread only (the text engine's lock is taken where Pango is used).

#include <functional>
#include <memory>
#include <string>

#include "os/core/Object.h"
#include "os/gfx/Image.h"

namespace os::gfx {

class GraphicsContext;

class HtmlDocument {
 public:
  struct Hooks {
    // The page asks for a picture (an absolute address); the owner loads it and calls
    // relayout() when it arrives.
    std::function<void(const std::string& url)> loadImage;
    // The picture at an address when it is there, otherwise null.
    std::function<ImageRef(const std::string& url)> image;
  };

  HtmlDocument(const std::string& html, const std::string& baseURL, Hooks hooks);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // Lays the page out `width` points wide; the height follows from the content.
  void layout(double width);
  // Lays out again at the last width (a picture arrived).
  void relayout() { layout(width_); }
  Size contentSize() const;

  // Draws the part of the page inside `clip` (page coordinates) at the origin.
  void draw(GraphicsContext& ctx, const Rect& clip);

  // The address a tap at `p` (page coordinates) follows, resolved against the page's
  // address; "" when there is no link there.
  std::string linkAt(Point p);

  // The page's <title>.
  const std::string& title() const;

  // An address as the page means it: absolute ones as they are, others against `base`.
  static std::string resolveURL(const std::string& base, const std::string& ref);

 private:
  class Container;
  std::unique_ptr<Container> container_;
  double width_ = 0;
};

}  // namespace os::gfx
