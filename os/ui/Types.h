#pragma once
// Names the UI layer shares with the graphics layer, and the UI's own small enums.

#include <memory>

#include "os/core/Value.h"
#include "os/gfx/AttributedString.h"
#include "os/gfx/Color.h"
#include "os/gfx/Font.h"
#include "os/gfx/Geometry.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"

namespace os::ui {

using gfx::AffineTransform;
using gfx::AttributedString;
using gfx::Color;
using gfx::ContentMode;
using gfx::Font;
using gfx::GraphicsContext;
using gfx::Image;
using gfx::ImageRef;
using gfx::LineBreakMode;
using gfx::TextAlignment;
using gfx::TextAttributes;
using gfx::makeRect;

class View;
class Window;
class Layer;
class Responder;
class GestureRecognizer;
using ViewRef = std::shared_ptr<View>;
using WindowRef = std::shared_ptr<Window>;
using LayerRef = std::shared_ptr<Layer>;
using ResponderRef = std::shared_ptr<Responder>;
using GestureRecognizerRef = std::shared_ptr<GestureRecognizer>;

// The platform's autoresizing mask bits.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
};

// The system tint (buttons of the system type, switches' default colours).
inline Color systemTintColor() { return Color::rgb255(0, 122, 255); }

}  // namespace os::ui
