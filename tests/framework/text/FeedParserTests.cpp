/*
 * Feeds KRFeedParser with feeds held in strings, and with the same text served by a local server,
 * then checks what its delegate hears. Recorder is that delegate: it keeps the order of the calls,
 * the feed info, the items and the error, so a test can compare a whole parse with one expected
 * list. Parsing from data is over when the call returns, so those tests read the Recorder straight
 * away. Parsing from an address needs the main loop to run before anything arrives. The date
 * readers are tested on their own with a table of texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/text/FeedParser.h"
#include "framework/text/KRFeedParser.h"
#include "os/runloop/RunLoop.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace {

// Takes the bytes of the string without a terminating zero, so an empty string gives empty data.
os::Bytes bytes(const std::string& s) { return os::Bytes(s.begin(), s.end()); }

// Writes down everything the parser says, in order.
class Recorder : public FeedParserDelegate {
 public:
  std::vector<std::string> events;
  FeedInfo info;
  std::vector<FeedItem> items;
  std::optional<os::Error> error;
  // Starts true and can only turn false, so one call off the main thread is remembered to the end.
  // It is also true when nothing was heard, so it says something only next to a check of the
  // events.
  bool onMain = true;
  // The item count is never negative, so -1 means that the parse is not stopped.
  int stopAfterItems = -1;

  void note(const std::string& e) {
    events.push_back(e);
    onMain = onMain && os::RunLoop::isMainThread();
  }
  void feedParserDidStart(FeedParser&) override { note("start"); }
  void feedParser_didParseFeedInfo(FeedParser&, const FeedInfo& i) override {
    note("info");
    info = i;
  }
  // The item is stored before the count is compared, so a value of 1 stops the parse from inside
  // the first item's callback, and that item is still recorded.
  void feedParser_didParseFeedItem(FeedParser& p, const FeedItem& item) override {
    note("item");
    items.push_back(item);
    if (static_cast<int>(items.size()) == stopAfterItems) p.stopParsing();
  }
  void feedParserDidFinish(FeedParser&) override { note("finish"); }
  void feedParser_didFailWithError(FeedParser&, const os::Error& e) override {
    note("fail");
    error = e;
  }
};

// Both items name the same instant: 23:13:20 at +01:00 is 22:13:20 GMT. The first has a
// description and an encoded body with different texts, so a mix-up of summary and content shows.
// The second has no link and no enclosure.
const char* kRSS2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:c="http://purl.org/rss/1.0/modules/content/" xmlns:dc="http://purl.org/dc/elements/1.1/">
 <channel>
  <title>直播 News</title><link>http://example.org/</link><description>All &amp; more</description>
  <item>
   <title>First</title><link>http://example.org/1</link><guid>id-1</guid>
   <description><![CDATA[<b>one</b>]]></description><c:encoded><![CDATA[<p>full one</p>]]></c:encoded>
   <pubDate>Tue, 14 Nov 2023 22:13:20 GMT</pubDate>
   <enclosure url="http://example.org/1.mp3" type="audio/mpeg" length="1234"/>
  </item>
  <item>
   <title>Second</title><guid>id-2</guid><dc:creator>Ann</dc:creator>
   <dc:date>2023-11-14T23:13:20+01:00</dc:date>
  </item>
 </channel>
</rss>)";

// RSS 1.0 with unusual prefixes: names are matched by namespace, not by prefix.
const char* kRSS1 = R"(<?xml version="1.0"?>
<r:RDF xmlns:r="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
       xmlns:d="http://purl.org/dc/elements/1.1/">
 <channel r:about="http://example.org/"><title>RDF feed</title><link>http://example.org/</link>
  <description>d</description></channel>
 <item r:about="http://example.org/a"><title>A</title><link>http://example.org/a</link>
  <d:date>2023-11-14T22:13:20Z</d:date></item>
 <item r:about="http://example.org/b"><title>B</title><link>http://example.org/b</link></item>
 <item r:about="http://example.org/c"><title>C</title></item>
</r:RDF>)";

// The self link stands before the plain one, so taking the first link would give the wrong feed
// address. The entry has an updated time with half a second and no published time, and its content
// is real child markup instead of escaped text.
const char* kAtom = R"(<?xml version="1.0" encoding="utf-8"?>
<a:feed xmlns:a="http://www.w3.org/2005/Atom">
 <a:title>Atom feed</a:title><a:subtitle>sub</a:subtitle>
 <a:link rel="self" href="http://example.org/feed"/><a:link href="http://example.org/"/>
 <a:entry>
  <a:id>urn:1</a:id><a:title>Entry</a:title>
  <a:link rel="alternate" href="http://example.org/e1"/>
  <a:link rel="enclosure" href="http://example.org/e1.mp4" type="video/mp4" length="99"/>
  <a:updated>2023-11-14T22:13:20.5Z</a:updated>
  <a:author><a:name>Bo</a:name></a:author>
  <a:content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">Hi <b>there</b></div></a:content>
 </a:entry>
</a:feed>)";

constexpr double k20231114 = 1700000000;  // 2023-11-14 22:13:20 UTC

}  // namespace

// One run per format, with the same checks for each, so the delegate's order of calls is shown not
// to depend on the feed kind.
TEST(KRFeedParser, ReadsTheThreeFeedKindsByNamespace) {
  struct Case {
    const char* name;
    const char* xml;
    FeedParser::FeedType type;
    const char* title;
    std::vector<std::string> itemTitles;
  } cases[] = {
      {"rss2", kRSS2, FeedParser::kFeedTypeRSS, "直播 News", {"First", "Second"}},
      {"rss1", kRSS1, FeedParser::kFeedTypeRSS1, "RDF feed", {"A", "B", "C"}},
      {"atom", kAtom, FeedParser::kFeedTypeAtom, "Atom feed", {"Entry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<Recorder>();
    auto parser = KRFeedParser::parseWithData_delegate(bytes(c.xml), r);
    EXPECT_EQ(parser->feedType(), c.type);
    std::vector<std::string> expected{"start", "info"};
    // Adds one "item" per expected title: the RSS 1.0 feed has three, which gives start, info,
    // item, item, item, finish.
    expected.insert(expected.end(), c.itemTitles.size(), "item");
    expected.push_back("finish");
    EXPECT_EQ(r->events, expected);
    EXPECT_EQ(r->info.title, c.title);
    std::vector<std::string> titles;
    for (auto& i : r->items) titles.push_back(i.title);
    EXPECT_EQ(titles, c.itemTitles);
    EXPECT_FALSE(parser->isParsing());
  }
}

TEST(KRFeedParser, ItemFieldsDatesAndEnclosures) {
  auto r = std::make_shared<Recorder>();
  KRFeedParser::parseWithData_delegate(bytes(kRSS2), r);
  // Stops the test here on a wrong count, since the lines below index both items.
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->info.link, "http://example.org/");
  // The feed holds "&amp;amp;" in its escaped form, and the delegate gets the plain ampersand.
  EXPECT_EQ(r->info.summary, "All & more");
  const FeedItem& first = r->items[0];
  EXPECT_EQ(first.identifier, "id-1");
  EXPECT_EQ(first.summary, "<b>one</b>");
  EXPECT_EQ(first.content, "<p>full one</p>");
  EXPECT_EQ(first.date, os::Date{k20231114});
  EXPECT_EQ(first.enclosures, (std::vector<FeedEnclosure>{{"http://example.org/1.mp3", "audio/mpeg", 1234}}));
  EXPECT_EQ(r->items[1].author, "Ann");
  EXPECT_EQ(r->items[1].date, os::Date{k20231114}) << "dc:date with an offset";

  auto rdf = std::make_shared<Recorder>();
  KRFeedParser::parseWithData_delegate(bytes(kRSS1), rdf);
  // This item has no guid; its address stands both in the r:about attribute and in the link.
  EXPECT_EQ(rdf->items.at(0).identifier, "http://example.org/a");
  EXPECT_EQ(rdf->items.at(0).date, os::Date{k20231114});
  // A missing date stays empty instead of becoming some default time.
  EXPECT_FALSE(rdf->items.at(1).date);

  auto atom = std::make_shared<Recorder>();
  KRFeedParser::parseWithData_delegate(bytes(kAtom), atom);
  ASSERT_EQ(atom->items.size(), 1u);
  EXPECT_EQ(atom->info.link, "http://example.org/") << "the alternate link, not self";
  EXPECT_EQ(atom->info.summary, "sub");
  const FeedItem& e = atom->items[0];
  EXPECT_EQ(e.identifier, "urn:1");
  EXPECT_EQ(e.link, "http://example.org/e1");
  EXPECT_EQ(e.author, "Bo");
  // The fraction of the second is kept: 22:13:20.5 is 1700000000.5.
  EXPECT_EQ(e.updated, os::Date{k20231114 + 0.5});
  EXPECT_EQ(e.date, e.updated) << "no published date: the update stands in";
  // Looks for a part of the content, which leaves open how the surrounding div is written out but
  // requires the inner tags to survive as markup.
  EXPECT_NE(e.content.find("Hi <b>there</b>"), std::string::npos) << e.content;
  EXPECT_EQ(e.enclosures, (std::vector<FeedEnclosure>{{"http://example.org/e1.mp4", "video/mp4", 99}}));
}

// Two kinds of failure are told apart. Data that is empty or not well formed gives the parsing
// error, while well-formed XML with an unknown root gives the validation error. A feed element
// without the Atom namespace belongs to the second kind.
TEST(KRFeedParser, FailuresStopsAndParseTypes) {
  struct Case {
    std::string data;
    long code;
    const char* text;
  } failures[] = {
      {"", FeedParser::kErrorCodeFeedParsingError, "Feed not a valid XML document"},
      {"not xml at all <", FeedParser::kErrorCodeFeedParsingError, "Feed not a valid XML document"},
      {"<rss><channel><item></channel></rss>", FeedParser::kErrorCodeFeedParsingError, "Feed not a valid XML document"},
      {"<html><body/></html>", FeedParser::kErrorCodeFeedValidationError, "Feed type could not be determined"},
      {"<feed><title>no namespace</title></feed>", FeedParser::kErrorCodeFeedValidationError,
       "Feed type could not be determined"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.data);
    auto r = std::make_shared<Recorder>();
    auto parser = KRFeedParser::parseWithData_delegate(bytes(c.data), r);
    EXPECT_TRUE(parser->didFail());
    // The lines below read through the optional, so the test must end here if no error came.
    ASSERT_TRUE(r->error) << "the caller's delegate hears the failure";
    EXPECT_EQ(r->error->domain, FeedParser::kErrorDomain);
    EXPECT_EQ(r->error->code, c.code);
    EXPECT_EQ(r->error->userInfo.get("NSLocalizedDescription").str(), c.text);
    EXPECT_EQ(r->events.back(), "fail");
    // Failing and finishing exclude each other, so a delegate can wait for whichever comes first.
    // What came before the failure is left open here.
    EXPECT_EQ(std::count(r->events.begin(), r->events.end(), "finish"), 0);
  }

  // A delegate that stops the parse after the first item hears no more items.
  auto stopper = std::make_shared<Recorder>();
  // The feed has three items. Stopping inside the first callback still brings the closing finish
  // call, and it does not count as a failure.
  stopper->stopAfterItems = 1;
  KRFeedParser::parseWithData_delegate(bytes(kRSS1), stopper);
  EXPECT_EQ(stopper->events, (std::vector<std::string>{"start", "info", "item", "finish"}));

  // The instance form parses with the parser's own settings; a parser that failed
  // before parses again from a fresh state.
  auto parser = std::make_shared<FeedParser>();
  // The same Recorder hears both of the next parses, so the list checked afterwards holds the fail
  // of the broken data followed by the calls of the good one.
  auto r = std::make_shared<Recorder>();
  KRFeedParser::parseWithData_delegate(*parser, bytes("<x"), r);
  parser->feedParseType = FeedParser::kParseTypeInfoOnly;
  KRFeedParser::parseWithData_delegate(*parser, bytes(kAtom), r);
  EXPECT_EQ(r->events, (std::vector<std::string>{"fail", "start", "info", "finish"}));
  EXPECT_FALSE(parser->didFail());
  parser->feedParseType = FeedParser::kParseTypeItemsOnly;
  // Clears just the calls, so that the next list covers the items-only parse alone.
  r->events.clear();
  KRFeedParser::parseWithData_delegate(*parser, bytes(kAtom), r);
  EXPECT_EQ(r->events, (std::vector<std::string>{"start", "item", "finish"}));

  // The delegate is not retained.
  auto gone = std::make_shared<Recorder>();
  // The weak pointer watches the Recorder without keeping it alive. Once the test drops its own
  // pointer, expiry proves that the finished parser holds no owning reference, and its delegate
  // then reads as null.
  std::weak_ptr<Recorder> weak = gone;
  auto kept = KRFeedParser::parseWithData_delegate(bytes(kRSS2), gone);
  gone.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(kept->delegate());
}

TEST(KRFeedParser, FeedDates) {
  struct Case {
    const char* text;
    bool rfc822;
    // Empty means the text must be refused. Worked cases: 17:13:20 EST is five hours behind, so
    // 22:13:20 UTC; 23:13 +0100 has no seconds and lands on 22:13:00, 20 less; a bare date means
    // midnight UTC, 80000 seconds before 22:13:20. The huge and negative years check that range
    // errors are refused too.
    std::optional<double> seconds;
  } cases[] = {
      {"Tue, 14 Nov 2023 22:13:20 GMT", true, k20231114},
      {"14 Nov 2023 22:13:20 +0000", true, k20231114},
      {"Tue, 14 Nov 2023 17:13:20 EST", true, k20231114},
      {"Tue, 14 Nov 23 23:13 +0100", true, k20231114 - 20},
      {"Tue, 31 Feb 2023 22:13:20 GMT", true, std::nullopt},
      {"Tue, 14 Nov 2023 22:13:20 XYZ", true, std::nullopt},
      {"yesterday", true, std::nullopt},
      {"", true, std::nullopt},
      {"2023-11-14T22:13:20Z", false, k20231114},
      {"2023-11-14T22:13:20.25Z", false, k20231114 + 0.25},
      {"2023-11-15T06:13:20+08:00", false, k20231114},
      {"2023-11-14", false, k20231114 - (22 * 3600 + 13 * 60 + 20)},
      {"2023-11-14T22:13:20", false, std::nullopt},  // no zone
      {"2023-13-14T22:13:20Z", false, std::nullopt},
      {"-2147483648-01-01T00:00:00Z", false, std::nullopt},
      {"99999-01-01T00:00:00Z", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = c.rfc822 ? FeedDateFromRFC822(c.text) : FeedDateFromRFC3339(c.text);
    // Comparing presence first makes the read of the expected seconds below valid whenever a date
    // came back.
    ASSERT_EQ(d.has_value(), c.seconds.has_value());
    if (d) {
      EXPECT_DOUBLE_EQ(d->seconds, *c.seconds);
    }
  }
}

// Joins the local server with a main loop that the test runs by hand, so delegate calls arrive at
// moments the test controls.
class KRFeedParserURL : public px::test::DevServerTest {
 protected:
  px::test::MainLoop loop;
};

TEST_F(KRFeedParserURL, FetchesFromTheAddressAndTellsTheDelegateOnTheMainThread) {
  server().addStaticFile("/feeds/news.xml", kRSS2, "application/rss+xml");
  auto r = std::make_shared<Recorder>();
  std::string url = server().baseURL() + "/feeds/news.xml";
  auto parser = KRFeedParser::parseWithURL_delegate(url, r);
  EXPECT_TRUE(parser->isParsing());
  // The loop has not run yet, so even the start call must still be outstanding.
  EXPECT_TRUE(r->events.empty()) << "the connection is asynchronous";
  // Waits for either ending, so a failed fetch shows up in the list below instead of as a timeout.
  // The empty check comes first because back() needs an element.
  ASSERT_TRUE(loop.runUntil([&] { return !r->events.empty() && (r->events.back() == "finish" || r->events.back() == "fail"); }));
  EXPECT_EQ(r->events, (std::vector<std::string>{"start", "info", "item", "item", "finish"}));
  EXPECT_TRUE(r->onMain);
  EXPECT_EQ(r->info.url, url);

  auto missing = std::make_shared<Recorder>();
  // The returned parser is dropped at once and the failure is still expected, so the fetch must
  // not depend on the caller keeping the parser.
  KRFeedParser::parseWithURL_delegate(server().baseURL() + "/feeds/none.xml", missing);
  ASSERT_TRUE(loop.runUntil([&] { return missing->error.has_value(); }));
  EXPECT_EQ(missing->error->code, FeedParser::kErrorCodeConnectionFailed);
  // A failed fetch brings no start call, since there was no feed to parse.
  EXPECT_EQ(missing->events, (std::vector<std::string>{"fail"}));

  // Stopped before the feed arrives: the delegate hears the end, and nothing after.
  auto stopped = std::make_shared<Recorder>();
  auto p = KRFeedParser::parseWithURL_delegate(url, stopped);
  // The loop has not run since the request began, so the finish call has to come from within
  // stopParsing itself.
  p->stopParsing();
  EXPECT_EQ(stopped->events, (std::vector<std::string>{"finish"}));
  // Gives work already under way the chance to reach the delegate; without this the second check
  // would prove nothing about late calls.
  ASSERT_TRUE(loop.drainQueues());
  loop.runUntilIdle();
  EXPECT_EQ(stopped->events, (std::vector<std::string>{"finish"}));
}
