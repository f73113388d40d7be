// A process-wide pool of at most N instances shared by name (preference
// registries, audio preferences): hosts create plug-in instances from several
// threads, so every look-up and change happens under the pool's mutex.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

template <class T, int N>
struct QV_NamedInstancePool
{
    std::mutex mutex;
    T* places[N] = {};
    int32_t instanceCount = 0;

    // With the mutex held: the instance whose name (nameOf) equals key, else a
    // new one from make() in the first free place; null when all N are taken.
    // *existed tells which of the two happened.
    template <class NameOf, class Make>
    T* findOrAdd(const char* key, NameOf nameOf, Make make, bool* existed = nullptr)
    {
        if (existed) *existed = false;
        for (T* place : places) {
            if (place && std::strcmp(nameOf(place), key) == 0) {
                if (existed) *existed = true;
                return place;
            }
        }
        for (T*& place : places) {
            if (!place) {
                place = make();
                return place;
            }
        }
        return nullptr;
    }

    // With the mutex held: clears every place that holds instance; true when one did.
    bool remove(const T* instance)
    {
        bool found = false;
        for (T*& place : places) {
            if (place == instance) {
                place = nullptr;
                found = true;
            }
        }
        return found;
    }
};
