#include "host/common/QV_ParameterNow.h"

#include "engine/QV_AudioMan.h"
#include "params/QV_ParaMan.h"

void qvSetParameterNow(QV_AudioMan* engine, int32_t paramID, float value)
{
    if (!engine) return;
    engine->setParameter(paramID, value, false);
    const params_Info* info = engine->getParameterInfo(paramID, false);
    QV_ParaMan* paraMan = engine->getParaMan();
    if (!info || !paraMan || !(info->flags & k_smoothed) || paramKind(info->type) == k_meter) return;
    // The set above left a ramp towards the (rounded, clamped) target, or
    // nothing when the target was already there but a ramp had not ended:
    // either way the target is taken at once.
    const QV_ProcessBlock* pb = engine->getProcessBlock();
    paraMan->setParameter(paramID, engine->getParameterValue(paramID, false), pb ? pb->sampleRate : 0.0f, true);
}

void qvEndParameterRamps(QV_AudioMan* engine)
{
    if (QV_ParaMan* paraMan = engine ? engine->getParaMan() : nullptr) paraMan->endRamps();
}
