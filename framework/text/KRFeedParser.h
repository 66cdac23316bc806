#pragma once
// The framework's one-call entry points of the feed parser: parse a feed held in
// memory, or fetch one and parse it. The delegate is never retained.

#include <memory>
#include <string>

#include "framework/text/FeedParser.h"
#include "os/core/Value.h"

struct KRFeedParser {
  // A new parser for the whole feed (information and items), then the operation
  // below: the delegate has heard everything when this returns.
  static FeedParserRef parseWithData_delegate(const os::Bytes& data, const std::shared_ptr<FeedParserDelegate>& delegate);
  // A new parser for the address (whole feed, asynchronous connection), started at
  // once; the delegate hears the feed on the main thread when it has arrived.
  static FeedParserRef parseWithURL_delegate(const std::string& url, const std::shared_ptr<FeedParserDelegate>& delegate);
  // Parses the data synchronously on the calling thread with `self`: data that is
  // not XML fails with code 3 "Feed not a valid XML document"; otherwise the parser
  // is reset, takes the delegate, and reads the document with namespaces resolved.
  static void parseWithData_delegate(FeedParser& self, const os::Bytes& data,
                                     const std::shared_ptr<FeedParserDelegate>& delegate);
};
