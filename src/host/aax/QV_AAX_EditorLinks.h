// The link from an AAX effect to its open editor.
//
// The editor hands the effect a link through custom data. That link is never
// an address the effect would call through: the editor registers itself here
// for its effect instance and passes the token it got. The effect looks the
// token up on every use, under the registry's lock, and only for its own
// instance; the editor removes itself under the same lock before it is
// deleted, so an engine callback on another thread never reaches a deleted
// editor.
#pragma once

#include <cstdint>

// What the effect forwards to its editor.
class QV_AAX_EditorSink
{
public:
    virtual ~QV_AAX_EditorSink() = default;
    // A value changed inside the engine (plain numbering).
    virtual void engineParameterChanged(int32_t paramID, float value) = 0;
    // The engine changed its program.
    virtual void engineProgramChanged() = 0;
};

namespace QV_AAX_EditorLinks {

// Registers an editor of the effect instance; the answer (never 0) is its token.
uint64_t add(const void* effect, QV_AAX_EditorSink* sink);
// Unregisters; when it returns, no call through the token is running and
// none will start.
void remove(uint64_t token);
// Whether the token is registered for this effect instance.
bool belongsTo(uint64_t token, const void* effect);
// Calls deliver(sink) under the lock when the token is registered for the
// effect instance; answers whether it did.
bool deliver(uint64_t token, const void* effect, void (*call)(QV_AAX_EditorSink*, void*), void* context);

template <class F>
bool with(uint64_t token, const void* effect, F&& f)
{
    return deliver(
        token, effect, [](QV_AAX_EditorSink* s, void* c) { (*static_cast<F*>(c))(s); }, &f);
}

} // namespace QV_AAX_EditorLinks
