// The text of a drawn dialog's edit field: typing, deleting and moving over
// UTF-8 text, selections, line breaks and the field's limit.
#include <gtest/gtest.h>

#include "platform/window/QV_TextEdit.h"

namespace {

TEST(TextEdit, TypingReplacesTheSelectionAndDeletesWholeCharacters)
{
    QV_TextEdit e;
    e.setText("untitled");
    e.selectAll();
    EXPECT_TRUE(e.insert("Caf\xc3\xa9"));
    EXPECT_EQ(e.getText(), "Caf\xc3\xa9");
    // Backspace takes the two-byte character whole; Left steps over it.
    e.left(false);
    EXPECT_EQ(e.getCursor(), 3u);
    e.right(false);
    EXPECT_TRUE(e.backspace());
    EXPECT_EQ(e.getText(), "Caf");
    e.home(false);
    EXPECT_TRUE(e.deleteForward());
    EXPECT_EQ(e.getText(), "af");
    EXPECT_FALSE(e.backspace()) << "nothing before the cursor";
    // Shift+End selects to the end; typing replaces it.
    e.end(true);
    EXPECT_EQ(e.selectionStart(), 0u);
    EXPECT_EQ(e.selectionEnd(), 2u);
    e.insert("B");
    EXPECT_EQ(e.getText(), "B");
    // Left without Shift collapses a selection to its start.
    e.setText("abcd");
    e.home(false);
    e.right(true);
    e.right(true);
    e.left(false);
    EXPECT_EQ(e.getCursor(), 0u);
    EXPECT_FALSE(e.hasSelection());
}

TEST(TextEdit, ControlCharactersBrokenSequencesAndTheLimitAreRefused)
{
    QV_TextEdit e(false, 6);
    e.setText("");
    // A tab, a line break in a one-line field, a lone continuation byte.
    EXPECT_FALSE(e.insert("\t\n\x80"));
    EXPECT_TRUE(e.insert("ab\x01"
                         "c"));
    EXPECT_EQ(e.getText(), "abc");
    // A three-byte character that does not fit goes whole, not in part.
    EXPECT_TRUE(e.insert("d\xe2\x82\xac"));
    EXPECT_EQ(e.getText(), "abcd");
    EXPECT_TRUE(e.insert("ef"));
    EXPECT_EQ(e.getText(), "abcdef");
    EXPECT_FALSE(e.insert("g"));
    // A one-line field keeps the first line of a text it is given.
    e.setText("one\r\ntwo");
    EXPECT_EQ(e.getText(), "one");
}

TEST(TextEdit, MultiLineFieldsMoveBetweenLinesAndHandBackCrLf)
{
    QV_TextEdit e(true);
    e.setText("first\r\nse\rthird line");
    EXPECT_EQ(e.getText(), "first\nse\nthird line");
    EXPECT_EQ(e.getTextCrLf(), "first\r\nse\r\nthird line");
    // The cursor is at the end; Home goes to the line's start.
    e.home(false);
    EXPECT_EQ(e.getCursor(), 9u);
    e.right(false);
    e.right(false);
    e.right(false);
    // Up keeps the column where the line above is long enough, else its end.
    e.up(false);
    EXPECT_EQ(e.getCursor(), 8u);
    e.up(false);
    EXPECT_EQ(e.getCursor(), 2u);
    e.up(false);
    EXPECT_EQ(e.getCursor(), 0u);
    e.down(true);
    EXPECT_EQ(e.getCursor(), 6u);
    EXPECT_EQ(e.getAnchor(), 0u);
    e.insert("new\r\n");
    EXPECT_EQ(e.getText(), "new\nse\nthird line");
    e.end(false);
    EXPECT_EQ(e.getCursor(), 6u);
    e.down(false);
    EXPECT_EQ(e.getCursor(), 9u);
    e.down(false);
    EXPECT_EQ(e.getCursor(), e.getText().size());
}

} // namespace
