// Text for HTML documents: every character that markup could read escaped, and text that no
// browser should be handed (invalid UTF-8, control characters, noncharacters) made visible as
// U+FFFD, so that names from printers and drivers are always shown and never interpreted.
#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) for element content and for attribute values in double or single quotes.
std::string EscapeHtml(std::string_view text);

// The same for the text of an element (never an attribute value), where quotation marks need no
// escape: the report's long texts, such as GPD fragments, keep them as they are.
std::string EscapeHtmlText(std::string_view text);
