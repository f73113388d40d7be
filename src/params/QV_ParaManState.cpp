// Reading state texts lives in QV_ParaMan_Read.cpp; the writers and the
// binary chunks in QV_ParaMan_State.cpp.
#include "params/QV_ParaMan.h"
