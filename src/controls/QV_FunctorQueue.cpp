#include "controls/QV_FunctorQueue.h"

#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

void UnsetFunctor::operator()() const
{
    QV_View_Interface* vi = viewMan ? viewMan->getEditorInterface() : nullptr;
    const float zero = 0.0f;
    if (vi) vi->setParameterFromView(parameterIndex, &zero);
}

void QV_FunctorQueue::run(uint32_t now)
{
    // A call may add to the queue: the walk starts over after each one.
    for (size_t i = 0; i < entries.size();) {
        if (!isDue(entries[i]->dueTime, now)) {
            ++i;
            continue;
        }
        std::unique_ptr<MyFunctorV> due = std::move(entries[i]);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        due->call();
        i = 0;
    }
}
