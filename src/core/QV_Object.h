// Root of the object model: an object registers with one QV_ObjectHost and
// exchanges numbered messages with the other objects of that host.
#pragma once

#include <cstdint>

class QV_ObjectHost;

class QV_Object
{
public:
    QV_Object();
    // Registers with the host when it is not null (the entry carries mask 0).
    explicit QV_Object(QV_ObjectHost* host);
    virtual ~QV_Object();

    // Unregisters from the current host, stores the new one and registers
    // there. Setting the same host again moves the entry to the end of the
    // table and refreshes the registered mask.
    virtual void setHost(QV_ObjectHost* newHost);
    // Broadcasts through the host with this object as sender; dropped
    // without a host.
    virtual void sendMessage(int32_t mask, int32_t message, int32_t value, void* data);
    // Base handling: 0 (host gone) clears the host pointer; 23 answers the
    // sender with message `value` and value 23. Subclasses pass what they do
    // not handle on to this.
    virtual void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data);
    virtual const char* getName() const;

    QV_ObjectHost* getHost() const { return host; }

    // Set by a subclass before the object registers; the host copies it at
    // registration, so later changes count from the next registration on.
    int32_t messageMask;
    QV_ObjectHost* host;
    // Where the host last put the object's entry: a hint the host checks, so
    // that a host of many objects unregisters each without a search.
    int32_t hostIndex = -1;
};

// Message numbers handled by the base.
enum : int32_t {
    k_msgHostGone = 0,
    k_msgReplyRequest = 23,
};
