// The skin image of the running editor: a PNG file decoded with libpng into a
// pixel map of the kind the window context draws from (bytes red, green,
// blue, alpha; straight alpha; rows top-down, stride width x 4).
//
// Decoded images are shared by every graphic of the same file and screen
// gamma through a process-wide cache; each graphic also keeps up to 16 copies
// scaled to other widths. Images are loaded on the editor's loader thread (message 96) while
// the window thread draws, sizes and reloads them: every operation that
// touches a pixel map or the cache holds QV_imageLock().
#pragma once

#include <cstdint>
#include <string>

#include "render/QV_Graphic.h"

class QV_AGG_Context;
class QV_PixelMap;

class QV_AGG_Graphic : public QV_PngGraphic
{
public:
    // fullPath is the folder and file name of the PNG file; fileName the name
    // alone (at most 254 characters, see QV_PngGraphic). The graphic's name is
    // the file name without its last four characters, or its first 30
    // characters when the file name has 31 or more.
    QV_AGG_Graphic(QV_GuiOwner* owner, const char* fullPath, const char* pngFileName, int32_t kind);
    ~QV_AGG_Graphic() override;

    // The name the image scan gives the graphic of a file (see above), written
    // into out (k_guiNameSize characters).
    static void graphicNameOfFile(const char* pngFileName, char* out);

    // 60 (the view has finished initialising) deletes the scaled copies.
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override;
    // Load first; the image's size when loaded, else the stored size.
    float getWidth() override;
    float getHeight() override;
    // A loaded graphic decodes again (with the current screen gamma) and tells
    // the controls (message 44); then the children and later siblings.
    bool reload() override;
    // The image scaled into the rectangle and turned by angle degrees;
    // opacity fades it. The value and colours are not used. Unturned and
    // opaque it is draw().
    void drawFrame(QV_Context* context, const QV_Rect& rect, float value, float angle, float opacity,
                   QV_Colour* colourA, QV_Colour* colourB) override;
    // At the image's own size directly, else through a copy scaled to the
    // rectangle's device size, made once per size and GUI scale (a drawing at
    // another scale drops the copies).
    void draw(QV_Context* context, const QV_Rect& rect) override;
    bool isLoaded() override;
    // ensureLoaded and load answer whether the image is loaded afterwards; a
    // failed load is tried again by the next call. load is the image loader's
    // call (message 96): it decodes with the owner's loader gamma level, so
    // the loader thread never reads the preferences.
    bool ensureLoaded() override;
    bool load() override;
    bool getImage(QV_ImageView* out) override;

    // Gives the pixel map back to the cache.
    virtual void unload();
    // From the editor's Graphics Gamma level: 2.6, 2.4, 2.2, 2.05, 1.9 for
    // levels 0..4; 2.2 for any other level and without an editor.
    virtual float getScreenGamma();
    static float screenGammaOfLevel(int32_t level);
    // 0 when loaded (also when it already was), 1 when the file could not be
    // opened or decoded (logged; the graphic stays unloaded).
    virtual int32_t loadPng(float screenGamma);

    // A copy of the image scaled to width device pixels (rounded up) and the
    // height that keeps its proportions, made on first use; null when the
    // image is not loaded, all 16 slots hold other sizes, or the copy would
    // pass the bounds below.
    QV_AGG_Context* getScaledCopy(float targetWidth);
    // The same for a copy of width x height device pixels (each rounded up).
    QV_AGG_Context* getScaledCopy(float targetWidth, float targetHeight);

    bool hasLoadFailed() const override;
    const char* getFullPath() const { return fullPath.c_str(); }
    int32_t getScaledCopyCount() const;

    static constexpr int32_t k_maxScaledCopies = 16;
    // Bounds of the copies: a side of a 2x editor on a large screen, and the
    // pixels all copies of one graphic may hold together (64 MB).
    static constexpr double k_maxScaledCopySide = 16384;
    static constexpr double k_maxScaledCopyPixels = 16.0 * 1024 * 1024;

private:
    void deleteScaledCopies();

    QV_ImageView image; // the pixel map's bits once loaded
    QV_PixelMap* pixelMap;
    std::string fullPath;
    uint8_t loadFailed;
    float copiesScale; // the GUI scale the copies were made at
    QV_AGG_Context* scaledCopies[k_maxScaledCopies];
};

// The process-wide cache of decoded images, keyed by full path and file name
// (both whole) and the screen gamma they were decoded with, so that a file
// decoded at two levels (two editors, one of them not yet at the level the
// other chose) is two records. Callers hold QV_imageLock().
// The cached pixel map with its user count raised, or null.
QV_PixelMap* findLoadedImage(const char* fullPath, const char* fileName, float screenGamma);
// A new record with one user.
void addLoadedImage(QV_PixelMap* map, const char* fullPath, const char* fileName, float screenGamma);
// One user less; the last one deletes the record and the pixel map.
void releaseLoadedImage(QV_PixelMap* map);
// Users of a cached file at all levels (0 when not cached), and the number
// of records.
int32_t getLoadedImageUsers(const char* fullPath, const char* fileName);
int32_t getLoadedImageCount();

// Decodes a PNG file into a new pixel map (red, green, blue, alpha), gamma
// corrected from the file's gamma to screenGamma. Null, with the log line
// ("Can't open '%s'", "problem reading '%s'") or alert, when it cannot.
QV_PixelMap* decodePngFile(const char* fullPath, double screenGamma);
