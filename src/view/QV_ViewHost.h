// The editor's object host ("ViewHost"). Every control, colour and graphic of
// one editor registers here, and the image-loader thread broadcasts its load
// requests through it while the window thread keeps registering and removing
// objects. A recursive lock guards the table: registration, removal and each
// broadcast hold it, so the loader's walk never sees a half-moved entry.
// Receivers may register, remove or broadcast again from inside a delivery
// (the lock is recursive).
//
// Lock order: this host's lock before the image lock (QV_imageLock). Nobody
// joins the loader thread while holding either.
#pragma once

#include <boost/thread/recursive_mutex.hpp>

#include "core/QV_ObjectHost.h"

class QV_ViewHost : public QV_ObjectHost
{
public:
    QV_ViewHost(int32_t capacity, const char* name);
    ~QV_ViewHost() override;

    void registerObject(QV_Object* object) override;
    void unregisterObject(QV_Object* object) override;
    void broadcast(QV_Object* sender, int32_t mask, int32_t message, int32_t value, void* data) override;

    boost::recursive_mutex& getLock() { return lock; }

private:
    boost::recursive_mutex lock;
};
