// Calls put off until a tick count: a small queue of owned functors with due
// times that a control runs from its timer. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QV_ViewMan;

class MyFunctorV
{
public:
    virtual ~MyFunctorV() = default;
    virtual void call() = 0;

    int32_t dueTime = 0; // tick count in milliseconds
};

template <class F>
class MyFunctorT : public MyFunctorV
{
public:
    explicit MyFunctorT(const F& f) : functor(f) {}
    void call() override { functor(); }

    F functor;
};

// Sets one parameter back to 0: what turns a chosen command value into a
// momentary one.
struct UnsetFunctor
{
    QV_ViewMan* viewMan;
    int32_t parameterIndex;
    void operator()() const;
};

class QV_FunctorQueue
{
public:
    template <class F>
    void add(const F& functor, uint32_t dueTime)
    {
        auto entry = std::make_unique<MyFunctorT<F>>(functor);
        entry->dueTime = static_cast<int32_t>(dueTime);
        entries.push_back(std::move(entry));
    }
    // Calls and drops every functor that is due at now, front first; the
    // others keep their order. Due times compare by their distance, so the
    // queue keeps working when the 32-bit tick count wraps.
    void run(uint32_t now);
    size_t size() const { return entries.size(); }
    static bool isDue(int32_t dueTime, uint32_t now)
    {
        return static_cast<int32_t>(now - static_cast<uint32_t>(dueTime)) >= 0;
    }

private:
    std::vector<std::unique_ptr<MyFunctorV>> entries;
};
