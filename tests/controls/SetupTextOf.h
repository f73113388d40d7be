// What a control writes as its setup text, as one string.
#pragma once

#include <cstdio>
#include <string>

#include "view/QV_ViewControl.h"

inline std::string setupTextOf(QV_ViewControl* control)
{
    std::FILE* file = std::tmpfile();
    if (!file) return {};
    control->writeSetupText(file);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    return text;
}
