// Text measurement lives apart from the other string helpers so that only code that
// measures links the graphics layer.
#include "framework/text/KRString.h"

#include "os/gfx/TextLayout.h"

os::Size KRString::calcSizeWithFont_width_height(const std::string& self, const os::gfx::Font& font, double width,
                                                 double height) {
    os::gfx::TextDrawOptions options;
    options.usesLineFragmentOrigin = true;
    os::gfx::AttributedString text(self, os::gfx::TextAttributes::withFont(font));
    return os::gfx::boundingRectWithSize(text, os::Size{width, height}, options).size;
}
