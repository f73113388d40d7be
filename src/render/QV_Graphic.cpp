/*
 * Implements the skin graphics: a tree of named QV_Graphic objects that draw into a context, write
 * themselves into a skin file and take properties back from it. The base class counts users,
 * searches, reloads and passes values along its child and sibling chains. QV_PngGraphic adds a
 * file name and loads its image on the loader thread's message under the shared recursive image
 * lock. QV_MultiFrameGraphic keeps its frames sorted by name and draws one or two of them for a
 * value, crossfading LED frames or turning between frames.
 */
#include "render/QV_Graphic.h"

#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "render/QV_ImageLock.h"

namespace {
// "Shape %d" counter of all graphics; GUI thread only.
int32_t s_shapeCounter = 0;
} // namespace

boost::recursive_mutex& QV_imageLock()
{
    // Recursive because retain nests: QV_PngGraphic::retain takes the lock and QV_Graphic::retain
    // then retains image children, which take it again on the same thread.
    static boost::recursive_mutex lock;
    return lock;
}

int32_t QV_Graphic::getShapeCounter() { return s_shapeCounter; }

void QV_Graphic::setShapeCounter(int32_t v) { s_shapeCounter = v; }

QV_Graphic::QV_Graphic(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_GuiObject(owner), transparency(0), pathIndex(0), bitmap(0), height(256.0f), width(256.0f), scalable(1),
      kind(graphicKind), userCount(0)
{
    messageMask |= k_guiFlagGraphic;
    char text[32];
    // The counter is read, then incremented: with the counter at 7 this graphic is "Shape 7" and
    // the next one gets 8.
    QV_STD::Sprintf(text, "Shape %d", s_shapeCounter++);
    QV_GuiObject::setName(text);
}

QV_Graphic::~QV_Graphic() = default;

void QV_Graphic::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgWriteSkin && isMutable()) writeSkinLines(static_cast<FILE*>(data));
    QV_GuiObject::receiveMessage(sender, message, value, data);
}

void QV_Graphic::addChild(QV_Tree* node)
{
    if (!dynamic_cast<QV_Graphic*>(node)) {
        QV_STD::debugPrint("TROUBLE in QV_Graphic::add! you can only add QV_Graphics as children of QV_Graphic.. "
                           "right? call will be ignored");
        return;
    }
    QV_Tree::addChild(node);
}

bool QV_Graphic::hasTransparency() const { return transparency != 0; }

void QV_Graphic::retain(void* user)
{
    // Only the first retain reaches the child graphics, so children count their parent once, not
    // each of its users.
    if (++userCount == 1)
        for (QV_Tree* node = firstChild; node; node = node->nextSibling)
            if (auto* child = dynamic_cast<QV_Graphic*>(node)) child->retain(user);
}

void QV_Graphic::setPath(int32_t index) { pathIndex = index; }

int32_t QV_Graphic::getPath() const { return pathIndex; }

QV_Graphic* QV_Graphic::findGraphic(const char* wanted, int32_t wantedKind)
{
    if (!wanted) return nullptr;
    // Order: this graphic, then its whole child subtree, then the later siblings; a node that is
    // no graphic ends the walk along its chain.
    if (kind == wantedKind && std::strcmp(name, wanted) == 0) return this;
    if (auto* child = dynamic_cast<QV_Graphic*>(firstChild))
        if (QV_Graphic* found = child->findGraphic(wanted, wantedKind)) return found;
    if (auto* next = dynamic_cast<QV_Graphic*>(nextSibling)) return next->findGraphic(wanted, wantedKind);
    return nullptr;
}

const char* QV_Graphic::getTypeName() const { return "no type"; }

bool QV_Graphic::isBitmap() const { return bitmap != 0; }

float QV_Graphic::getWidth() { return width; }

float QV_Graphic::getHeight() { return height; }

void QV_Graphic::setWidth(float w) { width = w; }

void QV_Graphic::setHeight(float h) { height = h; }

bool QV_Graphic::isScalable() const { return scalable != 0; }

void QV_Graphic::setScalable(bool on) { scalable = on ? 1 : 0; }

bool QV_Graphic::reload()
{
    bool changed = false;
    if (auto* child = dynamic_cast<QV_Graphic*>(firstChild)) changed = child->reload();
    // next->reload() comes first in the || so the siblings reload even once changed is true.
    if (auto* next = dynamic_cast<QV_Graphic*>(nextSibling)) changed = next->reload() || changed;
    return changed;
}

void QV_Graphic::setValue(float v)
{
    if (auto* next = dynamic_cast<QV_Graphic*>(nextSibling)) next->setValue(v);
}

void QV_Graphic::draw(QV_Context* context, const QV_Rect& rect)
{
    drawFrame(context, rect, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
}

void QV_Graphic::writeSkinLines(FILE* stream)
{
    if (!stream) return;
    char line[512];
    QV_STD::Sprintf(line, "\n\nGRAPHIC name='%s' path='%d' type='%s'", name, pathIndex, getTypeName());
    std::fputs(line, stream);
    QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='width' id='0' value='%.2f'", name, getWidth());
    std::fputs(line, stream);
    QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='height' id='0' value='%.2f'", name, getHeight());
    std::fputs(line, stream);
    QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='scalable' id='0' value='%s'", name,
                    scalable ? "yes" : "no");
    std::fputs(line, stream);

    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = getPropertyDescriptors(list);
    // The loop also stops at the array size, whatever count says.
    for (int32_t i = 0; i < count && i < k_maxPropertyDescriptors; ++i) {
        const QV_PropertyDescriptor& d = list[i];
        QV_STD::debugPrint("%d %s Property %s", i, name, d.name);
        if (!isPropertyToBeWritten(d)) continue;
        char valueText[260];
        formatPropertyValue(d, valueText, sizeof(valueText));
        QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", name, d.name, valueText);
        std::fputs(line, stream);
    }
}

void QV_Graphic::setProperty(const char* propertyName, int32_t, const char* valueText)
{
    if (!propertyName || !valueText) return;
    // An unparsed or non-positive width or height leaves v at or below 0 and is ignored; the first
    // letter tells the two apart.
    if (std::strcmp(propertyName, "width") == 0 || std::strcmp(propertyName, "height") == 0) {
        float v = 0.0f;
        QV_STD::SScanf(valueText, "%f", &v);
        if (v > 0.0f) {
            if (propertyName[0] == 'w')
                setWidth(v);
            else
                setHeight(v);
        }
    } else if (std::strcmp(propertyName, "scalable") == 0)
        setScalable(std::strcmp(valueText, "yes") == 0);
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    const int32_t count = getPropertyDescriptors(list);
    // Every name also goes to the descriptor list, so subclass properties are set through the same
    // call.
    applyPropertyText(list, count, propertyName, valueText);
}

int32_t QV_Graphic::getPropertyDescriptors(QV_PropertyDescriptor*) { return 0; }

void QV_Graphic::applyPropertyDefaults()
{
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    // The free function ::applyPropertyDefaults is named with :: below, since this member of the
    // same name would hide it.
    const int32_t count = getPropertyDescriptors(list);
    ::applyPropertyDefaults(list, count);
}

// ---------------------------------------------------------------------------

bool QV_PngGraphic::isUsablePngFileName(const char* fileName)
{
    return fileName && std::strlen(fileName) < static_cast<size_t>(k_fileNameSize - 1);
}

QV_PngGraphic::QV_PngGraphic(QV_GuiOwner* owner, const char* pngFileName, int32_t graphicKind)
    : QV_Graphic(owner, graphicKind), frameCount(1)
{
    // Marks the graphic as an image for isBitmap.
    bitmap = 1;
    std::memset(fileName, 0, sizeof(fileName));
    if (!pngFileName) pngFileName = "";
    if (!isUsablePngFileName(pngFileName))
        QV_STD::debugPrint("PNG file name too long (%d characters), cut to %d: %s",
                           static_cast<int32_t>(std::strlen(pngFileName)), k_fileNameSize - 2, pngFileName);
    copyNameBounded(fileName, k_fileNameSize - 1, pngFileName);
    const size_t length = std::strlen(pngFileName);
    char text[32];
    // The length is that of the uncut name, and getShapeCounter is already one past this graphic's
    // "Shape" number, so a 40-character name at counter 7 becomes "png 8". A bound of length − 3
    // keeps all but the last four characters, turning "knob.png" into "knob"; names under five
    // characters are kept whole.
    if (length >= 31)
        QV_STD::Sprintf(text, "png %d", getShapeCounter());
    else if (length >= 5)
        copyNameBounded(text, static_cast<int32_t>(length - 4 + 1), pngFileName);
    else
        copyNameBounded(text, sizeof(text), pngFileName);
    QV_GuiObject::setName(text);
}

void QV_PngGraphic::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // An unused image drops the skin-write message before any base class sees it.
    if (message == k_msgWriteSkin && userCount == 0) return;
    if (message == k_msgLoadImages && data) {
        // The loader thread sends this while the window thread may draw or
        // take the same graphic into use: check and decode under the image
        // lock, so a graphic decodes once and never while it is drawn.
        QV_ImageLockGuard guard(QV_imageLock());
        int32_t* counter = static_cast<int32_t*>(data);
        // The counter is shared by one loading round: once it reaches 10, further graphics wait
        // for a later round, and a graphic whose load failed is not tried here again.
        if (userCount > 0 && !isLoaded() && !hasLoadFailed() && *counter < k_loadsPerRound) {
            ++*counter;
            load();
        }
    }
    QV_Graphic::receiveMessage(sender, message, value, data);
}

void QV_PngGraphic::retain(void* user)
{
    QV_ImageLockGuard guard(QV_imageLock());
    // The lock keeps userCount from changing while the loader thread tests it.
    QV_Graphic::retain(user);
}

const char* QV_PngGraphic::getTypeName() const { return "png"; }

void QV_PngGraphic::writeSkinLines(FILE*)
{
    // Image graphics come from the image folder, not from the skin text.
}

int32_t QV_PngGraphic::getNumFrames() const { return frameCount; }

const char* QV_PngGraphic::getFileName() const { return fileName; }

QV_PngGraphic* QV_PngGraphic::findByFileName(const char* wanted)
{
    if (!wanted) return nullptr;
    // The list mixes image graphics with other graphics: walk all of it.
    for (QV_Tree* node = this; node; node = node->nextSibling)
        if (auto* png = dynamic_cast<QV_PngGraphic*>(node))
            if (std::strcmp(png->fileName, wanted) == 0) return png;
    return nullptr;
}

bool QV_PngGraphic::getImage(QV_ImageView* out)
{
    if (out) *out = QV_ImageView{nullptr, 0, 0, 0};
    return false;
}

// ---------------------------------------------------------------------------

QV_MultiFrameGraphic::QV_MultiFrameGraphic(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Graphic(owner, graphicKind), frameCount(0), rotation(0.0f), storedValue(0.0f), led(0)
{}

void QV_MultiFrameGraphic::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgWriteSkin && userCount == 0) return;
    QV_Graphic::receiveMessage(sender, message, value, data);
}

void QV_MultiFrameGraphic::addChild(QV_Tree* node)
{
    auto* frame = dynamic_cast<QV_Graphic*>(node);
    if (!frame) {
        QV_Graphic::addChild(node); // refused with its log line
        return;
    }
    // The first frame is added directly, and later ones are placed in name order. Each accepted
    // frame counts one; a refused node does not.
    if (firstChild)
        insertFrame(frame);
    else
        QV_Tree::addChild(frame);
    ++frameCount;
}

void QV_MultiFrameGraphic::insertFrame(QV_Graphic* frame)
{
    if (!frame) return;
    if (!firstChild) {
        QV_Tree::addChild(frame);
        return;
    }
    auto compare = [](const char* a, const char* b) {
        return std::strcmp(a, b); // byte-wise as unsigned characters
    };
    // The walk stops at the first name not below the new one, or at the last frame: with frames
    // "a" and "c", "b" goes before "c" and "d" after it. Equal names go after.
    QV_Tree* current = firstChild;
    while (current->nextSibling && compare(current->getName(), frame->getName()) < 0) current = current->nextSibling;
    if (compare(current->getName(), frame->getName()) > 0)
        frame->insertBefore(current);
    else
        frame->insertAfter(current);
    // A frame joining a hosted strip takes the strip's host.
    if (host && frame->host != host) frame->setHost(host);
}

void QV_MultiFrameGraphic::setName(const char* newName)
{
    QV_Graphic::setName(newName);
    if (const char* rot = std::strstr(name, "_rot")) {
        int32_t degrees = 0;
        // "knob_rot270" sets rotation 270; "_rot0" or a missing number leaves the rotation as it
        // was.
        QV_STD::SScanf(rot, "_rot%d", &degrees);
        if (degrees != 0) rotation = static_cast<float>(degrees);
    }
    // No later name clears the LED flag.
    if (std::strstr(name, "_LED")) led = 1;
}

void QV_MultiFrameGraphic::retain(void* user)
{
    QV_Graphic::retain(user);
    if (auto* first = dynamic_cast<QV_Graphic*>(firstChild)) {
        // The strip takes the first frame's size, after retain has passed through the frames.
        width = first->getWidth();
        height = first->getHeight();
    }
}

const char* QV_MultiFrameGraphic::getTypeName() const { return "multi"; }

void QV_MultiFrameGraphic::setValue(float v)
{
    if (led) {
        // Only LED strips keep the value for drawFrame, and they announce the change first.
        sendMessage(k_guiFlagControl, k_msgGraphicChanged, 0, this);
        storedValue = v;
    }
    QV_Graphic::setValue(v);
}

namespace {
QV_Graphic* frameAt(QV_Tree* first, int32_t k)
{
    if (k < 0) return nullptr;
    QV_Tree* node = first;
    // Null when k is negative or past the last frame.
    for (int32_t i = 0; node && i < k; ++i) node = node->nextSibling;
    return dynamic_cast<QV_Graphic*>(node);
}
} // namespace

void QV_MultiFrameGraphic::drawFrame(QV_Context* context, const QV_Rect& rect, float v, float, float, QV_Colour*,
                                     QV_Colour*)
{
    // At least one frame is assumed, so last is never negative.
    const int32_t n = frameCount < 1 ? 1 : frameCount;
    const float last = static_cast<float>(n - 1);
    if (led) {
        // LED: the stored value picks a position, and the frame after it fades in. With 5 frames
        // and a stored 0.6, p = 2.4: frame 2 draws at opacity v and frame 3 at 0.4 v.
        const float p = last * storedValue;
        const float k = std::floor(p);
        const float f = p - k;
        const int32_t index = static_cast<int32_t>(k);
        if (QV_Graphic* frame = frameAt(firstChild, index))
            frame->drawFrame(context, rect, 1.0f, 0.0f, v, nullptr, nullptr);
        if (QV_Graphic* next = frameAt(firstChild, index + 1))
            next->drawFrame(context, rect, 1.0f, 0.0f, f * v, nullptr, nullptr);
        return;
    }
    if (n > 1 && rotation != 0.0f && v != 0.0f && v != 1.0f) {
        // Turning between frames, only for values strictly inside 0..1: with rotation 270 over 4
        // frames, step = 90, and v = 0.5 gives p = 1.5, so frame 1 turns by −45 at full opacity
        // and frame 2 by +45 at opacity 0.5.
        const float p = last * v;
        const float k = std::floor(p);
        const float f = p - k;
        const float step = rotation / last;
        const int32_t index = static_cast<int32_t>(k);
        if (QV_Graphic* frame = frameAt(firstChild, index))
            frame->drawFrame(context, rect, v, -step * f, 1.0f, nullptr, nullptr);
        if (QV_Graphic* next = frameAt(firstChild, index + 1))
            next->drawFrame(context, rect, v, step * (1.0f - f), f, nullptr, nullptr);
        return;
    }
    // Otherwise the nearest frame: 5 frames and v = 0.6 give 2.4 + 0.5, frame 2.
    const int32_t index = static_cast<int32_t>(last * v + 0.5f);
    if (QV_Graphic* frame = frameAt(firstChild, index)) frame->draw(context, rect);
}

int32_t QV_MultiFrameGraphic::getNumFrames() const { return frameCount; }

int32_t QV_MultiFrameGraphic::findFrame(const char* frameName) const
{
    if (!frameName) return -1;
    int32_t i = 0;
    for (const QV_Tree* node = firstChild; node; node = node->nextSibling, ++i)
        if (std::strcmp(node->getName(), frameName) == 0) return i;
    return -1;
}

void QV_MultiFrameGraphic::getFrameName(int32_t index, char* buffer) const
{
    if (!buffer) return;
    buffer[0] = 0;
    const QV_Tree* node = firstChild;
    // The walk stops at the last frame, so an index past the end names that frame, and an index of
    // 0 or below names the first.
    for (int32_t i = 0; node && node->nextSibling && i < index; ++i) node = node->nextSibling;
    if (node) copyNameBounded(buffer, k_guiNameSize, node->getName());
}
