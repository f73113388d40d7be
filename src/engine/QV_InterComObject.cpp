/*
 * Implements the messenger. Outgoing messages are formatted into a ring of fixed-size places under
 * messengerLock, and the editor drains them one at a time through the transmit parameter, guided
 * by the queued count. Incoming messages arrive as the receive parameter and are parsed into a
 * field buffer made in the constructor. They are then delivered to addressed classes by mask, or
 * to named modules and the preferences through the delivery interface. Subject and text are
 * readable through getSubject and getText only while that delivery runs.
 */
#include "engine/QV_InterComObject.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "module/QV_ModuleOwner.h"

namespace {

// The queue count is a meter parameter the engine reads from the render.
void storeQueued(float& cell, float value) { std::atomic_ref<float>(cell).store(value, std::memory_order_relaxed); }

// Bytes of the addressee and subject fields that precede the text in receiveFields: 8 * 32 + 32 =
// 288.
constexpr int32_t k_fieldsBytes = InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH + InterCom_SUBJECT_LENGTH;

} // namespace

// Position in this list is the mask bit, so reordering it changes which class each bit addresses.
const char* const QV_InterComObject::classNames[QV_InterComObject::k_numClasses] = {
    "AudioMan",    "AudioObject", "AudioCircuit", "AudioMetaProcess", "AudioModulator", "AudioMixer",
    "AudioEffect", "AudioProxy",  "ViewMan",      "ViewObject",       "ViewControl",    "ViewGraphic",
    "ViewColour",  "ViewSurface", "ViewFilter",   "ViewSceneObject",
};

std::mutex& QV_InterComObject::messengerLock()
{
    static std::mutex lock;
    return lock;
}

int32_t QV_InterComObject::classMask(const char* name)
{
    if (!name) return 0;
    // Exact, case-sensitive match; for example "ViewMan" at index 8 gives 1 << 8 = 256.
    for (int32_t i = 0; i < k_numClasses; ++i)
        if (std::strcmp(name, classNames[i]) == 0) return 1 << i;
    return 0;
}

QV_InterComObject::QV_InterComObject(QV_ModuleOwner* owner_, const char* name_, int32_t maxMessages, int32_t maxLength)
    : QV_AudioObject(owner_, name_), maxNumMessages(maxMessages), inMaxMessageLength(maxLength)
{
    setupCounts(k_moduleMeta, 3, 0, 0, 0);
    // Requires room for every field plus 128 bytes: more than 416 with the header's sizes.
    QV_ASSERT_MSG(
        inMaxMessageLength > (InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH + InterCom_SUBJECT_LENGTH + 128),
        "inMaxMessageLength > ( InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH + InterCom_SUBJECT_LENGTH + 128 )");
    QV_ASSERT_MSG(maxNumMessages > 1, "maxNumMessages > 1");

    // maxNumMessages places of inMaxMessageLength bytes each, zeroed so unused places read as
    // empty text.
    const size_t ringBytes = static_cast<size_t>(maxNumMessages) * static_cast<size_t>(inMaxMessageLength);
    ring = static_cast<char*>(QV_MALLOC(ringBytes, 16));
    if (ring) std::memset(ring, 0, ringBytes);
    // Addressee and subject fields followed by a text field of inMaxMessageLength bytes, the
    // layout receiveComMessage slices it into.
    receiveFields = static_cast<char*>(QV_MALLOC(static_cast<size_t>(k_fieldsBytes + inMaxMessageLength), 16));
    if (receiveFields) std::memset(receiveFields, 0, static_cast<size_t>(k_fieldsBytes + inMaxMessageLength));

    // Each instance keeps its own records, so that messengers of different
    // sizes never see each other's maxima.
    const float maxText = static_cast<float>(inMaxMessageLength - 1);
    // Text parameters take up to inMaxMessageLength - 1 characters; the meter's maximum is the
    // ring size.
    initParamInfo(&records[0], "iMSG", "intercom MSG", k_complexText, 0.0f, maxText, 1.0f);
    records[0].flags = 0x8001180;
    initParamInfo(&records[1], "iMSGt", "MSG transmit", k_complexText, 0.0f, maxText, 1.0f);
    records[1].flags = 0x8000180;
    initParamInfo(&records[2], "MSGqd", "messages queued", k_meter, 0.0f, static_cast<float>(maxNumMessages), 0.0f);
    records[2].flags = 0;
}

QV_InterComObject::~QV_InterComObject()
{
    if (ring) QV_FREE(ring);
    if (receiveFields) QV_FREE(receiveFields);
}

const char* QV_InterComObject::getSubject() { return currentSubject; }

const char* QV_InterComObject::getText() { return currentText; }

const params_Info* QV_InterComObject::getParameterInfo(int32_t local)
{
    if (local < 0 || local > 2) return nullptr;
    return &records[local];
}

void* QV_InterComObject::getParameterPointer(int32_t local)
{
    return local == k_paramQueued ? &numMessagesQueued : nullptr;
}

void* QV_InterComObject::getParameterData(int32_t local)
{
    // Each read of the transmit parameter consumes one queued message, so a reader should ask only
    // as often as the queued count says.
    if (local != k_paramTransmit) return nullptr;
    return const_cast<char*>(fetchMessage());
}

void QV_InterComObject::complexParameterChanged(int32_t* local, void* data)
{
    if (!local || *local != k_paramReceive || !data) return;
    receiveComMessage(static_cast<const char*>(data));
}

int32_t QV_InterComObject::formatMessage(char* buffer, int32_t capacity, const char* addressees, const char* subject,
                                         const char* text)
{
    // Null parts become empty. snprintf cuts at capacity - 1 characters but returns the full
    // length, e.g. 15 for addressees "ViewMan", subject "s" and text "t".
    if (!buffer || capacity <= 0) return 0;
    const int n = std::snprintf(buffer, static_cast<size_t>(capacity), "\\@%s\\#%s\\+%s", addressees ? addressees : "",
                                subject ? subject : "", text ? text : "");
    return n < 0 ? 0 : n;
}

void QV_InterComObject::postMessage(const char* addressees, const char* subject, const char* text)
{
    std::lock_guard<std::mutex> guard(messengerLock());
    if (!ring) return;

    // Writing advances before it writes, as fetchMessage advances before it reads, so each
    // position marks the last place used and place 0 is first filled only after a wrap.
    if (++writePosition >= maxNumMessages) writePosition = 0;

    const float full = static_cast<float>(maxNumMessages - 1);
    // With 4 places the ring holds three unread messages; a fourth post moves readPosition on past
    // the oldest, which is then overwritten, and the count stays at 3.
    if (numMessagesQueued >= full) {
        // The ring keeps at most maxNumMessages - 1 unread messages: the
        // oldest unread one makes room.
        QV_STD::debugPrint("numMessagesQueued >= maxNumMessages");
        if (++readPosition >= maxNumMessages) readPosition = 0;
    }

    const int32_t length = formatMessage(ringPlace(writePosition), inMaxMessageLength, addressees, subject, text);
    // A result of inMaxMessageLength or more means the message was cut; it is queued truncated all
    // the same.
    if (length >= inMaxMessageLength)
        QV_STD::debugPrint("InterCom: message of %d characters cut to %d", length, inMaxMessageLength - 1);

    // Stored through an atomic reference because the render reads the count as a meter.
    if (numMessagesQueued != full) storeQueued(numMessagesQueued, numMessagesQueued + 1.0f);
}

const char* QV_InterComObject::fetchMessage()
{
    // The count is a float, so anything up to half a message counts as empty.
    if (!ring || numMessagesQueued <= 0.5f) return nullptr;
    if (++readPosition >= maxNumMessages) readPosition = 0;
    storeQueued(numMessagesQueued, std::max(0.0f, numMessagesQueued - 1.0f));
    return ringPlace(readPosition);
}

int32_t QV_InterComObject::parseMessage(char* addressees, char* subject, char* text, const char* message, int32_t limit)
{
    // Fields are cleared first, so a refused or empty message leaves nothing to deliver.
    for (int32_t i = 0; i < InterCom_MAX_ADDRESSES; ++i) addressees[i * InterCom_ADDRESSEE_LENGTH] = 0;
    subject[0] = 0;
    if (limit <= 0) return 0;
    text[0] = 0;
    if (!message) return 0;

    // Characters before any marker land in the text field.
    char* field = text;
    int32_t fieldLength = 0;
    int32_t fieldCapacity = limit;
    int32_t count = 0;
    bool listOpen = false;

    auto refuse = [&](const char* why) {
        QV_STD::debugPrint("InterCom: %s, message refused", why);
        for (int32_t i = 0; i < InterCom_MAX_ADDRESSES; ++i) addressees[i * InterCom_ADDRESSEE_LENGTH] = 0;
        subject[0] = 0;
        text[0] = 0;
        return -1;
    };
    auto startField = [&](char* start, int32_t capacity) {
        field = start;
        fieldLength = 0;
        fieldCapacity = capacity;
        field[0] = 0;
    };

    // At most limit - 1 characters are read, so the text field (limit bytes)
    // always has room for them and its terminator.
    const int32_t maxChars = limit - 1;
    for (int32_t i = 0; i < maxChars && message[i] != 0; ++i) {
        const char c = message[i];
        // A backslash in the last readable position has no marker after it and is kept as a plain
        // character.
        if (c == '\\' && i + 1 < maxChars) {
            const char marker = message[i + 1];
            // Starts the list again at field 0, so a second "\@" overwrites earlier addressees.
            if (marker == '@') {
                listOpen = true;
                count = 1;
                startField(addressees, InterCom_ADDRESSEE_LENGTH);
                ++i;
                continue;
            }
            if (marker == '#' || marker == '+') {
                listOpen = false;
                if (marker == '#')
                    startField(subject, InterCom_SUBJECT_LENGTH);
                else
                    startField(text, limit);
                ++i;
                continue;
            }
        }
        // Commas separate addressees only inside the list; in subject or text they are ordinary
        // characters.
        if (c == ',' && listOpen) {
            if (count >= InterCom_MAX_ADDRESSES) return refuse("more than 8 addressees");
            startField(addressees + count * InterCom_ADDRESSEE_LENGTH, InterCom_ADDRESSEE_LENGTH);
            ++count;
            continue;
        }
        // One byte of each field is kept for its terminator, so an addressee or the subject holds
        // at most 31 characters.
        if (fieldLength + 1 >= fieldCapacity) {
            if (field == subject) return refuse("subject longer than 31 characters");
            return refuse("addressee longer than 31 characters");
        }
        field[fieldLength++] = c;
        field[fieldLength] = 0;
    }
    // Without "\@" the count stays 0 and only subject and text are filled.
    return count;
}

void QV_InterComObject::receiveComMessage(const char* message)
{
    if (!receiveFields || !message) return;
    char* addressees = receiveFields;
    char* subject = receiveFields + InterCom_MAX_ADDRESSES * InterCom_ADDRESSEE_LENGTH;
    char* text = receiveFields + k_fieldsBytes;

    // A refused message returns before any field is published.
    const int32_t count = parseMessage(addressees, subject, text, message, inMaxMessageLength);
    if (count < 0) return;

    // Published for the duration of delivery so that modules answering message 2 can ask for
    // subject and text.
    currentSubject = subject;
    currentText = text;
    QV_STD::debugPrint("Addressee: %s", addressees);
    QV_STD::debugPrint("Subject: %s", subject);
    QV_STD::debugPrint("Message: %s", text);

    int32_t mask = 0;
    // Every class-name addressee is folded into one mask and sent as a single message.
    for (int32_t i = 0; i < count; ++i) mask |= classMask(addressees + i * InterCom_ADDRESSEE_LENGTH);
    if (mask != 0) sendMessage(mask, k_msgInterCom, 0, nullptr);

    // An explicit delivery target comes first, else the owner if it implements the interface; with
    // neither, named addressees are skipped.
    QV_InterComDelivery* target = delivery ? delivery : dynamic_cast<QV_InterComDelivery*>(owner);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = addressees + i * InterCom_ADDRESSEE_LENGTH;
        // Class names were served by the mask; any other name goes to a module of that name, and
        // only when none exists is "Preferences" tried.
        if (classMask(name) != 0 || !target) continue;
        if (QV_AudioObject* module = target->findModule(name))
            module->receiveCom(subject, text);
        else if (std::strcmp(name, "Preferences") == 0)
            target->deliverToPreferences(subject, text, this);
    }

    // Cleared so getSubject and getText return null outside delivery.
    currentSubject = nullptr;
    currentText = nullptr;
}
