#pragma once
// os::gfx::Font — a font by name and point size (the platform's font object, as a
// value). Every font is drawn with the bundled CJK-capable face pinned by
// resources/fonts/fonts.conf; the name and weight are kept so that bold text is
// emboldened and the names the application asks for come back unchanged.

#include <optional>
#include <string>

namespace os::gfx {

struct FontMetrics {
  double ascender = 0;   // above the baseline, positive
  double descender = 0;  // below the baseline, negative (the platform's sign)
  double lineHeight = 0; // ascender - descender (what one line of text takes)
  double leading = 0;    // extra space between lines the font asks for
};

class Font {
 public:
  // Weights as CSS numbers: 100 thin ... 400 regular ... 700 bold ... 900 black.
  enum Weight { UltraLight = 100, Thin = 200, Light = 300, Regular = 400, Medium = 500, Semibold = 600, Bold = 700, Heavy = 800, Black = 900 };

  // The system font at 17 points (the platform's label default).
  Font() : Font(systemFont(17)) {}

  static Font systemFont(double size);
  static Font boldSystemFont(double size);
  static Font systemFont(double size, int weight);
  static Font italicSystemFont(double size);
  // A named font ("HelveticaNeue-Light", "PingFangSC-Regular", "Helvetica-Bold", ...);
  // nothing for a name the system does not know.
  static std::optional<Font> fontWithName(const std::string& name, double size);

  const std::string& fontName() const { return name_; }
  const std::string& familyName() const { return family_; }
  double pointSize() const { return size_; }
  int weight() const { return weight_; }
  bool isItalic() const { return italic_; }
  bool isBold() const { return weight_ >= Semibold; }
  // The same font at another size.
  Font withSize(double size) const;

  FontMetrics metrics() const;
  double ascender() const { return metrics().ascender; }
  double descender() const { return metrics().descender; }
  double lineHeight() const { return metrics().lineHeight; }

  bool operator==(const Font& o) const {
    return name_ == o.name_ && size_ == o.size_ && weight_ == o.weight_ && italic_ == o.italic_;
  }
  std::string description() const;

 private:
  Font(std::string name, std::string family, double size, int weight, bool italic)
      : name_(std::move(name)), family_(std::move(family)), size_(size), weight_(weight), italic_(italic) {}
  std::string name_;
  std::string family_;
  double size_ = 17;
  int weight_ = Regular;
  bool italic_ = false;
};

// The family every font is drawn with.
const char* bundledFontFamily();
// True when the pinned configuration of resources/fonts/fonts.conf was loaded (false:
// the system's configuration is used with the bundled family asked by name).
bool pinnedFontConfigLoaded();

}  // namespace os::gfx
