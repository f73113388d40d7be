#include "host/aax/QV_AAX_EffectGUI_Win.h"

#include <new>

#include "core/QV_STD.h"
#include "host/aax/QV_AAX_Description.h"

using namespace qaax;

qaax::EffectGUI* createAAXEffectGUI() { return new (std::nothrow) QV_AAX_EffectGUI_Win(); }

QV_AAX_EffectGUI_Win::~QV_AAX_EffectGUI_Win() { QV_STD::debugPrint("~QV_AAX_EffectGUI_Win"); }

Result QV_AAX_EffectGUI_Win::GetViewSize(Point* size) const
{
    QV_STD::debugPrint("QV_AAX_EffectGUI_Win::GetViewSize (AAX_Point * oViewSize ) const");
    if (!size) return k_errNullObject;
    size->vert = 300.0f;
    size->horz = 300.0f;
    return k_success;
}

Result QV_AAX_EffectGUI_Win::ParameterUpdated(const char*) { return k_success; }

void QV_AAX_EffectGUI_Win::CreateViewContents() { QV_STD::debugPrint("Hello CreateViewContents"); }

void QV_AAX_EffectGUI_Win::CreateViewContainer() {}

void QV_AAX_EffectGUI_Win::DeleteViewContainer()
{
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
    QV_STD::debugPrint("/QV_AAX_EffectGUI_Win::DeleteViewContainer");
}
