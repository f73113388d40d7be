// Reading state texts. The text format's reader is not part of this build
// yet: the entry point answers "nothing" so that callers degrade cleanly.
// The writers and the binary chunks live in QV_ParaMan_State.cpp.
#include "params/QV_ParaMan.h"

#include "core/QV_STD.h"

void QV_ParaMan::setState(const char*, int32_t, int32_t)
{
    QV_STD::debugPrint("QV_ParaMan::setState: state texts are not available in this build");
}
