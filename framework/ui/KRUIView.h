#pragma once
// The framework's view vocabulary: subview search and removal, borders, shadows
// and rounding, equal spacing of a row or column of views, the owning view
// controller and a snapshot. Operations take the view as their first argument
// (`self`). The frame accessors (x, left, right, setRight, middlePoint, ...) are
// members of os::ui::View, shared with the app's own accessors.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/ui/View.h"

struct KRUIView {
  using ViewRef = os::ui::ViewRef;

  // Removes the last subview again and again until none is left.
  static void removeAllSubviews(os::ui::View& self);
  // Removes `view` when it is a direct subview (by identity); otherwise nothing.
  static void removeSubview(os::ui::View& self, const ViewRef& view);
  // Adds the views in order (the list ends at the first missing view).
  static void addSubviewsWithVAList(os::ui::View& self, std::initializer_list<ViewRef> views);
  static void removeSubviewsWithVAList(os::ui::View& self, std::initializer_list<ViewRef> views);
  // True when `view` is a direct subview or lies anywhere below one.
  static bool hasSubview(const os::ui::View& self, const os::ui::View* view);
  // True when the receiver lies somewhere below `view`.
  static bool isSubviewForView(const os::ui::View& self, const os::ui::View* view);

  // Views below the receiver of the class (or a subclass), depth first, each view
  // before its own subviews; at most `maxCount` (0: no limit). Nothing when none.
  static std::optional<std::vector<ViewRef>> findSubviewWithClass_maxCount(const os::ui::View& self,
                                                                           const os::ClassInfo& cls,
                                                                           std::size_t maxCount);
  // The same, appending to `list` when one is given.
  static std::optional<std::vector<ViewRef>> findSubviewWithClassEx_maxCount_mustNil(
      const os::ui::View& self, const os::ClassInfo& cls, std::size_t maxCount, std::vector<ViewRef>* list);
  // By class name (a class the runtime does not know finds nothing).
  static std::optional<std::vector<ViewRef>> findSubviewWithClassName_maxCount(const os::ui::View& self,
                                                                               const std::string& className,
                                                                               std::size_t maxCount);
  // The nearest ancestor, from the superview up, of the class or a subclass.
  static ViewRef superviewWithClass(const os::ui::View& self, const os::ClassInfo& cls);

  // The layer clips to its bounds and takes the border.
  static void setBorderWithColor_width(os::ui::View& self, const os::gfx::Color& color, double width);
  // Shadow colour and offset, opacity 1.
  static void setShadowWithColor_offset(os::ui::View& self, const os::gfx::Color& color, os::Size offset);
  // Corner radius; the layer clips to its bounds.
  static void setRoundedRectWithArc(os::ui::View& self, double radius);

  // Places the views (already in the container, with their own sizes) so that the
  // gaps at both ends and between neighbours are equal, through square spacer views
  // and constraints. The insets take no part (kept for callers). An empty list is
  // a caller error and does nothing.
  static void distributeSpacingWithHorizontally_edge(os::ui::View& self, const std::vector<ViewRef>& views,
                                                     const os::EdgeInsets& edge);
  static void distributeSpacingWithVertically_edge(os::ui::View& self, const std::vector<ViewRef>& views,
                                                   const os::EdgeInsets& edge);

  // The first view controller on the responder chain after the view; null when the
  // chain ends without one.
  static os::ui::ResponderRef responeViewController(const os::ui::View& self);
  // Walks up the superviews; at a view of exactly the class named
  // "UIViewControllerWrapperView" or "UILayoutContainerView" (looked up by name),
  // answers responeViewController; null at the top.
  static os::ui::ResponderRef controller(const os::ui::View& self);
  // The view drawn into an image of its bounds size, scale 1, not opaque.
  static os::gfx::ImageRef saveAsImage(os::ui::View& self);
};
