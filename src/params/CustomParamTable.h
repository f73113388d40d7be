// The order in which the host sees an edition's automatable parameters.
// By default it is their own automation order; a text file in the support
// folder ("com.<maker>.<plug-in>.publicparams.txt") can pin chosen
// parameters to chosen host indices and give them other display names:
//
//   <published index>:<module short name>:<parameter short name>"<name>"
//
// One table exists per edition; the parameter manager copies the order and
// the names from it.
#pragma once

#include <cstdint>
#include <string>

#include "core/QV_Object.h"
#include "params/QV_ParaMan.h"

class QV_Filesystem;
class QV_IParameterProvider;

class CustomParamTable : public QV_Object, public QV_PublishedOrderTable
{
public:
    static constexpr int32_t k_nameSize = 24;

    struct Entry
    {
        int32_t publishedIndex; // -1 for none
        int32_t automationIndex;
        int32_t paramID;       // the parameter's ParamID
        char name[k_nameSize]; // zero-terminated; longer names are cut
    };

    CustomParamTable();
    ~CustomParamTable() override;
    CustomParamTable(const CustomParamTable&) = delete;
    CustomParamTable& operator=(const CustomParamTable&) = delete;

    const char* getName() const override; // "CustomParamTable"

    // Sizes the table for the provider's automatable parameters, each with
    // its own name and no published index yet.
    void init(QV_IParameterProvider* provider);
    // Reads the order file (when it exists) and completes the order. The
    // provider looks parameters up by module and parameter short name.
    void load(QV_Filesystem* filesystem, const char* makerName, const char* pluginName,
              QV_IParameterProvider* provider);
    // The same from text already in memory (length bytes), then completion.
    void loadText(const char* text, int32_t length, QV_IParameterProvider* provider);
    // Gives every published index still without a parameter the next entry
    // without one.
    void complete();

    // "/support/com.<maker>.<plug-in>.publicparams.txt"
    static std::string getFileName(const char* makerName, const char* pluginName);

    int32_t getCount() const { return count; }
    const Entry* getEntry(int32_t i) const { return (i >= 0 && i < count) ? &entries[i] : nullptr; }

    // QV_PublishedOrderTable
    int32_t getPublishedCount() override { return count; }
    // The ParamID of a published index; 0 (with a log line) out of range.
    int32_t getInternalIDFromPublished(int32_t publishedIndex) override;
    // The published name; null (with a log line) out of range.
    const char* getPublishedName(int32_t publishedIndex) override;

private:
    void release();
    void readLine(const char* line, int32_t* previous, QV_IParameterProvider* provider);

    int32_t count = 0;
    Entry* entries = nullptr;
    int32_t* entryOfPublished = nullptr;
    int32_t* idOfPublished = nullptr;
    int32_t completionCursor = 0;
};
