// The format layer's identifiers against the fake host's own copies (written
// separately from the published words) and one published byte sequence.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vst3/QV_Vst3Interfaces.h"
#include "support/host/FakeVst3Host.h"

TEST(Vst3Layout, InterfaceIdentifiersMatchThePublishedBytes)
{
    // IComponent in the Linux byte order, as published.
    const uint8_t component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                   0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(qvst3::IComponent::iid.bytes, component, 16), 0);
    namespace f = fakevst3::iids;
    struct Pair
    {
        const qvst3::Uid& declared;
        const fakevst3::Iid& host;
        const char* name;
    } pairs[] = {
        {qvst3::FUnknown::iid, f::FUnknown, "FUnknown"},
        {qvst3::IPluginBase::iid, f::IPluginBase, "IPluginBase"},
        {qvst3::IPluginFactory::iid, f::IPluginFactory, "IPluginFactory"},
        {qvst3::IPluginFactory2::iid, f::IPluginFactory2, "IPluginFactory2"},
        {qvst3::IPluginFactory3::iid, f::IPluginFactory3, "IPluginFactory3"},
        {qvst3::IAudioProcessor::iid, f::IAudioProcessor, "IAudioProcessor"},
        {qvst3::IProcessContextRequirements::iid, f::IProcessContextRequirements, "IProcessContextRequirements"},
        {qvst3::IEditController::iid, f::IEditController, "IEditController"},
        {qvst3::IEditController2::iid, f::IEditController2, "IEditController2"},
        {qvst3::IConnectionPoint::iid, f::IConnectionPoint, "IConnectionPoint"},
        {qvst3::IUnitInfo::iid, f::IUnitInfo, "IUnitInfo"},
        {qvst3::IMidiMapping::iid, f::IMidiMapping, "IMidiMapping"},
        {qvst3::IMessage::iid, f::IMessage, "IMessage"},
        {qvst3::IAttributeList::iid, f::IAttributeList, "IAttributeList"},
        {qvst3::IBStream::iid, f::IBStream, "IBStream"},
    };
    for (const Pair& p : pairs) EXPECT_EQ(std::memcmp(p.declared.bytes, p.host.b, 16), 0) << p.name;
}

TEST(Vst3Layout, MemoryStreamSeeksReadsAndWritesAtThePosition)
{
    auto* s = new qvst3::MemoryStream;
    char head[48] = {};
    int32_t n = 0;
    // A host may hand a stream already positioned after its own header.
    ASSERT_EQ(s->write(head, 48, &n), qvst3::kResultOk);
    const char text[] = "abc";
    ASSERT_EQ(s->write(const_cast<char*>(text), 3, &n), qvst3::kResultOk);
    int64_t pos = 0;
    s->tell(&pos);
    EXPECT_EQ(pos, 51);
    ASSERT_EQ(s->seek(48, qvst3::kIBSeekSet, &pos), qvst3::kResultOk);
    char back[8] = {};
    ASSERT_EQ(s->read(back, 8, &n), qvst3::kResultOk);
    EXPECT_EQ(n, 3); // short read at the end
    EXPECT_STREQ(back, "abc");
    EXPECT_EQ(s->seek(-1, qvst3::kIBSeekSet, &pos), qvst3::kInvalidArgument);
    EXPECT_EQ(s->seek(-3, qvst3::kIBSeekEnd, &pos), qvst3::kResultOk);
    EXPECT_EQ(pos, 48);
    void* obj = nullptr;
    EXPECT_EQ(s->queryInterface(qvst3::IBStream::iid.data(), &obj), qvst3::kResultOk);
    EXPECT_EQ(obj, static_cast<qvst3::IBStream*>(s));
    EXPECT_EQ(s->release(), 1u);
    EXPECT_EQ(s->queryInterface(qvst3::IMessage::iid.data(), &obj), qvst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(s->release(), 0u);
}

TEST(Vst3Layout, AttributeStringsFitEitherReadingOfTheSize)
{
    auto* list = new qvst3::AttributeList;
    const char16_t text[] = u"0123456789";
    list->setString("Text", text);
    char16_t buf[6];
    // 12 bytes of room: read as bytes that is 6 characters, as characters 12;
    // the text is cut to 5 characters plus the terminator, safe both ways.
    ASSERT_EQ(list->getString("Text", buf, sizeof buf), qvst3::kResultOk);
    EXPECT_EQ(std::u16string(buf), u"01234");
    int64_t i = 0;
    EXPECT_EQ(list->getInt("Text", i), qvst3::kResultFalse);
    list->release();
}
