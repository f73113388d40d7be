// Xlib defines macros (None, Bool, Status): its headers come after ours.
#include "platform/dragdrop/QV_X11DragTransport.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/dragdrop/QV_DropSource.h"
#include "platform/dragdrop/QV_DropTarget.h"
#include "platform/dragdrop/QV_FileUri.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_KeyMap.h"
#include "platform/window/QV_X11Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The highest XDND version spoken here. registerTarget announces it, enter messages from sources
// above it are ignored, and dropWindowAt caps a receiver's version at it.
constexpr long k_version = 5;

// The format must take a string and then a long. Callers that need neither still put a "%s" in the
// format.
void logLine(const char* format, const char* text = "", long value = 0)
{
    char line[300];
    std::snprintf(line, sizeof line, format, text, value);
    QV_Os::debugOutput(line);
}

// The XDND, text and TARGETS atoms, plus one private atom per drag type, named by QV_DragFormats.
// They are interned anew each time an Atoms is built, creating any atom that does not exist yet.
struct Atoms
{
    explicit Atoms(Display* d)
    {
        const auto get = [d](const char* name) { return XInternAtom(d, name, False); };
        aware = get("XdndAware");
        enter = get("XdndEnter");
        position = get("XdndPosition");
        status = get("XdndStatus");
        leave = get("XdndLeave");
        drop = get("XdndDrop");
        finished = get("XdndFinished");
        selection = get("XdndSelection");
        typeList = get("XdndTypeList");
        actionCopy = get("XdndActionCopy");
        actionMove = get("XdndActionMove");
        uriList = get("text/uri-list");
        utf8String = get("UTF8_STRING");
        textUtf8 = get("text/plain;charset=utf-8");
        textPlain = get("text/plain");
        targets = get("TARGETS");
        property = get("QV_XDND_DATA");
        for (int32_t t = QV_DragDropType_PresetFile; t < Num_QV_DragDropTypes; ++t)
            privateType[t] = get(QV_DragFormats::nameOfType(t));
    }
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy, actionMove, uriList,
        utf8String, textUtf8, textPlain, targets, property;
    // Entries below QV_DragDropType_PresetFile stay zero (None).
    Atom privateType[Num_QV_DragDropTypes] = {};
};

// Only None means no effect. Any action other than move, such as XdndActionLink, is treated as
// copy.
int32_t effectOfAction(const Atoms& a, Atom action)
{
    if (action == a.actionMove) return k_dropEffectMove;
    if (action == None) return k_dropEffectNone;
    return k_dropEffectCopy; // copy, and what we do for the other actions
}

// Move wins when both bits are set. With neither, None is sent.
Atom actionOfEffect(const Atoms& a, int32_t effect)
{
    if (effect & k_dropEffectMove) return a.actionMove;
    if (effect & k_dropEffectCopy) return a.actionCopy;
    return None;
}

// Format 32 carries five longs. The error trap is synced, so the result is false when the server
// reports an error, for example for a window that is already gone.
bool sendMessage(Display* display, Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    QV_X11ErrorTrap trap(display);
    XSendEvent(display, to, False, NoEventMask, &event);
    return trap.sync() == 0;
}

// The XDND version a window announces, 0 when it takes no drops.
long awareVersion(Display* display, const Atoms& a, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    QV_X11ErrorTrap trap(display);
    // Reads one 32-bit item of type ATOM from XdndAware, which holds the version; any other shape
    // leaves version at 0.
    if (XGetWindowProperty(display, w, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_ATOM && format == 32 && count == 1)
        version = long(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    trap.sync();
    return version;
}

// The deepest window under the root point that takes XDND (version 3 on).
Window dropWindowAt(Display* display, const Atoms& a, int x, int y, long& version)
{
    const Window root = DefaultRootWindow(display);
    Window current = root, found = 0;
    version = 0;
    QV_X11ErrorTrap trap(display);
    // Walks from the root down through the child under the point, at most 32 levels. The deepest
    // window that is aware wins over aware windows above it. The walk stops where no child lies
    // under the point.
    for (int depth = 0; depth < 32; ++depth) {
        int wx = 0, wy = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, root, current, x, y, &wx, &wy, &child) || !child) break;
        current = child;
        const long v = awareVersion(display, a, current);
        if (v >= 3) {
            found = current;
            // Capped at our version, so both sides speak the lower of the two.
            version = std::min(v, k_version);
        }
    }
    trap.sync();
    return found;
}

// Splits bytes into lines up to the first zero byte. CR and LF both end a line and empty lines are
// dropped: "a\r\nb" gives "a" and "b".
std::vector<std::string> linesOf(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    for (const uint8_t b : bytes) {
        if (b == 0) break;
        if (b == '\r' || b == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += char(b);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each URI ends with CRLF, as text/uri-list lines do.
std::string uriListOf(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths) list += QV_FileUri::fromPath(p) + "\r\n";
    return list;
}

} // namespace

// The drag coming in: what its source offers, and what was fetched at the drop.
class QV_X11DragTransport::Incoming : public QV_DataObject
{
public:
    // Before the drop is fetched it answers from the offered formats, so the drop target can judge
    // the drag; afterwards it answers only from the entries actually added.
    bool queryGetData(uint32_t format) const override
    {
        if (fetched) return QV_DataObject::queryGetData(format);
        return std::find(offered.begin(), offered.end(), format) != offered.end();
    }
    std::vector<uint32_t> formats() const override { return fetched ? QV_DataObject::formats() : offered; }
    void add(uint32_t format, std::vector<uint8_t> bytes) { entries.push_back({format, std::move(bytes)}); }
    bool hasEntries() const { return !entries.empty(); }

    Window source = 0;
    long version = 0;
    std::vector<uint32_t> offered;
    // next is the index into toFetch of the request under way.
    std::vector<std::pair<Atom, uint32_t>> toFetch; // at the drop, in order
    size_t next = 0;
    bool entered = false;   // the drop target saw the enter
    bool accepting = false; // the last status said yes
    bool dropping = false;
    bool fetched = false;
    Time dropTime = CurrentTime;
    // Copy until a position message names an action.
    int32_t allowed = k_dropEffectCopy;
    int32_t effect = k_dropEffectNone;
};

namespace {

// The atoms a drag offers, mapped to our formats (unknown types dropped).
std::vector<std::pair<Atom, uint32_t>> knownTypes(const Atoms& a, const std::vector<Atom>& types)
{
    // Private types come first, in type order, and the file list last, so the drop fetches them in
    // that order.
    std::vector<std::pair<Atom, uint32_t>> known;
    for (int32_t t = QV_DragDropType_PresetFile; t < Num_QV_DragDropTypes; ++t)
        if (std::find(types.begin(), types.end(), a.privateType[t]) != types.end())
            known.emplace_back(a.privateType[t], QV_DragFormats::formatOfType(t));
    if (std::find(types.begin(), types.end(), a.uriList) != types.end())
        known.emplace_back(a.uriList, k_formatFileList);
    return known;
}

} // namespace

QV_X11DragTransport::QV_X11DragTransport(QV_X11HostWindow* hostWindow) : window(hostWindow)
{
    // Adding itself as a filter of the window is how filterXEvent gets to see the window's events.
    display = window ? window->getDisplay() : nullptr;
    if (window) window->addFilter(this);
}

QV_X11DragTransport::~QV_X11DragTransport()
{
    // revokeTarget runs while the filter is still installed, and a drag the target had entered
    // gets its dragLeave first.
    revokeTarget();
    if (window) window->removeFilter(this);
}

std::unique_ptr<QV_DragTransport> QV_X11DragTransport::factory(QV_HostWindow* hostWindow)
{
    auto* x11 = dynamic_cast<QV_X11HostWindow*>(hostWindow);
    // Null for a window that is not X11, is closed or has no display. The drag transport then
    // takes no part.
    if (!x11 || !x11->isOpen() || !x11->getDisplay()) return nullptr;
    return std::make_unique<QV_X11DragTransport>(x11);
}

// Makes no X calls. With window and display null, later calls to registerTarget, filterXEvent and
// runDrag return at their first check.
void QV_X11DragTransport::windowClosing()
{
    resetIncoming();
    target = nullptr;
    window = nullptr;
    display = nullptr;
}

bool QV_X11DragTransport::registerTarget(QV_DropTarget* dropTarget)
{
    if (!window || !display || !window->isOpen()) return false;
    target = dropTarget;
    const Atoms a(display);
    // Format 32 items are passed as longs, so the version is held in an Atom-sized variable.
    Atom version = k_version;
    QV_X11ErrorTrap trap(display);
    XChangeProperty(display, window->getHandle(), a.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    return trap.sync() == 0;
}

void QV_X11DragTransport::revokeTarget()
{
    // A target that saw the enter is told the drag left before the state goes.
    if (incoming && incoming->entered && target) target->dragLeave();
    resetIncoming();
    target = nullptr;
    if (!window || !display || !window->isOpen()) return;
    const Atoms a(display);
    QV_X11ErrorTrap trap(display);
    XDeleteProperty(display, window->getHandle(), a.aware);
    trap.sync();
}

void QV_X11DragTransport::resetIncoming()
{
    // The screen point is cleared together with the drag, so a stale position does not outlive it.
    if (target) target->clearPoint();
    incoming.reset();
}

void QV_X11DragTransport::sendStatus(bool accept, int32_t effect)
{
    // The status says whether a drop would be taken. incoming->effect stays none for a refusal,
    // and accepting decides how a later drop is handled.
    if (!incoming) return;
    const Atoms a(display);
    incoming->accepting = accept;
    incoming->effect = accept ? effect : k_dropEffectNone;
    // Bit 1: send a position for every move (no rectangle to keep quiet in).
    sendMessage(display, incoming->source, a.status, long(window->getHandle()), (accept ? 1 : 0) | 2, 0, 0,
                long(accept ? actionOfEffect(a, effect) : None));
}

void QV_X11DragTransport::sendFinished(bool accepted, int32_t effect)
{
    if (!incoming) return;
    const Atoms a(display);
    // data.l[1] bit 0 and data.l[2] carry acceptance and action, the fields XDND version 5 adds to
    // XdndFinished.
    sendMessage(display, incoming->source, a.finished, long(window->getHandle()), accepted ? 1 : 0,
                long(accepted ? actionOfEffect(a, effect) : None), 0, 0);
}

bool QV_X11DragTransport::filterXEvent(XEvent& event)
{
    if (!window || !display) return false;
    // Only client messages sent to this window are handled. A SelectionNotify for another
    // selection falls through, so other filters still get it.
    if (event.type == ClientMessage && event.xclient.window == window->getHandle()) return handleClientMessage(event);
    if (event.type == SelectionNotify && event.xselection.requestor == window->getHandle()) {
        const Atoms a(display);
        if (event.xselection.selection != a.selection) return false;
        selectionArrived(event);
        return true;
    }
    return false;
}

bool QV_X11DragTransport::handleClientMessage(XEvent& event)
{
    const Atoms a(display);
    const XClientMessageEvent& m = event.xclient;
    const Window source = Window(m.data.l[0]);
    if (m.message_type == a.enter) {
        // The source's XDND version is the top byte of data.l[1].
        const long version = (m.data.l[1] >> 24) & 0xff;
        // A new enter replaces any drag in progress; a target that saw the old one gets its leave
        // first.
        if (incoming && incoming->entered && target) target->dragLeave();
        resetIncoming();
        // The message is still consumed. incoming stays null, so later messages from that source
        // are swallowed below.
        if (version < 3 || version > k_version) {
            logLine("drag and drop: a source speaking XDND version %s%ld is ignored\n", "", version);
            return true;
        }
        std::vector<Atom> types;
        // Bit 0 means the source has more than three types. The full list is read from its
        // XdndTypeList property, up to 64 atoms.
        if (m.data.l[1] & 1) {
            // More than three types: the source's type list.
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            QV_X11ErrorTrap trap(display);
            if (XGetWindowProperty(display, source, a.typeList, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                                   &data) == Success &&
                data && format == 32)
                for (unsigned long i = 0; i < count; ++i) types.push_back(reinterpret_cast<unsigned long*>(data)[i]);
            if (data) XFree(data);
            trap.sync();
        } else {
            // Otherwise data.l[2] to data.l[4] hold up to three types, with zero in the unused
            // slots.
            for (int i = 2; i < 5; ++i)
                if (m.data.l[i]) types.push_back(Atom(m.data.l[i]));
        }
        incoming = std::make_unique<Incoming>();
        incoming->source = source;
        incoming->version = version;
        incoming->toFetch = knownTypes(a, types);
        // Our own drags offer a private type and a file list for the same
        // data: the private type alone counts then (and is fetched alone).
        const bool anyPrivate = std::any_of(incoming->toFetch.begin(), incoming->toFetch.end(),
                                            [](const auto& k) { return k.second != k_formatFileList; });
        if (anyPrivate)
            incoming->toFetch.erase(std::remove_if(incoming->toFetch.begin(), incoming->toFetch.end(),
                                                   [](const auto& k) { return k.second == k_formatFileList; }),
                                    incoming->toFetch.end());
        // offered mirrors the formats of toFetch. That is what queryGetData answers before the
        // drop.
        for (const auto& known : incoming->toFetch) incoming->offered.push_back(known.second);
        return true;
    }
    // Every other message belongs to the drag in progress and its source.
    if (!incoming || source != incoming->source)
        return m.message_type == a.position || m.message_type == a.leave || m.message_type == a.drop;
    if (m.message_type == a.position) {
        // After the drop has begun, positions are ignored.
        if (incoming->dropping) return true;
        // Root coordinates, x in the high 16 bits and y in the low: 0x01F40064 gives x 500, y 100.
        const int x = int((m.data.l[2] >> 16) & 0xffff), y = int(m.data.l[2] & 0xffff);
        incoming->allowed = effectOfAction(a, Atom(m.data.l[4]));
        // A source that names no action counts as offering copy.
        if (incoming->allowed == k_dropEffectNone) incoming->allowed = k_dropEffectCopy;
        if (!target) {
            // Without a target every position is refused, but the drag is kept.
            sendStatus(false, k_dropEffectNone);
            return true;
        }
        target->setScreenPoint(x, y);
        const int32_t modifiers = QV_Input::getModifierKeys();
        int32_t effect = k_dropEffectNone;
        // XdndEnter carries no position, so the first position is what calls dragEnter.
        if (!incoming->entered) {
            incoming->entered = true;
            effect = target->dragEnter(incoming.get(), modifiers, incoming->allowed);
        }
        // Once accepted, dragOver's effect replaces dragEnter's, on the first move as on every
        // later one.
        if (target->isAccepted()) effect = target->dragOver(modifiers, incoming->allowed);
        sendStatus(effect != k_dropEffectNone, effect);
        return true;
    }
    if (m.message_type == a.leave) {
        // A leave after the drop has begun is ignored, so the data fetch goes on.
        if (!incoming->dropping && incoming->entered && target) target->dragLeave();
        if (!incoming->dropping) resetIncoming();
        return true;
    }
    if (m.message_type == a.drop) {
        if (incoming->dropping) return true;
        // A drop whose last status said no, or that has no target, is answered at once with a
        // refused finished.
        if (!incoming->accepting || !target) {
            if (incoming->entered && target) target->dragLeave();
            sendFinished(false, k_dropEffectNone);
            resetIncoming();
            return true;
        }
        incoming->dropping = true;
        // The drop's timestamp in data.l[2] is the time later used for every XConvertSelection.
        incoming->dropTime = Time(m.data.l[2]);
        incoming->next = 0;
        requestNext();
        return true;
    }
    return false;
}

// Fetches one type at a time. Each request clears the property and asks for a conversion.
// selectionArrived handles the answer, moves next on and calls back here, and past the last type
// the drop is delivered.
void QV_X11DragTransport::requestNext()
{
    if (!incoming) return;
    if (incoming->next >= incoming->toFetch.size()) {
        deliverDrop();
        return;
    }
    const Atoms a(display);
    QV_X11ErrorTrap trap(display);
    XDeleteProperty(display, window->getHandle(), a.property);
    XConvertSelection(display, a.selection, incoming->toFetch[incoming->next].first, a.property, window->getHandle(),
                      incoming->dropTime);
    XFlush(display);
    trap.sync();
}

void QV_X11DragTransport::selectionArrived(XEvent& event)
{
    // A SelectionNotify with no fetch under way is ignored.
    if (!incoming || !incoming->dropping || incoming->next >= incoming->toFetch.size()) return;
    const Atoms a(display);
    const auto [typeAtom, format] = incoming->toFetch[incoming->next];
    // A property of None means the source refused this conversion.
    if (event.xselection.target == typeAtom && event.xselection.property != None) {
        Atom type = None;
        int itemFormat = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QV_X11ErrorTrap trap(display);
        const int got =
            XGetWindowProperty(display, window->getHandle(), event.xselection.property, 0, k_maxDataBytes / 4, True,
                               AnyPropertyType, &type, &itemFormat, &count, &after, &data);
        trap.sync();
        // INCR means the source would send the data in pieces. That case, and data left past the
        // limit (after > 0), are refused.
        const Atom incremental = XInternAtom(display, "INCR", False);
        if (got != Success || !data) {
            logLine("drag and drop: the dropped data could not be read%s\n");
        } else if (type == incremental || after > 0) {
            logLine("drag and drop: the dropped data is larger than %s%ld bytes: not taken\n", "", k_maxDataBytes);
        } else if (itemFormat != 8) {
            logLine("drag and drop: the dropped data is not a byte string%s\n");
        } else {
            std::vector<uint8_t> bytes(data, data + count);
            // A file list is replaced by its regular local files in the QV_DragRules encoding.
            // When none remains, nothing is added for it.
            if (format == k_formatFileList) {
                const std::vector<std::string> files =
                    QV_FileUri::regularFiles(std::string(bytes.begin(), bytes.end()));
                if (!files.empty()) incoming->add(format, QV_DragRules::encodeFileList(files));
            } else {
                // A private type's bytes end with one zero byte.
                if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
                incoming->add(format, std::move(bytes));
            }
        }
        if (data) XFree(data);
    } else if (event.xselection.target == typeAtom) {
        logLine("drag and drop: the source gave no data for a type%s\n");
    } else {
        return; // an answer to another request
    }
    // next moves on after success and after failure alike, so one bad type does not stall the
    // rest.
    ++incoming->next;
    requestNext();
}

void QV_X11DragTransport::deliverDrop()
{
    if (!incoming) return;
    // fetched is set first so that queryGetData and formats now answer from the fetched entries.
    incoming->fetched = true;
    bool delivered = false;
    int32_t effect = k_dropEffectNone;
    if (target && incoming->hasEntries()) {
        effect = target->drop(incoming.get(), QV_Input::getModifierKeys(), incoming->allowed);
        delivered = true;
    } else if (target) {
        QV_Os::debugOutput("drag and drop: nothing usable was dropped\n");
        // When nothing usable arrived, the target gets a leave instead of a drop.
        target->dragLeave();
    }
    // The finished message reports acceptance only when the drop was delivered and gave an effect.
    sendFinished(delivered && effect != k_dropEffectNone, effect);
    resetIncoming();
}

// ---------------------------------------------------------------------------
// Drags out

int32_t QV_X11DragTransport::runDrag(const QV_DataObject& data, const QV_DropSource& source, int32_t allowedEffects)
{
    if (!window || !display || !window->isOpen()) return k_dropEffectNone;
    const Atoms a(display);
    const Window self = window->getHandle();

    // What each offered type answers.
    std::vector<std::pair<Atom, std::string>> offers;
    // The first bytes offered for a type win; later duplicates are dropped.
    auto offer = [&offers](Atom type, std::string bytes) {
        for (const auto& o : offers)
            if (o.first == type) return;
        offers.emplace_back(type, std::move(bytes));
    };
    std::vector<std::string> files;
    for (const QV_DragEntry& entry : data.getEntries()) {
        if (entry.format == k_formatFileList) {
            for (const std::string& p : QV_DragRules::decodeFileList(entry.bytes)) files.push_back(p);
            continue;
        }
        for (int32_t t = QV_DragDropType_PresetFile; t < Num_QV_DragDropTypes; ++t) {
            if (entry.format != QV_DragFormats::formatOfType(t)) continue;
            offer(a.privateType[t], std::string(entry.bytes.begin(), entry.bytes.end()));
            // A preset-file entry is also offered as files: each of its lines becomes a native
            // path for the URI list.
            if (t == QV_DragDropType_PresetFile)
                for (const std::string& line : linesOf(entry.bytes)) files.push_back(QV_OsFiles::toNative(line));
            if (t == QV_DragDropType_Text) {
                // The text runs up to the first NUL and is offered under three text atoms, so
                // receivers that know only one of them can take it.
                const std::string text(reinterpret_cast<const char*>(entry.bytes.data()),
                                       strnlen(reinterpret_cast<const char*>(entry.bytes.data()), entry.bytes.size()));
                offer(a.utf8String, text);
                offer(a.textUtf8, text);
                offer(a.textPlain, text);
            }
        }
    }
    // The URI list comes after the private types, and this order is the order of typeAtoms.
    if (!files.empty()) offer(a.uriList, uriListOf(files));
    if (offers.empty()) return k_dropEffectNone;

    QV_X11ErrorTrap setupTrap(display);
    // Owning XdndSelection lets receivers ask for the data. XdndTypeList serves receivers told of
    // more than three types.
    XSetSelectionOwner(display, a.selection, self, CurrentTime);
    std::vector<Atom> typeAtoms;
    for (const auto& o : offers) typeAtoms.push_back(o.first);
    XChangeProperty(display, self, a.typeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(typeAtoms.data()), int(typeAtoms.size()));
    // Ownership is confirmed by asking the server. A failed grab does not stop the drag.
    const bool ownsSelection = XGetSelectionOwner(display, a.selection) == self;
    const unsigned int pointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const bool pointerGrabbed = XGrabPointer(display, self, False, pointerEvents, GrabModeAsync, GrabModeAsync, None,
                                             None, CurrentTime) == GrabSuccess;
    const bool keyboardGrabbed =
        XGrabKeyboard(display, self, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    // Errors from the whole setup are collected in this one sync.
    setupTrap.sync();
    if (!ownsSelection) {
        QV_Os::debugOutput("drag and drop: the drag's selection could not be owned; no drag\n");
        if (pointerGrabbed) XUngrabPointer(display, CurrentTime);
        if (keyboardGrabbed) XUngrabKeyboard(display, CurrentTime);
        return k_dropEffectNone;
    }

    Window current = 0;
    long currentVersion = 0;
    bool accepted = false;
    // A release that came while the receiver had not yet answered the last
    // position: the drop waits for that answer.
    bool awaitingStatus = false;
    bool releasePending = false;
    Time releaseTime = CurrentTime;
    Atom acceptedAction = None;
    bool dropped = false, finished = false, cancelled = false;
    int32_t result = k_dropEffectNone;
    std::vector<XEvent> others;
    using Clock = std::chrono::steady_clock;
    auto lastEvent = Clock::now();
    auto droppedAt = Clock::now();
    auto releasedAt = Clock::now();
    // Only one action is ever offered: move when it is allowed, else copy.
    const Atom allowedAction =
        actionOfEffect(a, allowedEffects & k_dropEffectMove ? k_dropEffectMove : k_dropEffectCopy);

    auto leave = [&]() {
        if (current) sendMessage(display, current, a.leave, long(self), 0, 0, 0, 0);
        current = 0;
        accepted = false;
        awaitingStatus = false;
    };
    // The drop is sent only to a receiver whose last status accepted it. Otherwise the drag leaves
    // and counts as cancelled.
    auto release = [&](Time time) {
        if (current && accepted) {
            sendMessage(display, current, a.drop, long(self), 0, long(time), 0, 0);
            dropped = true;
            droppedAt = Clock::now();
        } else {
            leave();
            cancelled = true;
        }
    };
    auto answerRequest = [&](const XSelectionRequestEvent& request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // A requestor that names no property gets the reply in a property named after the target,
        // as ICCCM allows for old clients.
        const Atom property = request.property != None ? request.property : request.target;
        QV_X11ErrorTrap trap(display);
        // TARGETS is answered with the offered type list.
        if (request.target == a.targets) {
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(typeAtoms.data()), int(typeAtoms.size()));
            reply.xselection.property = property;
        } else {
            // An unknown target leaves the reply's property None, which tells the requestor the
            // conversion was refused.
            for (const auto& o : offers)
                if (o.first == request.target) {
                    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(o.second.data()), int(o.second.size()));
                    reply.xselection.property = property;
                }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        trap.sync();
    };

    while (!finished && !cancelled) {
        // When no event is queued, poll waits up to 50 ms, so the timeouts below are checked while
        // nothing arrives.
        if (!XPending(display)) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 50);
            const auto now = Clock::now();
            // A release left waiting on a status is carried out after k_finishTimeout: it drops if
            // the last status accepted, else it cancels.
            if (releasePending && now - releasedAt > std::chrono::milliseconds(k_finishTimeout)) {
                QV_Os::debugOutput("drag and drop: the receiver did not answer the last position; no drop\n");
                awaitingStatus = releasePending = false;
                release(releaseTime);
                continue;
            }
            // Leaving the loop here keeps result at none.
            if (dropped && now - droppedAt > std::chrono::milliseconds(k_finishTimeout)) {
                QV_Os::debugOutput("drag and drop: the receiver did not finish the drop in time\n");
                break;
            }
            // A drag nobody moves for a minute (a lost button release) ends.
            if (!dropped && now - lastEvent > std::chrono::seconds(60)) {
                QV_Os::debugOutput("drag and drop: no pointer events for a minute; drag cancelled\n");
                leave();
                cancelled = true;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Any event at all resets the idle clock, not only pointer events.
        lastEvent = Clock::now();
        const bool mine = event.xany.window == self;
        // Each move looks up the aware window under the pointer. Moves after a release are not
        // tracked.
        if (event.type == MotionNotify && mine && !dropped && !releasePending) {
            long version = 0;
            const Window under = dropWindowAt(display, a, event.xmotion.x_root, event.xmotion.y_root, version);
            if (under != current) {
                leave();
                current = under;
                currentVersion = version;
                if (current) {
                    // Our version goes in the top byte and bit 0 says more than three types. The
                    // first three type atoms fill data.l[2] to data.l[4].
                    long flags = (currentVersion << 24) | (offers.size() > 3 ? 1 : 0);
                    sendMessage(display, current, a.enter, long(self), flags, long(typeAtoms[0]),
                                typeAtoms.size() > 1 ? long(typeAtoms[1]) : 0,
                                typeAtoms.size() > 2 ? long(typeAtoms[2]) : 0);
                }
            }
            if (current) {
                // Root coordinates packed as the receiver unpacks them (x high, y low), then the
                // event time and our one action.
                sendMessage(display, current, a.position, long(self), 0,
                            (long(event.xmotion.x_root & 0xffff) << 16) | long(event.xmotion.y_root & 0xffff),
                            long(event.xmotion.time), long(allowedAction));
                awaitingStatus = true;
            }
        } else if (event.type == ButtonRelease && mine && !dropped && !releasePending) {
            // With neither Escape nor the button held, the source answers Drop.
            if (source.queryContinueDrag(false, false) != QV_DragContinue::Drop) continue;
            // A release while the last position is still unanswered waits for the status, so the
            // drop goes by the receiver's latest answer.
            if (current && awaitingStatus) {
                releasePending = true;
                releaseTime = event.xbutton.time;
                releasedAt = Clock::now();
            } else {
                release(event.xbutton.time);
            }
        } else if (event.type == KeyPress && mine && !dropped) {
            // Reads the keysym at index 0. Any key but Escape lets the drag go on.
            const bool escape = XLookupKeysym(&event.xkey, 0) == XK_Escape;
            if (source.queryContinueDrag(escape, true) == QV_DragContinue::Cancel) {
                leave();
                cancelled = true;
            }
        } else if (event.type == ClientMessage && mine && event.xclient.message_type == a.status &&
                   Window(event.xclient.data.l[0]) == current && current) {
            accepted = (event.xclient.data.l[1] & 1) != 0;
            acceptedAction = Atom(event.xclient.data.l[4]);
            awaitingStatus = false;
            if (releasePending) {
                releasePending = false;
                release(releaseTime);
            }
        } else if (event.type == ClientMessage && mine && event.xclient.message_type == a.finished &&
                   Window(event.xclient.data.l[0]) == current && dropped) {
            finished = true;
            // Before version 5, XdndFinished has no accept bit or action, so the drop counts as
            // taken with the last status's action.
            const bool taken = currentVersion < 5 || (event.xclient.data.l[1] & 1) != 0;
            const Atom action = currentVersion < 5 ? acceptedAction : Atom(event.xclient.data.l[2]);
            result = taken ? effectOfAction(a, action) : k_dropEffectNone;
        } else if (event.type == SelectionRequest && event.xselectionrequest.owner == self &&
                   event.xselectionrequest.selection == a.selection) {
            answerRequest(event.xselectionrequest);
        } else if (!QV_X11HostWindow::dispatchToFilters(event)) {
            // The other editors of the process answer drags through their
            // filters; everything else waits until the drag is over.
            if (event.type != ButtonPress && event.type != KeyRelease && !(mine && event.type == MotionNotify))
                others.push_back(event);
        }
    }

    QV_X11ErrorTrap endTrap(display);
    if (pointerGrabbed) XUngrabPointer(display, CurrentTime);
    if (keyboardGrabbed) XUngrabKeyboard(display, CurrentTime);
    XDeleteProperty(display, self, a.typeList);
    // The selection is given up only while it is still ours.
    if (XGetSelectionOwner(display, a.selection) == self) XSetSelectionOwner(display, a.selection, None, CurrentTime);
    // XPutBackEvent puts each event at the front of the queue, so going through the saved events
    // in reverse restores their order.
    for (auto it = others.rbegin(); it != others.rend(); ++it) XPutBackEvent(display, &*it);
    XFlush(display);
    endTrap.sync();
    return result;
}
