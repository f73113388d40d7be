// State texts and binary chunks of the parameter manager. The text format,
// its reader and the chunk codec are not part of this build yet: these
// entry points answer "nothing" so that callers degrade cleanly.
#include "params/QV_ParaMan.h"

#include "core/QV_STD.h"

char* QV_ParaMan::getState(int32_t* size, int32_t, const char*)
{
    if (size) *size = 0;
    QV_STD::debugPrint("QV_ParaMan::getState: state texts are not available in this build");
    return nullptr;
}

void QV_ParaMan::setState(const char*, int32_t, int32_t)
{
    QV_STD::debugPrint("QV_ParaMan::setState: state texts are not available in this build");
}

void* QV_ParaMan::getParameterChunk(int32_t* size)
{
    if (size) *size = 0;
    return nullptr;
}

void QV_ParaMan::setParameterChunk(const void*)
{
    QV_STD::debugPrint("QV_ParaMan::setParameterChunk: chunks are not available in this build");
}

void QV_ParaMan::writeBinaryChunks(char*) {}

int32_t QV_ParaMan::createSetting(int32_t (*)(QV_ParaMan*, const char*, void*), void*) { return 0; }
