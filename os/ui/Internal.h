#pragma once
// Internal to os::ui: the link between layers and the view-animation block.

#include <string>

#include "os/ui/Animation.h"

namespace os::ui {
class Layer;
namespace detail {
// Called by a view's layer before an animatable model value changes; inside a
// view-animation block the change is recorded to become an animation.
void recordLayerChange(Layer& layer, const std::string& keyPath, const AnimValue& oldValue);
}  // namespace detail
}  // namespace os::ui
