#include "view/QV_ViewHost.h"

#include <boost/thread/lock_guard.hpp>

QV_ViewHost::QV_ViewHost(int32_t capacity, const char* hostName) : QV_ObjectHost(capacity, hostName) {}

// The loader thread is joined before the view manager deletes its host, so
// nothing walks the table while the base destructor says goodbye.
QV_ViewHost::~QV_ViewHost() = default;

void QV_ViewHost::registerObject(QV_Object* object)
{
    boost::lock_guard<boost::recursive_mutex> guard(lock);
    QV_ObjectHost::registerObject(object);
}

void QV_ViewHost::unregisterObject(QV_Object* object)
{
    boost::lock_guard<boost::recursive_mutex> guard(lock);
    QV_ObjectHost::unregisterObject(object);
}

void QV_ViewHost::broadcast(QV_Object* sender, int32_t mask, int32_t message, int32_t value, void* data)
{
    boost::lock_guard<boost::recursive_mutex> guard(lock);
    QV_ObjectHost::broadcast(sender, mask, message, value, data);
}
