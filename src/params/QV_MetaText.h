// The form of the author, description and usage texts between the quotes of
// a state text's meta block. The rule: the writer puts a backslash before
// every backslash and every apostrophe, and breaks up "*/" as "*\/" so that
// no text can close the comment that holds the block; everything else
// (line breaks, tabs, double quotes) stands as typed. The reader undoes
// exactly these escapes, so save -> load -> save gives the same bytes for any
// text. Older texts stay readable as before: in the description and the usage
// text the escapes \t, \n, \r and \" keep their old meaning (a tab, a line
// break as carriage return plus line feed, a double quote), and in the author
// a backslash before any other character is kept as it stands ('C:\dir').
#pragma once

#include <string>

namespace QV_MetaText {

std::string escape(const char* text);

// Undoes escape() in place; author selects the author's reading of older
// texts (see above).
void unescape(char* text, bool author);

} // namespace QV_MetaText
