#include "SkinImages.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "OutputFile.h"
#include "Snapshot.h"
#include "render/QV_AGG_Context.h"

namespace {

struct KeptImage
{
    std::string path;
    std::vector<uint8_t> png;
};

std::vector<KeptImage>& keptImages()
{
    static std::vector<KeptImage> images;
    return images;
}

// Failures that every following image would meet again.
bool repeats(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS; }

// Only a file this command could have made is replaced: a PNG image, or an
// empty file. Anything else at an image's name (a text, a picture in another
// format) is the user's and stays; so does a file that cannot be read, as
// what it holds cannot be told.
bool mayReplace(const qv_tools::OutputTarget& target, std::string& reason)
{
    if (!target.exists) return true;
    if (!qv_tools::mayReadTarget(target, reason)) return false;
    static const char k_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    std::string head;
    if (qv_tools::readFileHead(target.file, sizeof k_signature, head) &&
        (head.empty() || head == std::string(k_signature, sizeof k_signature)))
        return true;
    reason = "'" + target.path + "' exists and is not a PNG image; refusing to overwrite it";
    return false;
}

} // namespace

bool keepSkinImage(const QV_AGG_Context& c, const std::string& path)
{
    KeptImage image{path, {}};
    if (!encodeRgbaPng(image.png, c.pixels, c.width, c.height, c.stride * 4)) {
        std::fprintf(stderr, "qv_skinart: cannot encode '%s' as PNG\n", path.c_str());
        return false;
    }
    keptImages().push_back(std::move(image));
    return true;
}

bool writeSkinImages()
{
    std::vector<KeptImage>& images = keptImages();
    std::vector<qv_tools::OutputTarget> targets(images.size());
    bool ok = true;
    for (size_t i = 0; i < images.size(); ++i) {
        std::string reason;
        if (qv_tools::checkOutputTarget(images[i].path, targets[i], reason) != qv_tools::k_targetOk ||
            !mayReplace(targets[i], reason)) {
            std::fprintf(stderr, "qv_skinart: %s\n", reason.c_str());
            ok = false;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "qv_skinart: no image written\n");
        return false;
    }
    for (size_t i = 0; i < images.size(); ++i) {
        qv_tools::ReplacingFile file;
        std::string error;
        if (file.create(targets[i], error) && file.write(images[i].png.data(), images[i].png.size(), error) &&
            file.finish(error) && file.commit(error)) {
            std::printf("%s\n", images[i].path.c_str());
            continue;
        }
        std::fprintf(stderr, "qv_skinart: %s\n", error.c_str());
        ok = false;
        if (repeats(file.errorNumber())) {
            const size_t left = images.size() - i - 1;
            if (left > 0)
                std::fprintf(stderr, "qv_skinart: stopped: the remaining %zu %s\n", left,
                             left == 1 ? "image is left as it was" : "images are left as they were");
            break;
        }
    }
    return ok;
}
