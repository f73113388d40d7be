/*
 * Ties each object's life to a host: the object registers when it is built or given a host,
 * unregisters when it leaves or is destroyed, and sends through the host's broadcast. Incoming
 * messages get the base handling here.
 */
#include "core/QV_Object.h"

#include "core/QV_ObjectHost.h"

QV_Object::QV_Object() : messageMask(0), host(nullptr) {}

QV_Object::QV_Object(QV_ObjectHost* newHost) : messageMask(0), host(newHost)
{
    if (host) host->registerObject(this);
}

QV_Object::~QV_Object()
{
    if (host) host->unregisterObject(this);
}

void QV_Object::setHost(QV_ObjectHost* newHost)
{
    if (host) host->unregisterObject(this);
    host = newHost;
    // registerObject refuses when the host's table is full and clears host again, so host can be
    // null after this call even when newHost was not.
    if (host) host->registerObject(this);
}

void QV_Object::sendMessage(int32_t mask, int32_t message, int32_t value, void* data)
{
    if (host) host->broadcast(this, mask, message, value, data);
}

void QV_Object::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    // The host sends this from its destructor; with host cleared, this object's own destructor
    // later skips unregistering from a destroyed host.
    case k_msgHostGone: host = nullptr; break;
    case k_msgReplyRequest:
        // Answer the asker directly with the message it named; the engine
        // counts modules this way.
        if (sender) sender->receiveMessage(this, value, k_msgReplyRequest, data);
        break;
    default: break;
    }
}

const char* QV_Object::getName() const { return "Object"; }
