#include "framework/text/KRFeedParser.h"

#include <pugixml.hpp>

FeedParserRef KRFeedParser::parseWithData_delegate(const os::Bytes& data, const std::shared_ptr<FeedParserDelegate>& delegate) {
  auto parser = std::make_shared<FeedParser>();
  parser->feedParseType = FeedParser::kParseTypeFull;
  parseWithData_delegate(*parser, data, delegate);
  return parser;
}

FeedParserRef KRFeedParser::parseWithURL_delegate(const std::string& url, const std::shared_ptr<FeedParserDelegate>& delegate) {
  auto parser = std::make_shared<FeedParser>(url);
  parser->setDelegate(delegate);
  parser->feedParseType = FeedParser::kParseTypeFull;
  parser->connectionType = FeedParser::kConnectionTypeAsynchronously;
  parser->parse();
  return parser;
}

void KRFeedParser::parseWithData_delegate(FeedParser& self, const os::Bytes& data,
                                          const std::shared_ptr<FeedParserDelegate>& delegate) {
  // The delegate is in place before the data is opened, so that data which is not
  // XML reaches it as a failure rather than going unheard.
  self.reset();
  self.setDelegate(delegate);
  // The XML parser lives for this call only.
  pugi::xml_document xml;
  if (data.empty() || !xml.load_buffer(data.data(), data.size())) {
    self.parsingFailedWithErrorCode_andDescription(FeedParser::kErrorCodeFeedParsingError, "Feed not a valid XML document");
    return;
  }
  self.parseDocument(xml);
}
