// One preset file of the browser's list, and the filters that decide which
// files of a folder are presets.
#pragma once

#include "files/QV_Directory.h"

#include <cstdint>

class PresetFolder;

// The filter of a list kind: 0 and 1 the plug-in's presets ("aupreset",
// "fxp", "h2p", "vstpreset"), 2 module presets ("h2p"), 4 tuning files
// ("tun"). Each rejects folders and tests only the end of the name, ignoring
// case. Any other selector logs an alert and gives null (keep every entry).
QV_DirectoryIterator::FilterFunc GetFilterFunc(int32_t selector);

class PresetListItem
{
public:
    enum : uint8_t { kTagFavourite = 1, kTagJunk = 2, kTagMask = 3 };

    // Takes ownership of file; folder is not owned and may be null.
    PresetListItem(QV_FileObject* file, PresetFolder* folder);
    // Deletes every item after this one too.
    virtual ~PresetListItem();

    virtual void setNext(PresetListItem* item);
    // Items from this one to the end; junk ones only when asked.
    virtual uint32_t count(bool includeJunk);
    // This item and every following one; junk items only when asked.
    virtual void setSelected(bool value, bool includeJunk);
    // Other names of the two above, as the preset views call them.
    uint32_t countItems(bool includeJunk) { return count(includeJunk); }
    void setSelectedAll(bool value, bool includeJunk) { setSelected(value, includeJunk); }
    virtual bool isFavourite();
    virtual bool isJunk();
    virtual void setFavourite(bool on);
    // Marking junk also deselects the item.
    virtual void setJunk(bool on);

    // The next item; unless all, the next one that is not junk.
    PresetListItem* getNext(bool all);
    // The item before item in the list from head (unless all, the nearest
    // earlier one that is not junk); null for the head or a foreign item.
    static PresetListItem* getPrevious(PresetListItem* head, PresetListItem* item, bool all);
    static PresetListItem* getLast(PresetListItem* head);

    QV_FileObject* file;
    PresetFolder* folder;
    char name[128];     // the file name without its extension
    char extension[12]; // after the last '.', empty when there is none
    uint8_t selected;
    uint8_t tagFlags;
    PresetListItem* next;

private:
    PresetListItem(const PresetListItem&) = delete;
    PresetListItem& operator=(const PresetListItem&) = delete;
};
