// The messenger "iCom": short addressed text messages between the engine,
// its modules, its audio preferences and the editors.
//
// Towards the engine the editor sets a formatted message as the value of the
// complex parameter "iMSG"; it is parsed and delivered at once. Away from the
// engine, postMessage writes into a ring of fixed places that the editor
// polls: it reads the count "MSGqd" and fetches that many messages through
// "iMSGt", all while holding messengerLock().
//
// Message text: "\@" addressees (separated by ',') "\#" subject "\+" text.
#pragma once

#include <cstdint>
#include <mutex>

#include "module/QV_AudioObject.h"

inline constexpr int32_t InterCom_MAX_ADDRESSES = 8;
inline constexpr int32_t InterCom_ADDRESSEE_LENGTH = 32; // bytes, terminator included
inline constexpr int32_t InterCom_SUBJECT_LENGTH = 32;   // bytes, terminator included

class QV_InterComObject;

// How the messenger reaches what it delivers to by name. The engine
// implements it; when the messenger is given none it asks its owner (if the
// owner implements this interface too).
class QV_InterComDelivery
{
public:
    virtual ~QV_InterComDelivery() = default;
    // The module whose short or long name equals name, or null.
    virtual QV_AudioObject* findModule(const char* name) = 0;
    // Hands a message for "Preferences" to the instance's audio preferences.
    virtual void deliverToPreferences(const char* subject, const char* text, QV_InterComObject* messenger) = 0;
};

// Modules answer message 2 by asking the sender (QV_InterComSender) for the
// subject and text of the message being delivered.
class QV_InterComObject : public QV_AudioObject, public QV_InterComSender
{
public:
    enum : int32_t { k_paramReceive = 0, k_paramTransmit = 1, k_paramQueued = 2 };

    // inMaxMessageLength (bytes per ring place, terminator included) must be
    // larger than 416, else the construction assertion fails.
    QV_InterComObject(QV_ModuleOwner* owner, const char* name, int32_t maxNumMessages, int32_t inMaxMessageLength);
    ~QV_InterComObject() override;

    // --- the messenger's own operations ---
    // Subject and text of the message being delivered (null otherwise).
    const char* getSubject() override;
    const char* getText() override;
    // Posts into the ring from any thread; when the ring is full the oldest
    // unread message is dropped.
    virtual void postMessage(const char* addressees, const char* subject, const char* text);

    // --- module overrides ---
    int32_t getVoiceDataSize() override { return 0; }
    int32_t getParameterDataSize() override { return 0; }
    const params_Info* getParameterInfo(int32_t local) override;
    void* getParameterPointer(int32_t local) override;
    // Parameter 1 ("iMSGt"): fetchMessage.
    void* getParameterData(int32_t local) override;
    // Parameter 0 ("iMSG"): receiveComMessage.
    void complexParameterChanged(int32_t* local, void* data) override;

    // The next unread ring place, or null. The caller holds messengerLock()
    // while it fetches and reads the message.
    const char* fetchMessage();
    // Parses a message text and delivers it inside the engine.
    void receiveComMessage(const char* message);

    // Parses message (at most limit - 1 characters, or up to its terminator)
    // into InterCom_MAX_ADDRESSES consecutive fields of
    // InterCom_ADDRESSEE_LENGTH bytes, a subject field of
    // InterCom_SUBJECT_LENGTH bytes and a text field of limit bytes. Returns
    // the number of addressees, or -1 when the message does not fit the
    // fields (too many or too long addressees, too long a subject): then it is
    // refused with a log line and nothing should be delivered.
    static int32_t parseMessage(char* addressees, char* subject, char* text, const char* message, int32_t limit);
    // Writes "\@addressees\#subject\+text" into buffer (capacity bytes,
    // always terminated). Returns the length the full message would have.
    static int32_t formatMessage(char* buffer, int32_t capacity, const char* addressees, const char* subject,
                                 const char* text);

    // The one process-wide lock of all messengers.
    static std::mutex& messengerLock();

    // Addressee class names, in mask-bit order 0 to 15.
    static constexpr int32_t k_numClasses = 16;
    static const char* const classNames[k_numClasses];
    // Mask bit of a class name, 0 when the name is no class.
    static int32_t classMask(const char* name);

    void setDelivery(QV_InterComDelivery* target) { delivery = target; }

    int32_t getMaxNumMessages() const { return maxNumMessages; }
    int32_t getMaxMessageLength() const { return inMaxMessageLength; }
    int32_t getReadPosition() const { return readPosition; }
    int32_t getWritePosition() const { return writePosition; }
    float getNumMessagesQueued() const { return numMessagesQueued; }

private:
    char* ringPlace(int32_t index) const { return ring + static_cast<size_t>(index) * inMaxMessageLength; }

    float numMessagesQueued = 0.0f;
    int32_t readPosition = 0;
    int32_t writePosition = 0;
    int32_t maxNumMessages = 0;
    int32_t inMaxMessageLength = 0;
    char* ring = nullptr;
    const char* currentSubject = nullptr;
    const char* currentText = nullptr;
    QV_InterComDelivery* delivery = nullptr;
    // Parse fields for received messages, made once (text: inMaxMessageLength).
    char* receiveFields = nullptr;
    // Parameter records of this instance (maxima depend on the ring size).
    params_Info records[3];
};
