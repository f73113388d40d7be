// The whole editor of a format's instance (the first unless told), drawn once
// its skin's images have loaded and its idle ticks have run; shared by the
// editor picture tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "editor_formats.h"
#include "editor_picture.h"
#include "Snapshot.h"

namespace editortest {

// The host's idle calls until the images the skin uses have loaded, then the
// whole editor drawn. For a look at the pictures: QV_TEST_PNG_DIR names a
// folder they are written to, as NAME.png.
inline Picture loadedPicture(Format& format, const std::string& name, size_t index = 0)
{
    QV_AGG_ViewMan* vm = format.viewMan(index);
    if (!vm) return {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto loading = [&] { return vm->imageLoader && !vm->imageLoaderDone; };
    // An idle tick may load a skin that was waiting for it (one a restored
    // state names), whose images then load in turn: wait for those as well.
    for (int round = 0; round == 0 || (round < 3 && loading()); ++round) {
        while (std::chrono::steady_clock::now() < until && loading()) {
            format.idle(index);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 150; ++i) vm->idle();
    }
    Picture taken = drawnPicture(vm);
    if (const char* folder = std::getenv("QV_TEST_PNG_DIR"); folder && taken.width > 0)
        writeRgbaPng(std::string(folder) + "/" + name + ".png", reinterpret_cast<const uint8_t*>(taken.pixels.data()),
                     taken.width, taken.height, taken.width * 4);
    return taken;
}

} // namespace editortest
