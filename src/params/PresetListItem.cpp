/*
 * Builds the entries of the preset browser's list and the name filters that decide which directory
 * entries become entries. Each item owns its file object and links to the next item through next.
 * The items form a singly linked list whose head owns everything behind it. Counting, selection
 * and navigation walk that chain from a given item and skip junk-tagged items unless told
 * otherwise. Name and extension are copied once, at construction, into fixed UTF-8 fields.
 */
#include "params/PresetListItem.h"

#include "core/QV_STD.h"

#include <cstring>

namespace {

bool isFolderEntry(QV_FileObject* entry)
{
    // A null entry counts as a folder, so every filter rejects it before nameEndsWith would read
    // its name.
    return entry == nullptr || entry->getType() == QV_FileObject::kTypeDirectory;
}

bool nameEndsWith(QV_FileObject* entry, const char* const* endings)
{
    QV_String name;
    entry->getName(name);
    if (!name.isValid()) return false;
    // The endings carry no dot, and the list stops at its null pointer; the first ending that
    // matches decides.
    for (const char* const* e = endings; *e; ++e)
        if (name.endsWithIgnoreCase(QV_String(*e))) return true;
    return false;
}

bool pluginPresetFilter(QV_FileObject* entry)
{
    static const char* const endings[] = {"aupreset", "fxp", "h2p", "vstpreset", nullptr};
    return !isFolderEntry(entry) && nameEndsWith(entry, endings);
}

bool modulePresetFilter(QV_FileObject* entry)
{
    static const char* const endings[] = {"h2p", nullptr};
    return !isFolderEntry(entry) && nameEndsWith(entry, endings);
}

bool tuningFileFilter(QV_FileObject* entry)
{
    static const char* const endings[] = {"tun", nullptr};
    return !isFolderEntry(entry) && nameEndsWith(entry, endings);
}

// UTF-8 form of text in a fixed field, cut at a whole character.
void toField(const QV_String& text, char* target, size_t capacity)
{
    target[0] = 0;
    if (text.isValid())
        QV_Utf8::toAnsi(text.getWideString(), QV_Utf8::wideLength(text.getWideString()), target, capacity);
}

} // namespace

QV_DirectoryIterator::FilterFunc GetFilterFunc(int32_t selector)
{
    // Selector 3 has no case, so it takes the default, like any value below 0 or above 4.
    switch (selector) {
    case 0:
    case 1: return &pluginPresetFilter;
    case 2: return &modulePresetFilter;
    case 4: return &tuningFileFilter;
    default:
        QV_STD::debugPrint("ALERT: QV_DirectoryIterator::FilterFunc GetFilterFunc called with unexpected selector %d",
                           selector);
        return nullptr;
    }
}

PresetListItem::PresetListItem(QV_FileObject* f, PresetFolder* fo)
    : file(f), folder(fo), selected(0), tagFlags(0), next(nullptr)
{
    name[0] = 0;
    extension[0] = 0;
    // Without a file, or without a valid name, both fields stay empty strings.
    if (!file) return;
    QV_String fileName;
    file->getName(fileName);
    if (!fileName.isValid()) return;
    QV_String ext;
    if (fileName.getExtension(ext)) toField(ext, extension, sizeof(extension));
    QV_String base(fileName);
    base.removeExtension();
    toField(base, name, sizeof(name));
}

PresetListItem::~PresetListItem()
{
    delete file;
    // Delete the chain behind us one by one: a long list must not recurse.
    PresetListItem* rest = next;
    next = nullptr;
    while (rest) {
        PresetListItem* after = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

void PresetListItem::setNext(PresetListItem* item) { next = item; }

uint32_t PresetListItem::count(bool includeJunk)
{
    uint32_t n = 0;
    for (PresetListItem* i = this; i; i = i->next)
        if (includeJunk || !i->isJunk()) ++n;
    return n;
}

void PresetListItem::setSelected(bool value, bool includeJunk)
{
    for (PresetListItem* i = this; i; i = i->next)
        if (includeJunk || !i->isJunk()) i->selected = value ? 1 : 0;
}

bool PresetListItem::isFavourite() { return (tagFlags & kTagMask) == kTagFavourite; }

bool PresetListItem::isJunk() { return (tagFlags & kTagMask) == kTagJunk; }

void PresetListItem::setFavourite(bool on)
{
    // Clearing the whole mask first makes favourite and junk exclusive: tagFlags 2 (junk) becomes
    // 1 after setFavourite(true). Bits outside the mask are kept.
    tagFlags &= static_cast<uint8_t>(~kTagMask);
    if (on) tagFlags |= kTagFavourite;
}

void PresetListItem::setJunk(bool on)
{
    tagFlags &= static_cast<uint8_t>(~kTagMask);
    if (on) {
        tagFlags |= kTagJunk;
        selected = 0;
    }
}

PresetListItem* PresetListItem::getNext(bool all)
{
    PresetListItem* i = next;
    while (i && !all && i->isJunk()) i = i->next;
    return i;
}

PresetListItem* PresetListItem::getPrevious(PresetListItem* head, PresetListItem* item, bool all)
{
    PresetListItem* candidate = nullptr;
    // The candidate trails the walk. With head A, junk B and then C, getPrevious(head, C, false)
    // returns A; an item the walk never reaches gives null.
    for (PresetListItem* i = head; i; i = i->next) {
        if (i == item) return candidate;
        if (all || !i->isJunk()) candidate = i;
    }
    return nullptr;
}

PresetListItem* PresetListItem::getLast(PresetListItem* head)
{
    // A null head gives null; otherwise the walk takes one step per item.
    PresetListItem* i = head;
    while (i && i->next) i = i->next;
    return i;
}
