#pragma once
// Drawing a view tree with Cairo: what is on screen, as a picture. Views draw as
// they are presented at the current clock time (running animations included), in
// this order: shadow, background (rounded by the corner radius), clipping to the
// bounds when asked, the layer's contents, drawRect, extra sublayers, subviews (by
// z-position, then order), the border on top; masks and alpha apply to the whole.
// Hidden views and views with alpha below 0.01 are skipped.

#include <string>

#include "os/ui/View.h"

namespace os::ui {

// The view and its subviews in the view's bounds size at a scale (<= 0: the main
// screen's), transparent where nothing is drawn. The view is laid out first.
ImageRef renderView(View& view, double scale = 0);
bool writeViewPNG(View& view, const std::string& path, double scale = 0);
// Draws the view (its layer with its transform, in its superview's coordinates).
void drawView(View& view, GraphicsContext& ctx);
// Draws only the view's content and subviews in its own coordinates.
void drawViewContent(View& view, GraphicsContext& ctx);
// Draws a standalone layer tree (in the layer's superlayer coordinates).
void drawLayer(const Layer& layer, GraphicsContext& ctx);

}  // namespace os::ui
