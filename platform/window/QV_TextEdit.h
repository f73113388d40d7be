// The text of one edit field of a drawn dialog and its editing: UTF-8 text,
// a cursor and a selection (both byte offsets on character boundaries),
// typing, deleting, moving by character, to the line's start and end, and
// between lines of a multi-line field. Window-system neutral: the dialog
// turns key presses into these calls and draws what it answers.
#pragma once

#include <cstddef>
#include <string>

class QV_TextEdit
{
public:
    // maxBytes: the most the text may hold (typing beyond it is refused).
    explicit QV_TextEdit(bool multiLine = false, size_t maxBytes = 511);

    // Replaces the text ("\r\n" and "\r" become "\n"; a one-line field keeps
    // its first line), cursor at the end, nothing selected.
    void setText(const std::string& text);
    const std::string& getText() const { return text; }
    // The text with "\r\n" line breaks, as the dialog hands it back.
    std::string getTextCrLf() const;
    bool isMultiLine() const { return multiLine; }

    // Types text at the cursor, replacing the selection. Control characters
    // other than a line break in a multi-line field are dropped; a character
    // that does not fit is refused whole. False when nothing changed.
    bool insert(const std::string& typed);
    bool backspace();
    bool deleteForward();
    // Moves the cursor; with extend the selection grows from its anchor.
    void left(bool extend);
    void right(bool extend);
    void home(bool extend);
    void end(bool extend);
    void up(bool extend);
    void down(bool extend);
    void selectAll();
    // Puts the cursor at a byte offset (moved back to a character boundary).
    void setCursor(size_t offset, bool extend);

    size_t getCursor() const { return cursor; }
    size_t getAnchor() const { return anchor; }
    bool hasSelection() const { return cursor != anchor; }
    size_t selectionStart() const { return cursor < anchor ? cursor : anchor; }
    size_t selectionEnd() const { return cursor < anchor ? anchor : cursor; }

private:
    void moveTo(size_t offset, bool extend);
    bool eraseSelection();
    size_t lineStart(size_t offset) const;
    size_t lineEnd(size_t offset) const;
    size_t previousBoundary(size_t offset) const;
    size_t nextBoundary(size_t offset) const;
    // The offset of the count-th character after from, stopping at the line's end.
    size_t advanceChars(size_t from, size_t count) const;
    size_t charsBetween(size_t from, size_t to) const;

    std::string text;
    size_t cursor = 0;
    size_t anchor = 0;
    bool multiLine;
    size_t maxBytes;
};
