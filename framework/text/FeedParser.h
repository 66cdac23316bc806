#pragma once
// FeedParser — reads a news feed (RSS 2.0, RSS 1.0 / RDF, Atom) and tells its
// delegate what it found: the feed's information, then each item, then the end, or
// the failure. This is the platform's feed parser package; the framework's one-call
// entry points are KRFeedParser.
//
//   auto p = std::make_shared<FeedParser>("https://example.org/feed.xml");
//   p->setDelegate(me);
//   p->parse();   // asynchronous connection: returns at once; the delegate is
//                 // called on the main thread when the feed has arrived
//
// Element names are matched by namespace (namespace processing), so any prefix a
// feed gives a namespace works. Dates are read from RFC 822 (RSS) and RFC 3339
// (Atom, Dublin Core) texts. Main thread; one parse at a time per parser.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/core/Object.h"
#include "os/core/Value.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

struct FeedInfo {
  std::string title, link, summary;
  std::string url;  // the address the feed was read from ("" for data)
};

struct FeedEnclosure {
  std::string url, type;
  std::int64_t length = 0;
  bool operator==(const FeedEnclosure&) const = default;
};

struct FeedItem {
  std::string identifier, title, link, summary, content, author;
  std::optional<os::Date> date;     // published
  std::optional<os::Date> updated;  // last changed
  std::vector<FeedEnclosure> enclosures;
};

class FeedParser;

// Every operation is optional (the defaults do nothing).
class FeedParserDelegate {
 public:
  virtual ~FeedParserDelegate() = default;
  virtual void feedParserDidStart(FeedParser& parser) {}
  virtual void feedParser_didParseFeedInfo(FeedParser& parser, const FeedInfo& info) {}
  virtual void feedParser_didParseFeedItem(FeedParser& parser, const FeedItem& item) {}
  virtual void feedParserDidFinish(FeedParser& parser) {}
  virtual void feedParser_didFailWithError(FeedParser& parser, const os::Error& error) {}
};

class FeedParser : public os::Object {
  OS_CLASS(FeedParser, os::Object)
 public:
  static constexpr const char* kErrorDomain = "FeedParser";
  enum ErrorCode : long {
    kErrorCodeNotInitiated = 1,      // nothing to parse (no address)
    kErrorCodeConnectionFailed = 2,  // the feed could not be fetched
    kErrorCodeFeedParsingError = 3,  // not XML
    kErrorCodeFeedValidationError = 4,  // XML, but no feed this parser knows
    kErrorCodeGeneral = 5,
  };
  enum ParseType : int {
    kParseTypeFull = 0,       // the feed's information and its items
    kParseTypeItemsOnly = 1,
    kParseTypeInfoOnly = 2,
  };
  enum ConnectionType : int {
    kConnectionTypeAsynchronously = 0,  // parse() returns at once
    kConnectionTypeSynchronously = 1,   // parse() returns when the feed has been read
  };
  enum FeedType : int { kFeedTypeUnknown = 0, kFeedTypeRSS = 1, kFeedTypeRSS1 = 2, kFeedTypeAtom = 3 };

  FeedParser() = default;
  explicit FeedParser(std::string url) : url_(std::move(url)) {}

  const std::string& url() const { return url_; }
  // Held weakly: the parser never keeps its delegate alive.
  void setDelegate(const std::weak_ptr<FeedParserDelegate>& d) { delegate_ = d; }
  std::shared_ptr<FeedParserDelegate> delegate() const { return delegate_.lock(); }
  ParseType feedParseType = kParseTypeFull;
  ConnectionType connectionType = kConnectionTypeAsynchronously;

  // Fetches the feed at the address and parses it. False when no parse could start
  // (no address, or a parse already running); the delegate hears the failure.
  bool parse();
  // Ends the parse in progress: no further item is reported, the delegate hears the
  // end (feedParserDidFinish), and a pending fetch is cancelled.
  void stopParsing();
  bool isParsing() const { return parsing_; }
  bool isStopped() const { return stopped_; }
  bool didFail() const { return failed_; }
  FeedType feedType() const { return feedType_; }

  // ---- the steps of a parse, for parsing from other sources (KRFeedParser) ----
  // Back to a fresh parse: no feed type, no failure, not stopped.
  void reset();
  // The failure path: the parse ends and the delegate hears the error.
  void parsingFailedWithErrorCode_andDescription(long code, const std::string& description);
  // Parses a loaded XML document synchronously on the calling thread, reporting to
  // the delegate from feedParserDidStart to feedParserDidFinish (or the failure).
  void parseDocument(const pugi::xml_document& document);

 private:
  void parseData(const os::Bytes& data);
  bool parseRSS(const pugi::xml_node& channel, const pugi::xml_node& itemsParent);
  bool parseAtom(const pugi::xml_node& feed);
  void reportInfo(FeedInfo info);
  // False when the walk should end (stopped, or items not wanted).
  bool reportItem(const FeedItem& item);
  void finish();

  std::string url_;
  std::weak_ptr<FeedParserDelegate> delegate_;
  std::shared_ptr<void> task_;  // the fetch in progress
  bool parsing_ = false, stopped_ = false, failed_ = false, infoReported_ = false;
  FeedType feedType_ = kFeedTypeUnknown;
};
using FeedParserRef = std::shared_ptr<FeedParser>;

// Dates of feeds, as seconds since 1970 (UTC); nothing for a text of another form.
std::optional<os::Date> FeedDateFromRFC822(const std::string& text);
std::optional<os::Date> FeedDateFromRFC3339(const std::string& text);
