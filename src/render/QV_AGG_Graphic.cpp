#include "render/QV_AGG_Graphic.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_PixelMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_ImageLock.h"

// ---------------------------------------------------------------------------
// The loaded-image cache

namespace {

// A file decoded at one screen gamma: editors of one process may show their
// images at different levels for a while (one has applied a new level, the
// other not yet), and a reload at a new level must not get back the pixels
// another editor still holds at the old one.
struct LoadedImage
{
    std::string fullPath;
    std::string fileName;
    float screenGamma;
    QV_PixelMap* map;
    int32_t users;
    LoadedImage* next;
};

// Newest first; under QV_imageLock().
LoadedImage* s_loadedImages = nullptr;

bool sameFile(const LoadedImage* record, const char* fullPath, const char* fileName)
{
    return record->fileName == (fileName ? fileName : "") && record->fullPath == (fullPath ? fullPath : "");
}

} // namespace

QV_PixelMap* findLoadedImage(const char* fullPath, const char* fileName, float screenGamma)
{
    QV_ImageLockGuard lock(QV_imageLock());
    for (LoadedImage* record = s_loadedImages; record; record = record->next)
        if (record->screenGamma == screenGamma && sameFile(record, fullPath, fileName)) {
            ++record->users;
            return record->map;
        }
    return nullptr;
}

void addLoadedImage(QV_PixelMap* map, const char* fullPath, const char* fileName, float screenGamma)
{
    QV_ImageLockGuard lock(QV_imageLock());
    s_loadedImages =
        new LoadedImage{fullPath ? fullPath : "", fileName ? fileName : "", screenGamma, map, 1, s_loadedImages};
}

void releaseLoadedImage(QV_PixelMap* map)
{
    QV_ImageLockGuard lock(QV_imageLock());
    for (LoadedImage** link = &s_loadedImages; *link; link = &(*link)->next) {
        LoadedImage* record = *link;
        if (record->map != map) continue;
        if (--record->users <= 0) {
            *link = record->next;
            delete record->map;
            delete record;
        }
        return;
    }
}

int32_t getLoadedImageUsers(const char* fullPath, const char* fileName)
{
    QV_ImageLockGuard lock(QV_imageLock());
    int32_t users = 0;
    for (LoadedImage* record = s_loadedImages; record; record = record->next)
        if (sameFile(record, fullPath, fileName)) users += record->users;
    return users;
}

int32_t getLoadedImageCount()
{
    QV_ImageLockGuard lock(QV_imageLock());
    int32_t count = 0;
    for (LoadedImage* record = s_loadedImages; record; record = record->next) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

constexpr double k_defaultFileGamma = 0.45455;
// What one ancillary chunk may allocate (text, palettes of suggestions,
// profiles), and how many such chunks one file may keep: a skin image needs
// little of either, and a chunk's length field must not size an allocation.
constexpr png_alloc_size_t k_maxChunkBytes = 1u << 20;
constexpr png_uint_32 k_maxAncillaryChunks = 64;

struct Decoded
{
    QV_PixelMap* map; // owned by the caller, also after a decoding error
    uint32_t width;
    uint32_t height;
};

void pngError(png_structp png, png_const_charp message)
{
    QV_STD::debugPrint("libpng: %s", message ? message : "");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message)
{
    QV_STD::debugPrint("libpng warning: %s", message ? message : "");
}

// libpng returns to the recovery point by longjmp: this frame holds nothing
// with a destructor, and the pixel map it makes lives in the caller's record.
// 0 decoded; 1 set-up failure (alerted); 2 decoding error.
int decodeStream(FILE* file, double screenGamma, Decoded* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) {
        QV_Os::alert("PNG loading", "png_ptr == NULL");
        return 1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        QV_Os::alert("PNG loading", "info_ptr == NULL");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 2;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 0);
    // Bounds of our own, checked by the decoder before it allocates.
    png_set_user_limits(png, k_maxPixelMapSide, k_maxPixelMapSide);
    png_set_chunk_malloc_max(png, k_maxChunkBytes);
    png_set_chunk_cache_max(png, k_maxAncillaryChunks);
    // Chunks a skin image does not use are skipped unread: the decoder would
    // size a buffer by their length field (text of 2 GB in a 50-byte file),
    // and it only warns about lengths beyond the limit above.
    static const png_byte k_skipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0iCCP\0eXIf\0pCAL\0sCAL\0tIME\0hIST\0bKGD\0"
                                        "pHYs\0sBIT\0oFFs\0cHRM";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, k_skipped, static_cast<int>(sizeof(k_skipped) / 5));
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (!pixelMapFits(w, h)) png_error(png, "image larger than 256 MB");

    // Everything becomes four 8-bit channels, alpha first.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    else
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
    png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);

    double fileGamma = k_defaultFileGamma;
    if (!png_get_valid(png, info, PNG_INFO_sRGB)) {
        double gamma = 0.0;
        if (png_get_gAMA(png, info, &gamma) && gamma > 0.0) fileGamma = gamma;
    }
    png_set_gamma(png, screenGamma, fileGamma);
    png_set_swap_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 || rowBytes != size_t(w) * 4)
        png_error(png, "pixels do not convert to four bytes");
    out->map = new (std::nothrow) QV_PixelMap;
    // Rows are all written by the decoder: the map is not cleared first, so a
    // huge header of a short file touches no memory.
    if (!out->map || !out->map->create(w, h, 256) || out->map->width() != w || out->map->height() != h)
        png_error(png, "image too large");
    uint8_t* bits = out->map->buf();
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, bits + size_t(y) * rowBytes, nullptr);
    png_read_end(png, nullptr);
    out->width = w;
    out->height = h;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// What a file was when it last failed to load: a failure is final until the
// file changes (or appears), so a broken image is neither decoded nor logged
// again on every redraw and loader round.
struct FileStamp
{
    bool exists;
    int64_t size;
    int64_t modifiedNs;
    uint64_t inode;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const char* fullPath)
{
    struct stat info
    {};
    if (::stat(QV_OsFiles::toNative(fullPath).c_str(), &info) != 0) return FileStamp{false, 0, 0, 0};
    return FileStamp{true, static_cast<int64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     static_cast<uint64_t>(info.st_ino)};
}

// Under QV_imageLock().
std::unordered_map<std::string, FileStamp>& failedFiles()
{
    static std::unordered_map<std::string, FileStamp> files;
    return files;
}

} // namespace

QV_PixelMap* decodePngFile(const char* fullPath, double screenGamma)
{
    if (!fullPath) fullPath = "";
    QV_OsFiles::FileErr err = QV_OsFiles::kOk;
    FILE* file = QV_OsFiles::openStream(QV_OsFiles::toNative(fullPath), "rb", &err);
    if (!file) {
        QV_STD::debugPrint("Can't open '%s': %s", fullPath, QV_OsFiles::describe(err));
        return nullptr;
    }
    Decoded decoded{nullptr, 0, 0};
    const int result = decodeStream(file, screenGamma, &decoded);
    std::fclose(file);
    if (result != 0) {
        if (result == 2) QV_STD::debugPrint("problem reading '%s'", fullPath);
        delete decoded.map;
        return nullptr;
    }
    // Alpha, red, green, blue from the decoder become red, green, blue, alpha.
    uint8_t* p = decoded.map->buf();
    const size_t count = size_t(decoded.width) * decoded.height;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint8_t a = p[0];
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = a;
    }
    return decoded.map;
}

// ---------------------------------------------------------------------------
// The graphic

QV_AGG_Graphic::QV_AGG_Graphic(QV_GuiOwner* owner, const char* path, const char* pngFileName, int32_t graphicKind)
    : QV_PngGraphic(owner, pngFileName, graphicKind), image{nullptr, 0, 0, 0}, pixelMap(nullptr),
      fullPath(path ? path : ""), loadFailed(0), copiesScale(1.0f)
{
    for (auto& copy : scaledCopies) copy = nullptr;
    char text[k_guiNameSize];
    graphicNameOfFile(fileName, text);
    QV_GuiObject::setName(text);
}

void QV_AGG_Graphic::graphicNameOfFile(const char* pngFileName, char* out)
{
    if (!pngFileName) pngFileName = "";
    const size_t length = std::strlen(pngFileName);
    if (length >= 31)
        copyNameBounded(out, 31, pngFileName);
    else if (length > 4)
        copyNameBounded(out, static_cast<int32_t>(length - 4 + 1), pngFileName);
    else
        copyNameBounded(out, k_guiNameSize, pngFileName);
}

QV_AGG_Graphic::~QV_AGG_Graphic()
{
    unload();
    deleteScaledCopies();
}

void QV_AGG_Graphic::deleteScaledCopies()
{
    QV_ImageLockGuard lock(QV_imageLock());
    for (auto& copy : scaledCopies) {
        delete copy;
        copy = nullptr;
    }
}

int32_t QV_AGG_Graphic::getScaledCopyCount() const
{
    QV_ImageLockGuard lock(QV_imageLock());
    int32_t count = 0;
    for (auto* copy : scaledCopies)
        if (copy) ++count;
    return count;
}

void QV_AGG_Graphic::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgViewInitialized) deleteScaledCopies();
    QV_PngGraphic::receiveMessage(sender, message, value, data);
}

bool QV_AGG_Graphic::isLoaded()
{
    QV_ImageLockGuard lock(QV_imageLock());
    return pixelMap != nullptr;
}

bool QV_AGG_Graphic::hasLoadFailed() const
{
    // The loader thread writes it.
    QV_ImageLockGuard lock(QV_imageLock());
    return loadFailed != 0;
}

bool QV_AGG_Graphic::ensureLoaded()
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (loadFailed || !pixelMap) loadFailed = static_cast<uint8_t>(loadPng(getScreenGamma()));
    return pixelMap != nullptr;
}

bool QV_AGG_Graphic::load()
{
    // The loader thread's entry: the level comes from the copy the editor
    // took on the GUI thread, never from the preference store itself.
    const float screenGamma = screenGammaOfLevel(viewMan ? viewMan->getLoaderGammaLevel() : -1);
    QV_ImageLockGuard lock(QV_imageLock());
    if (pixelMap) return true;
    loadFailed = static_cast<uint8_t>(loadPng(screenGamma));
    return pixelMap != nullptr;
}

void QV_AGG_Graphic::unload()
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) return;
    releaseLoadedImage(pixelMap);
    pixelMap = nullptr;
    image = QV_ImageView{nullptr, 0, 0, 0};
}

float QV_AGG_Graphic::screenGammaOfLevel(int32_t level)
{
    switch (level) {
    case 0: return 2.6f;
    case 1: return 2.4f;
    case 3: return 2.05f;
    case 4: return 1.9f;
    default: return 2.2f;
    }
}

float QV_AGG_Graphic::getScreenGamma() { return screenGammaOfLevel(viewMan ? viewMan->getGraphicsGamma() : -1); }

int32_t QV_AGG_Graphic::loadPng(float screenGamma)
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (pixelMap) return 0;
    QV_PixelMap* map = findLoadedImage(fullPath.c_str(), fileName, screenGamma);
    if (!map) {
        const FileStamp stamp = stampOf(fullPath.c_str());
        auto failed = failedFiles().find(fullPath);
        // The editor hears of every failure, also of one known from before
        // (another editor's, or the last skin's): each skin that uses the
        // image shows that it is missing.
        if (failed != failedFiles().end() && failed->second == stamp) {
            if (viewMan) viewMan->imageDoesNotLoad(fullPath.c_str(), fileName);
            return 1; // as it was when it failed
        }
        map = decodePngFile(fullPath.c_str(), screenGamma);
        if (!map) {
            failedFiles()[fullPath] = stamp;
            if (viewMan) viewMan->imageDoesNotLoad(fullPath.c_str(), fileName);
            return 1;
        }
        if (failed != failedFiles().end()) failedFiles().erase(failed);
        addLoadedImage(map, fullPath.c_str(), fileName, screenGamma);
    }
    const int32_t w = static_cast<int32_t>(map->width());
    const int32_t h = static_cast<int32_t>(map->height());
    setWidth(static_cast<float>(w));
    setHeight(static_cast<float>(h));
    image = QV_ImageView{map->buf(), w, h, w * 4};

    transparency = 0;
    const uint8_t* p = map->buf();
    const size_t count = size_t(w) * h;
    for (size_t i = 0; i < count; ++i)
        if (p[4 * i + 3] != 255) {
            transparency = 1;
            break;
        }
    if (!transparency && viewMan && viewMan->isEditMode()) {
        transparency = 1;
        QV_STD::debugPrint("overriding Alpha - %s\n", fileName);
    }
    pixelMap = map;
    return 0;
}

bool QV_AGG_Graphic::getImage(QV_ImageView* out)
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) return QV_PngGraphic::getImage(out);
    if (out) *out = image;
    return true;
}

float QV_AGG_Graphic::getWidth()
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) ensureLoaded();
    return pixelMap ? static_cast<float>(image.width) : width;
}

float QV_AGG_Graphic::getHeight()
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) ensureLoaded();
    return pixelMap ? static_cast<float>(image.height) : height;
}

bool QV_AGG_Graphic::reload()
{
    bool reloaded = false;
    bool changed = false;
    {
        QV_ImageLockGuard lock(QV_imageLock());
        if (pixelMap) {
            unload();
            // Copies of the old pixels would keep showing them at other sizes.
            deleteScaledCopies();
            loadFailed = static_cast<uint8_t>(loadPng(getScreenGamma()));
            reloaded = true;
            changed = loadFailed != 0;
        }
    }
    // Controls redraw on 44; the lock is not held while they do.
    if (reloaded) sendMessage(k_guiFlagControl, k_msgGraphicChanged, 0, this);
    const bool others = QV_Graphic::reload();
    return changed || others;
}

void QV_AGG_Graphic::drawFrame(QV_Context* context, const QV_Rect& rect, float, float angle, float opacity, QV_Colour*,
                               QV_Colour*)
{
    auto* target = dynamic_cast<QV_AGG_Context*>(context);
    if (!target) return;
    // Unturned and opaque, the frame is the plain drawing, which a scaled
    // copy serves without resampling the image every time.
    if (angle == 0.0f && opacity >= 1.0f) {
        draw(context, rect);
        return;
    }
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) ensureLoaded();
    target->drawGraphicRotated(this, rect, angle, opacity);
}

void QV_AGG_Graphic::draw(QV_Context* context, const QV_Rect& rect)
{
    auto* target = dynamic_cast<QV_AGG_Context*>(context);
    if (!target) return;
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap) ensureLoaded();
    // The rectangle in the target's device pixels, rounded as the scaled
    // drawing rounds it: a copy of exactly that size is then laid one to one.
    const float s = target->getScale();
    const QV_Rect& viewport = target->getViewport();
    QV_Rect device{(rect.x - viewport.x) * s, (rect.y - viewport.y) * s, rect.width * s, rect.height * s};
    device.round();
    if (!pixelMap ||
        (device.width == static_cast<float>(image.width) && device.height == static_cast<float>(image.height))) {
        target->drawGraphicScaled(this, rect);
        return;
    }
    // Copies made at another GUI scale are not drawn again.
    if (s != copiesScale) {
        deleteScaledCopies();
        copiesScale = s;
    }
    if (QV_AGG_Context* copy = getScaledCopy(device.width, device.height))
        copy->QV_Context::drawContext(context, device, 0);
    else
        target->drawGraphicScaled(this, rect);
}

QV_AGG_Context* QV_AGG_Graphic::getScaledCopy(float targetWidth)
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap || !(targetWidth > 0.0f) || image.width <= 0) return nullptr;
    const double w = std::ceil(static_cast<double>(targetWidth));
    return getScaledCopy(static_cast<float>(w), static_cast<float>(std::ceil(double(image.height) * w / image.width)));
}

QV_AGG_Context* QV_AGG_Graphic::getScaledCopy(float targetWidth, float targetHeight)
{
    QV_ImageLockGuard lock(QV_imageLock());
    if (!pixelMap || !(targetWidth > 0.0f) || !(targetHeight > 0.0f) || image.width <= 0 || image.height <= 0)
        return nullptr;
    const double w = std::ceil(static_cast<double>(targetWidth)), h = std::ceil(static_cast<double>(targetHeight));
    int64_t used = 0;
    int32_t slot = -1;
    for (int32_t i = 0; i < k_maxScaledCopies; ++i) {
        QV_AGG_Context* copy = scaledCopies[i];
        if (!copy) {
            slot = i;
            break;
        }
        if (copy->getWidth() == w && copy->getHeight() == h) return copy;
        used += int64_t(copy->getWidth()) * copy->getHeight();
    }
    // A copy larger than any editor needs, or one that would take the
    // graphic's copies past their budget, is not made: the image is then
    // drawn straight, which costs only what the clip lets through.
    if (slot < 0 || w > k_maxScaledCopySide || h > k_maxScaledCopySide || used + w * h > k_maxScaledCopyPixels)
        return nullptr;
    auto* copy = new QV_AGG_Context(static_cast<int32_t>(w), static_cast<int32_t>(h));
    if (!copy->getPixels()) {
        delete copy;
        return nullptr;
    }
    copy->drawGraphicScaled(this, QV_Rect{0, 0, static_cast<float>(w), static_cast<float>(h)});
    scaledCopies[slot] = copy;
    return copy;
}
