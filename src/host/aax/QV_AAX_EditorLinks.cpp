#include "host/aax/QV_AAX_EditorLinks.h"

#include <mutex>
#include <vector>

namespace {

struct Link
{
    uint64_t token;
    const void* effect;
    QV_AAX_EditorSink* sink;
};

// Recursive: a delivery may lead, on the same thread, to another one (an
// editor that sets a value which the engine reports back).
std::recursive_mutex& lock()
{
    static std::recursive_mutex m;
    return m;
}

std::vector<Link>& links()
{
    static std::vector<Link> l;
    return l;
}

uint64_t g_next = 1;

} // namespace

namespace QV_AAX_EditorLinks {

uint64_t add(const void* effect, QV_AAX_EditorSink* sink)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    const uint64_t token = g_next++;
    links().push_back(Link{token, effect, sink});
    return token;
}

void remove(uint64_t token)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    auto& l = links();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].token == token) {
            l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool belongsTo(uint64_t token, const void* effect)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    for (const Link& k : links())
        if (k.token == token) return k.effect == effect;
    return false;
}

bool deliver(uint64_t token, const void* effect, void (*call)(QV_AAX_EditorSink*, void*), void* context)
{
    if (token == 0) return false;
    std::lock_guard<std::recursive_mutex> guard(lock());
    QV_AAX_EditorSink* sink = nullptr;
    for (const Link& k : links())
        if (k.token == token) {
            if (k.effect == effect) sink = k.sink;
            break;
        }
    if (!sink) return false;
    // Still under the lock: the editor cannot go away during the call.
    call(sink, context);
    return true;
}

} // namespace QV_AAX_EditorLinks
