#pragma once
// os::gfx::HtmlDocument — an HTML page with its CSS laid out and drawn by litehtml,
// text through the same Pango engine as the rest of the UI, on a Cairo context.
//
// One CSS pixel is one point. No scripts run and no outside style sheets are
// fetched; pictures come through the owner's hooks (asked for while the page is laid
// out, drawn once they are there and the page is laid out again). Links are found by
// point. Drawing paints only what lies in the rectangle drawn.
//
// A page from the network may be made to exhaust whoever lays it out: the HTML
// library builds and lays out its tree recursively (deep nesting overflows the
// stack) and some of its work grows with the square of the elements. So a page is
// first measured against a Budget by a cheap linear scan (overBudget) and refused
// past it; what is within it is bounded work, meant to be built and laid out off
// the main thread (build) and then drawn on it.
//
// One thread at a time: the one building it, then the one drawing it (the text
// engine's lock is taken where Pango is used).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/core/Object.h"
#include "os/gfx/Image.h"

namespace os::gfx {

class GraphicsContext;

// What one page may cost. Past any of these the page is refused rather than built.
struct HtmlPageBudget {
  std::size_t maxBytes = 4 << 20;
  // Elements open inside one another (as the markup nests them).
  int maxDepth = 256;
  // Start tags, and words of text (each becomes a box of its own).
  std::size_t maxElements = 4000;
  std::size_t maxWords = 60000;
  // Rules in the page's style sheets (every element is matched against each).
  std::size_t maxStyleRules = 2000;
  // Different fonts (face, size, weight) the page's styles ask for.
  int maxFonts = 100;
  // Time to build and lay out the page (text measuring stops past it).
  double maxLayoutSeconds = 5;
};

class HtmlDocument {
 public:
  struct Hooks {
    // While the page is built and laid out, on the thread doing it:
    // the page asks for a picture (an absolute address); the owner loads it and lays
    // the page out again when it arrives;
    std::function<void(const std::string& url)> loadImage;
    // the size of the picture at an address, {0, 0} while it is not there.
    std::function<Size(const std::string& url)> imageSize;
    // While it is drawn: the picture at an address when it is there, otherwise null.
    std::function<ImageRef(const std::string& url)> image;
  };

  using Budget = HtmlPageBudget;


  // Why the page is past the budget ("" when it is within): a linear scan of the
  // markup, no tree built, nothing recursive.
  static std::string overBudget(const std::string& html, const Budget& budget = {});

  // A page built and laid out `width` points wide, or why it was not: the budget
  // scan, then the HTML library (the page's own fonts checked against the budget as
  // they are made). Heavy: call it off the main thread, on a thread whose stack is
  // ample (kBuildStackBytes).
  struct Built {
    std::unique_ptr<HtmlDocument> document;
    std::string refusal;
  };
  static Built build(const std::string& html, const std::string& baseURL, Hooks hooks, double width,
                     const Budget& budget = {});
  static constexpr std::size_t kBuildStackBytes = 64 << 20;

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
  // How many different fonts the page made (over the budget's maxFonts, the page was
  // refused by build()).
  int fontCount() const;

  // An address as the page means it: absolute ones as they are, others against `base`.
  static std::string resolveURL(const std::string& base, const std::string& ref);

 private:
  HtmlDocument(const std::string& html, const std::string& baseURL, Hooks hooks, const Budget& budget,
               std::optional<std::chrono::steady_clock::time_point> deadline);

  class Container;
  std::unique_ptr<Container> container_;
  double width_ = 0;
};

}  // namespace os::gfx
