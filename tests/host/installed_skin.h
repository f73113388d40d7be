// The built-in skin of an edition installed as the install step lays it out
// in the maker's data folder (under the test's folder root), for the tests
// that open the formats' editors on it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace editortest {

inline void installSkin(const std::string& edition)
{
    namespace fs = std::filesystem;
    const fs::path skins = fs::path(QV_FIXTURES_DIR) / ".." / ".." / "skins" / edition;
    const fs::path data = fs::path(std::getenv("QV_FOLDER_ROOT")) / "tessik" / "Vellumcrest" / "Data";
    fs::create_directories(data / "Scripts");
    fs::create_directories(data / "Images" / "Skins" / edition);
    fs::copy_file(skins / "Scripts" / (edition + ".txt"), data / "Scripts" / (edition + ".txt"),
                  fs::copy_options::overwrite_existing);
    for (const auto& image : fs::directory_iterator(skins / "Images"))
        if (image.path().extension() == ".png")
            fs::copy_file(image.path(), data / "Images" / "Skins" / edition / image.path().filename(),
                          fs::copy_options::overwrite_existing);
}

} // namespace editortest
