/*
 * Keeps one registry per process, made on first use, that holds a singly linked list of copied
 * control-type records and a sibling chain of value formatters whose ownership it takes. Both
 * kinds of registration refuse a name that is already present, so a lookup by name always returns
 * the earliest registration. Control types are appended at the tail in call order. The defaults
 * installer and the construction counter live at namespace scope rather than in the instance, so
 * releaseInstance clears neither, and an installer may be set before getInstance is ever called.
 */
#include "view/QV_View_ControlsRegistrar.h"

#include <cstring>

#include "core/QV_ObjectHost.h"
#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"

namespace {

// The single instance and the count of constructions (GUI thread only).
QV_View_ControlsRegistrar* s_instance = nullptr;
// Only getInstance increments this and releaseInstance never decrements it, so a release followed
// by another getInstance reads 2.
int32_t s_instanceCounter = 0;
QV_DefaultsInstaller s_installer = nullptr;

} // namespace

QV_View_ControlsRegistrar* QV_View_ControlsRegistrar::getInstance()
{
    if (!s_instance) {
        s_instance = new QV_View_ControlsRegistrar();
        ++s_instanceCounter;
        QV_STD::debugPrint("QV_View_ControlsRegistrar instanceCounter: %d", s_instanceCounter);
    }
    return s_instance;
}

void QV_View_ControlsRegistrar::releaseInstance()
{
    // Deleting null is harmless, so a second release does nothing; any pointer kept from an
    // earlier getInstance dangles after this.
    delete s_instance;
    s_instance = nullptr;
}

int32_t QV_View_ControlsRegistrar::getInstanceCounter() { return s_instanceCounter; }

void QV_View_ControlsRegistrar::setDefaultsInstaller(QV_DefaultsInstaller installer) { s_installer = installer; }

QV_DefaultsInstaller QV_View_ControlsRegistrar::getDefaultsInstaller() { return s_installer; }

QV_View_ControlsRegistrar::QV_View_ControlsRegistrar()
    : firstType(nullptr), firstFormatter(nullptr), formatterHost(new QV_ObjectHost(256))
{}

QV_View_ControlsRegistrar::~QV_View_ControlsRegistrar()
{
    // Frees only the copies made by registerControlType; the records that callers passed in were
    // never owned here.
    while (firstType) {
        ControlTypeInfo* next = firstType->next;
        delete firstType;
        firstType = next;
    }
    // Deleting the first formatter deletes its later siblings.
    delete firstFormatter;
    firstFormatter = nullptr;
    delete formatterHost;
    formatterHost = nullptr;
}

void QV_View_ControlsRegistrar::registerControlType(const ControlTypeInfo* record, int32_t objectSize)
{
    if (!record) return;
    // The duplicate check and the search for the append point share one pass; tail ends at the
    // last node's next, or at firstType when the list is empty.
    ControlTypeInfo** tail = &firstType;
    for (ControlTypeInfo* type = firstType; type; type = type->next) {
        // The comparison is bounded by the 32-byte field, so two names that agree in their first
        // 32 characters count as the same type.
        if (std::strncmp(type->typeName, record->typeName, sizeof(type->typeName)) == 0) {
            QV_STD::debugPrint("warning: control type already registered (call will be ignored. This might be ok, if "
                               "multiple ui instances are initialized)");
            return;
        }
        tail = &type->next;
    }
    // A copy is taken so the caller's record may be static or temporary; next and objectSize are
    // overwritten because only the registry's copy carries them.
    auto* copy = new ControlTypeInfo(*record);
    copy->next = nullptr;
    copy->objectSize = objectSize;
    *tail = copy;
}

ControlTypeInfo* QV_View_ControlsRegistrar::findControlType(const char* name)
{
    if (name)
        for (ControlTypeInfo* type = firstType; type; type = type->next)
            if (std::strncmp(type->typeName, name, sizeof(type->typeName)) == 0) return type;
    // A null name and an unknown name both end here, are logged, and return null.
    QV_STD::debugPrint("WARNING:  NO SUCH CONTROL TYPE INFO KNOWN: %s", name ? name : "");
    return nullptr;
}

int32_t QV_View_ControlsRegistrar::getNumControlTypes() const
{
    int32_t n = 0;
    for (ControlTypeInfo* type = firstType; type; type = type->next) ++n;
    return n;
}

int32_t QV_View_ControlsRegistrar::getObjectSize(QV_ControlFactory factory) const
{
    if (!factory) return 0;
    // Matches by factory address and takes the first hit, so if two types share a factory the
    // earlier one's size is returned.
    for (ControlTypeInfo* type = firstType; type; type = type->next)
        if (type->factory == factory) return type->objectSize;
    return 0;
}

bool QV_View_ControlsRegistrar::registerValueToStringObject(QV_ValueToStringObject* formatter)
{
    if (!formatter) return false;
    // A refused formatter is neither linked into the chain nor attached to the host, so the caller
    // still owns it.
    if (firstFormatter && firstFormatter->findByName(formatter->getName())) {
        QV_STD::debugPrint("warning: ValueToStringObject already registered (call will be ignored. This might be ok, "
                           "if multiple ui instances are initialized)");
        return false;
    }
    if (firstFormatter)
        firstFormatter->addSibling(formatter);
    else
        firstFormatter = formatter;
    formatter->QV_Object::setHost(formatterHost);
    return true;
}

QV_ValueToStringObject* QV_View_ControlsRegistrar::findValueToStringObject(const char* name)
{
    QV_ValueToStringObject* found = firstFormatter && name ? firstFormatter->findByName(name) : nullptr;
    if (!found) QV_STD::debugPrint("WARNING: NO SUCH VALUE TO STRING OBJECT KNOWN: %s", name ? name : "");
    return found;
}

int32_t QV_View_ControlsRegistrar::getNumValueToStringObjects() const
{
    int32_t n = 0;
    // Counts the first formatter and each of its later siblings; with no formatter the count is 0.
    for (QV_Tree* node = firstFormatter; node; node = node->nextSibling) ++n;
    return n;
}

// Calling this twice re-runs the installer; each name it registers again is refused with the
// duplicate warning.
void QV_View_ControlsRegistrar::registerDefaultTypes()
{
    if (s_installer)
        s_installer(this);
    else
        QV_STD::debugPrint("WARNING: no control types installed");
}
