// Exports that live in the lower libraries (shortcut and file functions of
// the core) are only linked into the plug-in library when something refers to
// them; this table does, so the version script finds them.
#include <cstdint>

extern "C" const char* resolveShortcut(const char16_t* path);
extern "C" void Function1();
extern "C" void Function2(const char16_t* text);

namespace {
__attribute__((used)) const void* const k_linkedExports[] = {
    reinterpret_cast<const void*>(&resolveShortcut),
    reinterpret_cast<const void*>(&Function1),
    reinterpret_cast<const void*>(&Function2),
};
}
