/*
 * Fetches a feed, loads it as XML and walks it once, handing the delegate the feed's information
 * and then its items as they are read. Control runs from parse() through parseData() to
 * parseDocument(), which picks the RSS or Atom walk by the root element. The flags parsing_,
 * stopped_ and failed_ tie the steps together: a callback may stop the parse, so they are checked
 * again after callbacks, and they keep a parse from being ended twice. The helpers above the
 * parser match names by namespace and read the two date forms.
 */
#include "framework/text/FeedParser.h"

#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string_view>

#include "framework/thread/KRRunner.h"
#include "os/net/URLSession.h"

OS_REGISTER(FeedParser) {}

namespace {

constexpr std::string_view kAtomNS = "http://www.w3.org/2005/Atom";
constexpr std::string_view kRSS1NS = "http://purl.org/rss/1.0/";
constexpr std::string_view kRDFNS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDCNS = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kContentNS = "http://purl.org/rss/1.0/modules/content/";

// ---- names by namespace ----------------------------------------------------

std::string_view localName(std::string_view qname) {
  auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The namespace of a prefix ("" for none) in scope at the node: the nearest
// declaration on the node or an ancestor; "" when undeclared.
std::string_view namespaceOf(pugi::xml_node node, std::string_view prefix) {
  std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  // The walk ends at the document node, which is not an element. The nearest declaration wins even
  // when its value is empty, so xmlns="" on an inner element cancels an outer default.
  for (; node && node.type() == pugi::node_element; node = node.parent())
    if (pugi::xml_attribute a = node.attribute(attr.c_str())) return a.value();
  return {};
}

std::string_view namespaceOfElement(pugi::xml_node node) {
  std::string_view qname = node.name();
  auto colon = qname.find(':');
  // An element without a prefix takes the default namespace in scope. Attributes do not, which is
  // why attributeOf has its own rule.
  return namespaceOf(node, colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon));
}

bool is(pugi::xml_node node, std::string_view ns, std::string_view local) {
  return node.type() == pugi::node_element && localName(node.name()) == local && namespaceOfElement(node) == ns;
}

// Looks at direct children only and returns the first match, or a null node. pugixml accepts calls
// on a null node, so lookups can be chained without checks: a missing parent ends as empty text.
pugi::xml_node child(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (is(c, ns, local)) return c;
  return {};
}

// An attribute without a prefix, or one whose prefix names `ns`.
std::string attributeOf(pugi::xml_node node, std::string_view ns, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view qname = a.name();
    auto colon = qname.find(':');
    if (localName(qname) != local) continue;
    // A default xmlns does not apply to attributes, so one without a prefix matches only when `ns`
    // is empty. rdf:about is therefore found through its prefix's declaration, while a bare about
    // is not.
    if (colon == std::string_view::npos ? ns.empty() : namespaceOf(node, qname.substr(0, colon)) == ns) return a.value();
  }
  return {};
}

std::string trimmed(std::string s) {
  // The unsigned char parameter matters: std::isspace is undefined for negative values, which the
  // bytes of UTF-8 text can be where char is signed.
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The text of an element: its character data and sections, or the markup inside it
// when it holds elements (Atom's xhtml content).
std::string textOf(pugi::xml_node node) {
  if (!node) return {};
  std::string text;
  bool markup = false;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
    else if (c.type() == pugi::node_element) markup = true;
  }
  // With an element inside, the collected text is dropped and all children are written out again
  // in order, so a<b>c</b> stays whole instead of shrinking to "a". Raw format adds no indentation
  // or line breaks.
  if (markup) {
    std::ostringstream out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
      c.print(out, "", pugi::format_raw);
    text = out.str();
  }
  return trimmed(text);
}

std::string childText(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  return textOf(child(parent, ns, local));
}

// ---- dates -----------------------------------------------------------------

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year and does not shift the
  // months before it. January and February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero; taking 399 off a negative year makes it round down, which
  // keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count so that 1970-01-01 is day 0. That date has y = 1969, era = 4, yoe = 369, doy
  // = 306 and doe = 135080; 4 * 146097 + 135080 is 719468, which leaves 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The order of the tests matters: the month is checked before it indexes the table. Seconds may
// reach 60, for a leap second, which makeDate carries into the next minute.
bool validDate(int y, int mo, int d, int h, int mi, double s) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= days[mo - 1] && h >= 0 && h <= 23 && mi >= 0 &&
         mi <= 59 && s >= 0 && s < 61;
}

// Expects fields that passed validDate. The offset is how far local time is ahead of UTC, so it is
// subtracted: 12:00 at +02:00 (120 minutes) becomes 10:00 UTC.
os::Date makeDate(int y, int mo, int d, int h, int mi, double s, int offsetMinutes) {
  double t = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) * 86400.0 +
             h * 3600.0 + mi * 60.0 + s - offsetMinutes * 60.0;
  return os::Date{t};
}

// A cursor over a text it does not own, so the string must outlive it. eat() leaves the position
// alone on a mismatch and so can test for optional characters; number() may have consumed digits
// when it fails.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  // Exactly `min` to `max` digits.
  bool number(int& out, int min, int max) {
    std::size_t start = i;
    out = 0;
    // Stops after `max` digits and leaves the rest for the next step: with a limit of 2, "123"
    // gives 12 and the 3 remains. The limits passed here, at most 4, also keep `out` from
    // overflowing.
    while (i < s.size() && i - start < static_cast<std::size_t>(max) && std::isdigit(static_cast<unsigned char>(s[i])))
      out = out * 10 + (s[i++] - '0');
    return i - start >= static_cast<std::size_t>(min);
  }
  std::string word() {
    std::size_t start = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    return std::string(s.substr(start, i - start));
  }
  bool done() {
    blanks();
    return i == s.size();
  }
};

// Reads a signed offset with or without the colon: "-0530" and "-05:30" both give -330. When there
// is no sign nothing is consumed, so the caller can go on to try a zone name.
bool readOffset(Reader& r, int& minutes) {
  if (r.i < r.s.size() && (r.s[r.i] == '+' || r.s[r.i] == '-')) {
    int sign = r.s[r.i++] == '-' ? -1 : 1, hh = 0, mm = 0;
    if (!r.number(hh, 2, 2)) return false;
    r.eat(':');
    if (!r.number(mm, 2, 2) || hh > 23 || mm > 59) return false;
    minutes = sign * (hh * 60 + mm);
    return true;
  }
  return false;
}

}  // namespace

std::optional<os::Date> FeedDateFromRFC822(const std::string& text) {
  // [Day,] DD Mon YYYY HH:MM[:SS] zone
  Reader r{text};
  r.blanks();
  std::size_t save = r.i;
  std::string day = r.word();
  // A word at the start must be a day name followed by a comma. The name itself is not compared
  // with the date.
  if (!day.empty()) {
    if (!r.eat(',')) return std::nullopt;
  } else {
    r.i = save;
  }
  r.blanks();
  int d, y, h, mi, sec = 0;
  if (!r.number(d, 1, 2)) return std::nullopt;
  r.blanks();
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string mon = r.word();
  // Three letters decide the month, in either case, so "Sep", "SEPT" and "September" all give 9.
  if (mon.size() < 3) return std::nullopt;
  for (auto& c : mon) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int mo = 0;
  for (int k = 0; k < 12; ++k)
    if (mon.compare(0, 3, months[k]) == 0) mo = k + 1;
  if (!mo) return std::nullopt;
  r.blanks();
  std::size_t yStart = r.i;
  if (!r.number(y, 2, 4)) return std::nullopt;
  // Two-digit years split at 50: 49 becomes 2049 and 50 becomes 1950. Three digits are refused.
  if (r.i - yStart == 2) y += y < 50 ? 2000 : 1900;
  else if (r.i - yStart == 3) return std::nullopt;
  r.blanks();
  if (!r.number(h, 2, 2) || !r.eat(':') || !r.number(mi, 2, 2)) return std::nullopt;
  // Seconds are optional, but once the colon is there two digits must follow.
  if (r.eat(':') && !r.number(sec, 2, 2)) return std::nullopt;
  r.blanks();
  int offset = 0;
  if (!readOffset(r, offset)) {
    std::string zone = r.word();
    static const struct {
      const char* name;
      int minutes;
    } zones[] = {{"GMT", 0},       {"UT", 0},        {"UTC", 0},       {"Z", 0},         {"EST", -5 * 60}, {"EDT", -4 * 60},
                 {"CST", -6 * 60}, {"CDT", -5 * 60}, {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}};
    bool known = zone.empty();  // no zone: read as UTC
    // Names match in capitals only, and an unlisted zone refuses the whole date rather than
    // shifting it silently. EST gives -300, so 12:00 EST becomes 17:00 UTC.
    for (auto& z : zones)
      if (zone == z.name) known = true, offset = z.minutes;
    if (!known) return std::nullopt;
  }
  if (!r.done() || !validDate(y, mo, d, h, mi, sec)) return std::nullopt;
  return makeDate(y, mo, d, h, mi, sec, offset);
}

std::optional<os::Date> FeedDateFromRFC3339(const std::string& text) {
  // YYYY-MM-DD[THH:MM[:SS[.fff]](Z|±HH:MM)]
  Reader r{text};
  r.blanks();
  int y, mo, d, h = 0, mi = 0, sec = 0, offset = 0;
  double fraction = 0;
  if (!r.number(y, 4, 4) || !r.eat('-') || !r.number(mo, 2, 2) || !r.eat('-') || !r.number(d, 2, 2)) return std::nullopt;
  // A date alone is accepted and means midnight UTC. Once a time follows, the zone is required.
  if (r.eat('T') || r.eat('t') || r.eat(' ')) {
    if (!r.number(h, 2, 2) || !r.eat(':') || !r.number(mi, 2, 2)) return std::nullopt;
    if (r.eat(':')) {
      if (!r.number(sec, 2, 2)) return std::nullopt;
      if (r.eat('.')) {
        // Each digit is worth a tenth of the one before: ".25" adds 2 * 0.1 + 5 * 0.01. A point
        // without digits is refused.
        double scale = 0.1;
        std::size_t start = r.i;
        while (r.i < r.s.size() && std::isdigit(static_cast<unsigned char>(r.s[r.i]))) {
          fraction += (r.s[r.i++] - '0') * scale;
          scale /= 10;
        }
        if (r.i == start) return std::nullopt;
      }
    }
    if (!(r.eat('Z') || r.eat('z')) && !readOffset(r, offset)) return std::nullopt;
  }
  if (!r.done() || !validDate(y, mo, d, h, mi, sec + fraction)) return std::nullopt;
  return makeDate(y, mo, d, h, mi, sec + fraction, offset);
}

// ---- the parser --------------------------------------------------------------

bool FeedParser::parse() {
  // Must come before reset(), which would otherwise clear the flags of the parse still running.
  if (parsing_) return false;
  reset();
  if (url_.empty()) {
    parsingFailedWithErrorCode_andDescription(kErrorCodeNotInitiated, "Delegate or URL not specified");
    return false;
  }
  parsing_ = true;
  os::net::URLRequest request(url_);
  request.setValue_forHTTPHeaderField("application/rss+xml, application/atom+xml, application/xml, text/xml, */*",
                                      "Accept");
  // The handler holds a strong reference, so the parser lives until the fetch has been delivered
  // even if its owner lets go. This requires a parser owned by a shared_ptr.
  auto self = std::static_pointer_cast<FeedParser>(shared_from_this());
  auto arrived = [self](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                        const os::ErrorRef& error) {
    self->task_.reset();
    if (!self->parsing_) return;  // stopped meanwhile
    if (error) return self->parsingFailedWithErrorCode_andDescription(kErrorCodeConnectionFailed, error->message());
    if (response && (response->statusCode < 200 || response->statusCode > 299))
      return self->parsingFailedWithErrorCode_andDescription(kErrorCodeConnectionFailed,
                                                             "HTTP status " + std::to_string(response->statusCode));
    self->parseData(data);
  };
  if (connectionType == kConnectionTypeSynchronously) {
    // Here the delegate's callbacks all run before parse() returns. True means only that the parse
    // started; a failed fetch is told to the delegate alone.
    os::net::TaskResult r = os::net::Session::shared().sendSynchronous(std::move(request));
    arrived(r.data, r.response, r.error);
    return true;
  }
  // The connection delivers on the thread that started it: the main thread.
  auto task = os::net::Session::shared().dataTask(
      std::move(request), [arrived](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                    const os::ErrorRef& error) {
        // The block captures copies, since it may run after the references handed to this handler
        // are gone. Moving to the main thread keeps the unlocked flags on one thread.
        KRRunBlockOnMainThread([arrived, data, response, error] { arrived(data, response, error); });
      });
  // Stored before resume(), so that the arrival, which clears task_, cannot come before the
  // assignment.
  task_ = task;
  task->resume();
  return true;
}

void FeedParser::stopParsing() {
  if (!parsing_ || stopped_) return;
  // Set before finish(), so the delegate can tell a stop from a normal end through isStopped().
  // When called from a callback, the walk sees the flag and unwinds without finishing a second
  // time.
  stopped_ = true;
  if (auto task = std::static_pointer_cast<os::net::DataTask>(task_)) task->cancel();
  task_.reset();
  finish();
}

// Leaves the address, the delegate and the parse settings alone. parseDocument() does not call it,
// so a parser used again that way needs reset() first; an old stopped_ or failed_ would end the
// parse right after the start callback.
void FeedParser::reset() {
  parsing_ = stopped_ = failed_ = infoReported_ = false;
  feedType_ = kFeedTypeUnknown;
}

void FeedParser::parsingFailedWithErrorCode_andDescription(long code, const std::string& description) {
  // One error per parse: later failures are ignored until reset(). parsing_ is cleared before the
  // delegate is told, so isParsing() is already false in the callback.
  if (failed_) return;
  failed_ = true;
  parsing_ = false;
  if (auto task = std::static_pointer_cast<os::net::DataTask>(task_)) task->cancel();
  task_.reset();
  os::Error error(kErrorDomain, code, os::Dictionary{{"NSLocalizedDescription", description}});
  if (auto d = delegate()) d->feedParser_didFailWithError(*this, error);
}

void FeedParser::parseData(const os::Bytes& data) {
  // The nodes belong to this local document, which works because parseDocument() finishes its walk
  // before returning. No node may be kept beyond it.
  pugi::xml_document doc;
  if (data.empty() || !doc.load_buffer(data.data(), data.size())) {
    parsingFailedWithErrorCode_andDescription(kErrorCodeFeedParsingError, "Feed not a valid XML document");
    return;
  }
  parseDocument(doc);
}

void FeedParser::parseDocument(const pugi::xml_document& document) {
  // Set again for callers that arrive without parse(); stopParsing() does nothing while it is
  // false.
  parsing_ = true;
  auto keep = shared_from_this();  // a delegate may drop the parser from a callback
  if (auto d = delegate()) d->feedParserDidStart(*this);
  if (stopped_ || failed_) return;
  pugi::xml_node root = document.document_element();
  bool known = true;
  if (is(root, "", "rss")) {
    feedType_ = kFeedTypeRSS;
    // RSS 2.0 keeps its items inside the channel, so the same node serves for both. In RDF they
    // sit beside the channel, hence the root is passed as the items' parent below.
    pugi::xml_node channel = child(root, "", "channel");
    parseRSS(channel, channel);
  } else if (is(root, kRDFNS, "RDF")) {
    feedType_ = kFeedTypeRSS1;
    parseRSS(child(root, kRSS1NS, "channel"), root);
  } else if (is(root, kAtomNS, "feed")) {
    feedType_ = kFeedTypeAtom;
    parseAtom(root);
  } else {
    known = false;
  }
  // The flags decide here, not the results of the walks, which are also false when only the
  // information was wanted; that case must still reach finish(). After a stop or failure the
  // delegate has already heard the end.
  if (stopped_ || failed_) return;
  if (!known) return parsingFailedWithErrorCode_andDescription(kErrorCodeFeedValidationError, "Feed type could not be determined");
  finish();
}

bool FeedParser::parseRSS(const pugi::xml_node& channel, const pugi::xml_node& itemsParent) {
  // RSS 2.0 names have no namespace, while RSS 1.0 puts its own in a namespace. One variable lets
  // the same walk read both.
  std::string_view ns = feedType_ == kFeedTypeRSS1 ? kRSS1NS : std::string_view();
  FeedInfo info{childText(channel, ns, "title"), childText(channel, ns, "link"), childText(channel, ns, "description"), url_};
  reportInfo(std::move(info));
  if (stopped_ || feedParseType == kParseTypeInfoOnly) return false;
  for (pugi::xml_node n = itemsParent.first_child(); n; n = n.next_sibling()) {
    if (!is(n, ns, "item")) continue;
    FeedItem item;
    item.title = childText(n, ns, "title");
    item.link = childText(n, ns, "link");
    item.summary = childText(n, ns, "description");
    item.content = childText(n, kContentNS, "encoded");
    item.identifier = feedType_ == kFeedTypeRSS1 ? attributeOf(n, kRDFNS, "about") : childText(n, "", "guid");
    item.author = childText(n, "", "author");
    if (item.author.empty()) item.author = childText(n, kDCNS, "creator");
    // pubDate comes first; dc:date is tried when it is missing or unreadable. If neither can be
    // read, the date stays unset and the item is still reported.
    if (auto d = FeedDateFromRFC822(childText(n, "", "pubDate"))) item.date = d;
    else if (auto d = FeedDateFromRFC3339(childText(n, kDCNS, "date"))) item.date = d;
    for (pugi::xml_node e = n.first_child(); e; e = e.next_sibling()) {
      if (!is(e, "", "enclosure")) continue;
      FeedEnclosure enc{attributeOf(e, "", "url"), attributeOf(e, "", "type"), 0};
      // A missing or non-numeric length reads as 0. Only an enclosure without an address is
      // dropped.
      enc.length = std::strtoll(attributeOf(e, "", "length").c_str(), nullptr, 10);
      if (!enc.url.empty()) item.enclosures.push_back(std::move(enc));
    }
    if (!reportItem(item)) return false;
  }
  return true;
}

bool FeedParser::parseAtom(const pugi::xml_node& feed) {
  // Picks the page a reader would open. The first link with no rel or with "alternate" wins at
  // once; otherwise the first of another kind serves, leaving out "self" and "enclosure". Given
  // self and related, the result is related; given self alone, it is empty.
  auto linkOf = [](pugi::xml_node parent) {
    std::string first;
    for (pugi::xml_node l = parent.first_child(); l; l = l.next_sibling()) {
      if (!is(l, kAtomNS, "link")) continue;
      std::string rel = attributeOf(l, "", "rel"), href = attributeOf(l, "", "href");
      if (rel.empty() || rel == "alternate") return href;
      if (first.empty() && rel != "enclosure" && rel != "self") first = href;
    }
    return first;
  };
  FeedInfo info{childText(feed, kAtomNS, "title"), linkOf(feed), childText(feed, kAtomNS, "subtitle"), url_};
  reportInfo(std::move(info));
  if (stopped_ || feedParseType == kParseTypeInfoOnly) return false;
  for (pugi::xml_node n = feed.first_child(); n; n = n.next_sibling()) {
    if (!is(n, kAtomNS, "entry")) continue;
    FeedItem item;
    item.identifier = childText(n, kAtomNS, "id");
    item.title = childText(n, kAtomNS, "title");
    item.link = linkOf(n);
    item.summary = childText(n, kAtomNS, "summary");
    item.content = childText(n, kAtomNS, "content");
    item.author = childText(child(n, kAtomNS, "author"), kAtomNS, "name");
    item.updated = FeedDateFromRFC3339(childText(n, kAtomNS, "updated"));
    item.date = FeedDateFromRFC3339(childText(n, kAtomNS, "published"));
    // Without a readable published date the last change stands in, so `date` is empty only when
    // both are.
    if (!item.date) item.date = item.updated;
    for (pugi::xml_node l = n.first_child(); l; l = l.next_sibling()) {
      if (!is(l, kAtomNS, "link") || attributeOf(l, "", "rel") != "enclosure") continue;
      FeedEnclosure enc{attributeOf(l, "", "href"), attributeOf(l, "", "type"), 0};
      enc.length = std::strtoll(attributeOf(l, "", "length").c_str(), nullptr, 10);
      if (!enc.url.empty()) item.enclosures.push_back(std::move(enc));
    }
    if (!reportItem(item)) return false;
  }
  return true;
}

void FeedParser::reportInfo(FeedInfo info) {
  // Sent at most once between resets, and not at all when only items are wanted. The walk goes on
  // either way.
  if (infoReported_ || feedParseType == kParseTypeItemsOnly) return;
  infoReported_ = true;
  if (auto d = delegate()) d->feedParser_didParseFeedInfo(*this, info);
}

bool FeedParser::reportItem(const FeedItem& item) {
  // Checked before the callback and again after it, because the delegate may stop the parse from
  // inside. The walks end at the first false.
  if (stopped_ || failed_) return false;
  if (auto d = delegate()) d->feedParser_didParseFeedItem(*this, item);
  return !stopped_ && !failed_;
}

// Shared by the normal end of a document and by stopParsing(). parsing_ falls first, so
// isParsing() is false inside the callback.
void FeedParser::finish() {
  parsing_ = false;
  if (auto d = delegate()) d->feedParserDidFinish(*this);
}
