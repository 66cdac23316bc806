#pragma once
// PXImageEffects — the frosted picture the room's screens show behind the video and
// on the live-end page: the picture blurred, its colours' saturation scaled, and a
// tint laid over it (the platform's applyBlurWithRadius:tintColor:
// saturationDeltaFactor:maskImage: without a mask).

#include "os/gfx/Color.h"
#include "os/gfx/Image.h"

struct PXImageEffects {
  // A new picture of the same size and scale; nothing for no picture. The blur is a
  // Gaussian of the radius (points), approximated by three box passes.
  static os::gfx::ImageRef applyBlurWithRadius_tintColor_saturationDeltaFactor(const os::gfx::ImageRef& image,
                                                                              double radius,
                                                                              const os::gfx::Color& tint,
                                                                              double saturation);
  // The frost of the room's screens: a white tint at alpha 0.3 and saturation 1.8.
  static os::gfx::ImageRef roomFrost(const os::gfx::ImageRef& image, double radius);
};
