#pragma once
// Internal to os::ui: building the panel of an alert (both alert styles).

#include <cmath>
#include <memory>
#include <string>

#include "os/ui/Label.h"

namespace os::ui::detail {

// A centred, wrapping label of the panel's width less 16-point margins, placed at
// `y`; `y` moves below it. An empty text adds nothing.
inline void addAlertPanelLabel(View& panel, const std::string& text, const Font& font, double width, double& y) {
  if (text.empty()) return;
  auto l = std::make_shared<Label>();
  l->setText(text);
  l->setFont(font);
  l->setNumberOfLines(0);
  l->setTextAlignment(TextAlignment::Center);
  Size s = l->sizeThatFits({width - 32, gfx::kFloatMax});
  l->setFrame(makeRect(16, y, width - 32, std::ceil(s.height)));
  panel.addSubview(l);
  y += std::ceil(s.height) + 4;
}

}  // namespace os::ui::detail
