#pragma once

#include <string>
#include <string_view>

namespace raymeter {

// Text from a result file made safe for an HTML page and the SVG inside it: in element text and
// in quoted attribute values alike, so a device name holding "<script>", "</svg>" or quotes
// stays text. Control characters other than tab and line feed, which neither HTML nor XML
// allow, become U+FFFD.
class MarkupText {
  public:
    static std::string escape(std::string_view text);
};

} // namespace raymeter
