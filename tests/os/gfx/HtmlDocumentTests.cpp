// Pages from the network are measured before they are built: what would overflow
// the builder's stack or take it minutes is refused, ordinary (and sloppy) markup
// is not. Background pictures are painted where the page is drawn.

#include <gtest/gtest.h>

#include <string>

#include "os/gfx/GraphicsContext.h"
#include "os/gfx/HtmlDocument.h"
#include "os/gfx/Image.h"

namespace html_document_test {

using os::gfx::HtmlDocument;

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string page(const std::string& body, const std::string& style = "") {
  return "<html><head><style>" + style + "</style></head><body>" + body + "</body></html>";
}

TEST(HtmlBudget, RefusesPagesThatWouldExhaustTheBuilder) {
  struct Case {
    const char* name;
    std::string html;
    const char* why;  // a word of the refusal
  } cases[] = {
      {"22000 nested spans", page(repeat("<span>", 22000) + "x"), "deep"},
      {"10000 nested divs", page(repeat("<div>", 10000) + "x" + repeat("</div>", 10000)), "deep"},
      {"an ol of 100000 li", page("<ol>" + repeat("<li>x</li>", 100000) + "</ol>"), "elements"},
      {"50000 rules", page("<p>x</p>", repeat(".c{color:red}", 50000)), "rules"},
      {"60000 floats", page(repeat("<div style=\"float:left\">x</div>", 60000)), "elements"},
      {"a million cells", page("<table>" + repeat("<tr>" + repeat("<td>", 100), 10000) + "</table>"), "elements"},
      {"a million words", page(repeat("w ", 1000000)), "words"},
      // Markup the parser nests deeper than it reads at first sight.
      {"self-closed spans", page(repeat("<span/>", 5000)), "deep"},
      {"a quote in an attribute name", page("<b x\">" + repeat("<span>", 5000)), "deep"},
      {"an empty comment", page("<!-->" + repeat("<span>", 5000) + "-->"), "deep"},
      {"end tags stopped by a block", page(repeat("<span><div></span>", 3000)), "deep"},
      {"end tags stopped by a list", page(repeat("<li><ol></li>", 3000)), "deep"},
      {"end tags stopped by a cell", page("<div>" + repeat("<table><tr><td></div>", 2000)), "deep"},
  };
  for (const auto& c : cases) {
    std::string why = HtmlDocument::overBudget(c.html);
    EXPECT_NE(why, "") << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }
  HtmlDocument::Budget small;
  small.maxBytes = 100;
  EXPECT_NE(HtmlDocument::overBudget(page(repeat("x", 200)), small).find("bytes"), std::string::npos);
}

TEST(HtmlBudget, PassesOrdinaryAndSloppyPages) {
  struct Case {
    const char* name;
    std::string html;
  } cases[] = {
      {"list items without end tags", page("<ul>" + repeat("<li><b>item</b> text", 1500) + "</ul>")},
      {"paragraphs without end tags", page(repeat("<p>para <i>graph", 1500))},
      {"rows and cells without end tags", page("<table>" + repeat("<tr><td>a<td>b<th>c", 900) + "</table>")},
      {"nested lists", page(repeat("<ul><li>x", 40) + repeat("</li></ul>", 40))},
      {"void and self-closed svg", page(repeat("<p>a<br>b<img src=x.png><svg><path d=\"M0 0\"/></svg></p>", 600))},
      {"scripts and comments", page(repeat("<script>if (a<b) { x('<div>'); }</script><!-- <div> -->", 1500))},
      {"chinese text", page("<p>" + repeat("新人主播活动规则", 5000) + "</p>")},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlDocument::overBudget(c.html), "") << c.name;
}

TEST(HtmlBudget, BuildRefusesAPageOfTooManyFontsWithoutMakingThemAll) {
  std::string spans;
  for (int i = 0; i < 2000; ++i) spans += "<span style=\"font-size:" + std::to_string(8 + i) + "px\">x</span>";
  // The time limit is lifted here: on a loaded machine a hundred font loads may
  // outlast it, and the page must be refused for its fonts, not its time.
  HtmlDocument::Budget patient;
  patient.maxLayoutSeconds = 600;
  auto built = HtmlDocument::build(page(spans), "http://h/p.html", {}, 375, patient);
  EXPECT_EQ(built.document, nullptr);
  EXPECT_NE(built.refusal.find("fonts"), std::string::npos) << built.refusal;

  // Past its time the layout stops measuring and the page is refused.
  HtmlDocument::Budget hurried;
  hurried.maxLayoutSeconds = 0;
  built = HtmlDocument::build(page("<p>some text to measure</p>"), "http://h/p.html", {}, 375, hurried);
  EXPECT_EQ(built.document, nullptr);
  EXPECT_NE(built.refusal.find("too long"), std::string::npos) << built.refusal;

  built = HtmlDocument::build(page("<title>规则</title><p>text</p>"), "http://h/p.html", {}, 375);
  ASSERT_NE(built.document, nullptr) << built.refusal;
  EXPECT_EQ(built.document->title(), "规则");
}

TEST(HtmlDocumentDrawing, BackgroundPicturesTileOnlyWhereTheyAreDrawn) {
  // A 1x1 picture repeated down a block 100000 points tall, a 2x2 one placed once
  // at (10, 10) in another block, and a large one shown small.
  auto red = os::gfx::Image::filled(os::gfx::Color::red(), {1, 1});
  auto blue = os::gfx::Image::filled(os::gfx::Color::blue(), {2, 2});
  auto green = os::gfx::Image::filled(os::gfx::Color::green(), {800, 800});
  auto pick = [&](const std::string& url) {
    return url.find("red") != std::string::npos ? red : url.find("blue") != std::string::npos ? blue : green;
  };
  HtmlDocument::Hooks hooks;
  hooks.imageSize = [&](const std::string& url) { return pick(url)->size(); };
  hooks.image = pick;
  auto built = HtmlDocument::build(
      page("<div style=\"height:100000px;background:url(red.png)\"></div>"
           "<div style=\"height:100px;background:url(blue.png) no-repeat 10px 10px\"></div>"
           "<img src=\"green.png\" width=\"20\" height=\"20\" style=\"display:block\">",
           "body{margin:0}"),
      "http://h/p.html", hooks, 375);
  ASSERT_NE(built.document, nullptr) << built.refusal;
  EXPECT_EQ(built.document->contentSize().height, 100120);

  auto drawAt = [&](double top) {
    os::gfx::ImageContext img({375, 200}, false, 1);
    img.context().translate(0, -top);
    built.document->draw(img.context(), os::gfx::makeRect(0, top, 375, 200));
    return img.image();
  };
  auto deep = drawAt(60000);
  EXPECT_EQ(deep->pixelAt(5, 5), os::gfx::Color::red());
  EXPECT_EQ(deep->pixelAt(370, 195), os::gfx::Color::red());
  auto end = drawAt(99950);
  EXPECT_EQ(end->pixelAt(5, 40), os::gfx::Color::red());     // y 99990: the tall block
  EXPECT_EQ(end->pixelAt(11, 61), os::gfx::Color::blue());   // y 100011: the placed picture
  EXPECT_EQ(end->pixelAt(14, 64).a, 0);                      // past it: nothing
  EXPECT_EQ(end->pixelAt(5, 55).a, 0);
  EXPECT_EQ(end->pixelAt(10, 160), os::gfx::Color::green());  // y 100110: the picture shown small
}

}  // namespace html_document_test
