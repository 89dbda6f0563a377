// Parsed-command model: tokens, attributes, command objects and the lookup.
#include <gtest/gtest.h>

#include "CmdObject.h"
#include "KlvTokens.h"
#include "Token.h"

namespace {

TEST(TokenValues, TextOfValues) {
    TokenValueInt i(-42);
    TokenValueStr s("abc");
    EXPECT_EQ(i.toString(), "-42");
    EXPECT_EQ(i.getValue(), -42);
    EXPECT_EQ(s.toString(), "abc");
    Token t(TOKEN_NUMBER, new TokenValueInt(7));
    EXPECT_FALSE(t.isProcessed());
    t.setProcessedFlag(true);
    EXPECT_TRUE(t.isProcessed());
    EXPECT_EQ(t.getTokenId(), TOKEN_NUMBER);
    EXPECT_EQ(t.getTokenValue()->toString(), "7");
}

// One text with the result expected from each conversion. The narrower types keep the low bits:
// 300 becomes 300 - 256 = 44 as a byte, and -5 becomes 251 as a byte and 65531 as a 16-bit value.
struct Conv {
    const char *text;
    int asInt;
    U8 asByte;
    U16 asShort;
    U64 asU64;
};

TEST(KeyValueConversions, LikeAtoi) {
    const Conv cases[] = {
        {"12abc", 12, 12, 12, 12},
        {"abc", 0, 0, 0, 0},
        {"300", 300, 44, 300, 300},
        {"  -5", -5, 251, 65531, static_cast<U64>(-5LL)},
        {"65535", 65535, 255, 65535, 65535},
        {"", 0, 0, 0, 0},
        {"+17x", 17, 17, 17, 17},
    };
    for (const Conv &c : cases) {
        // Parsing skips leading blanks, accepts a sign and stops at the first character that is
        // not a digit. A text without leading digits gives 0 and no error.
        KeyValue kv(TOKEN_NUMBER, c.text);
        EXPECT_EQ(kv.getIntValue(), c.asInt) << c.text;
        EXPECT_EQ(static_cast<U8>(kv), c.asByte) << c.text;
        EXPECT_EQ(static_cast<U16>(kv), c.asShort) << c.text;
        EXPECT_EQ(static_cast<U64>(kv), c.asU64) << c.text;
        EXPECT_STREQ(static_cast<const char *>(kv), c.text);
        EXPECT_EQ(static_cast<std::string>(kv), c.text);
    }
    // The 64-bit conversion must not pass through int, as this value does not fit into 32 bits.
    EXPECT_EQ(static_cast<U64>(KeyValue(1, "5000000000")), 5000000000ULL);
    KeyValue a(1, "x");
    // Copies are independent: changing b leaves a at "x" until the assignment below.
    KeyValue b(a);
    b.setValue("y");
    b.setKey(2);
    EXPECT_EQ(a.getValue(), "x");
    a = b;
    EXPECT_EQ(a.getKey(), 2);
    // The reference gives direct write access to the stored text, so appending turns the assigned
    // "y" into "yz".
    a.getstringref() += "z";
    EXPECT_EQ(a.getValue(), "yz");
}

TEST(KeyValueAdapterLookup, CountsAndPositions) {
    UTILS::List<KeyValue *> list;
    list.push_back(new KeyValue(305, "0"));
    list.push_back(new KeyValue(222, "x"));
    list.push_back(new KeyValue(305, "1"));
    KeyValueAdapter kv(list);
    EXPECT_EQ(kv.count(), 3u);
    EXPECT_EQ(kv(), 3u);
    EXPECT_EQ(kv.count(305), 2u);
    EXPECT_EQ(kv(222), 1u);
    EXPECT_EQ(kv.count(1), 0u);
    // The second argument counts matches from zero, not list positions. Match 1 of key 305 is the
    // third element, so the overload with an index reports position 2.
    ASSERT_NE(kv.get(305, 1), nullptr);
    EXPECT_EQ(kv.get(305, 1)->getValue(), "1");
    EXPECT_EQ(kv(305, 0)->getValue(), "0");
    // Asking for a match beyond the last one returns null, so the result must be tested before
    // use.
    EXPECT_EQ(kv.get(305, 2), nullptr);
    U32 index = 99;
    EXPECT_EQ(kv.get(305, 1, index)->getValue(), "1");
    EXPECT_EQ(index, 2u);
    index = 99;
    // A failed lookup leaves the index argument untouched; the null result is the sign that it
    // holds no position.
    EXPECT_EQ(kv.get(305, 5, index), nullptr);
    EXPECT_EQ(index, 99u);
    // With a single number the operator takes a list position, whatever the key of that element
    // is.
    EXPECT_EQ(kv[1]->getKey(), 222);
    EXPECT_EQ(kv.get(0u)->getKey(), 305);
}

// The lookup sees attributes appended after its first use.
TEST(KeyValueAdapterLookup, FollowsAGrowingList) {
    UTILS::List<KeyValue *> list;
    list.push_back(new KeyValue(305, "0"));
    KeyValueAdapter kv(list);
    // This first count is needed for the case: it makes the adapter look at the list before it
    // grows.
    EXPECT_EQ(kv.count(305), 1u);
    EXPECT_EQ(kv.get(1u), nullptr);
    // Each text equals its list position, as "0" already occupies position 0. The 1000 even
    // numbers join the first element for 1001 entries of key 305, and the 1000 odd ones get key
    // 222.
    for (int i = 1; i <= 2000; ++i)
        list.push_back(new KeyValue(static_cast<U16>(i % 2 == 0 ? 305 : 222), std::to_string(i)));
    EXPECT_EQ(kv.count(), 2001u);
    EXPECT_EQ(kv.count(305), 1001u);
    EXPECT_EQ(kv.count(222), 1000u);
    U32 index = 0;
    // Match 1000, counted from zero, is the last of the 1001 and sits at the very end of the list.
    ASSERT_NE(kv.get(305, 1000, index), nullptr);
    EXPECT_EQ(kv.get(305, 1000)->getValue(), "2000");
    EXPECT_EQ(index, 2000u);
    EXPECT_EQ(kv[1999]->getValue(), "1999");
    EXPECT_EQ(kv.get(2001u), nullptr);
}

TEST(CmdObjectModel, FreshObject) {
    CmdObject c;
    // Until they are set, the token id reads 0xFFFF and the controller id 255; 0 would not do for
    // the latter, as it is a real controller number.
    EXPECT_EQ(c.getTokenId(), 0xFFFF);
    EXPECT_EQ(c.getDisplayControllerId(), 255);
    EXPECT_FALSE(c.isMWCLI());
    EXPECT_EQ(c.getPrinterType(), CmdObject::PRINTER_LEGACY);
    EXPECT_EQ(c.getObjType(), LOCALHOST);
    EXPECT_EQ(c.getObjId(), 0);
    EXPECT_EQ(c.getCmdProcessorID(), 0);
    EXPECT_FALSE(c.isInteractiveMode());
    EXPECT_EQ(c.getprinterpagesize(), 0u);
    ASSERT_NE(c.getAttributeList(), nullptr);
    EXPECT_TRUE(c.getAttributeList()->isEmpty());
    // Any nonzero number switches the flag on, and it is read back as a plain yes or no.
    c.setMWCLI(5);
    EXPECT_TRUE(c.isMWCLI());
    c.setMWCLI(0);
    EXPECT_FALSE(c.isMWCLI());
}

TEST(CmdObjectModel, PerControllerCopySharesAttributes) {
    CmdObject src;
    src.setMWCLI(1);
    src.setTokenId(TOKEN_SHOW);
    src.setObjType(CTRL);
    src.setCmdProcessorID(TOKEN_CPID_CTRL_INFO);
    src.setPrinterType(CmdObject::PRINTER_JSON);
    src.setprinterpagesize(30);
    KeyValue *c0 = new KeyValue(TOKEN_OBJ_CONTROLLER, "0");
    src.getAttributeList()->push_back(c0);
    src.getAttributeList()->push_back(new KeyValue(TOKEN_JSON, ""));

    // Builds the object for one controller out of a parsed command: the id comes from the argument
    // and the other settings from the source.
    CmdObject copy(src, 3);
    EXPECT_EQ(copy.getDisplayControllerId(), 3);
    EXPECT_TRUE(copy.isMWCLI());
    EXPECT_EQ(copy.getTokenId(), TOKEN_SHOW);
    EXPECT_EQ(copy.getObjType(), CTRL);
    EXPECT_EQ(copy.getCmdProcessorID(), TOKEN_CPID_CTRL_INFO);
    EXPECT_EQ(copy.getPrinterType(), CmdObject::PRINTER_JSON);
    // The page size is not taken over; the copy starts at 0 although the source has 30.
    EXPECT_EQ(copy.getprinterpagesize(), 0u);
    ASSERT_EQ(copy.getAttributeList()->size(), 2u);
    // The copy has a list of its own, but its entries point to the same KeyValue objects.
    // Appending to one list leaves the other alone, whereas changing a shared attribute would be
    // seen through both.
    EXPECT_EQ((*copy.getAttributeList())[0], c0);
    copy.getAttributeList()->push_back(new KeyValue(TOKEN_NUMBER, "9"));
    EXPECT_EQ(src.getAttributeList()->size(), 2u);
    EXPECT_EQ(copy.getAttributeList()->size(), 3u);

    // Despite its name, clone() hands back an empty object with default values and none of the
    // source's attributes. The caller deletes it.
    ParsedObject *fresh = src.clone();
    CmdObject *freshCmd = dynamic_cast<CmdObject *>(fresh);
    ASSERT_NE(freshCmd, nullptr);
    EXPECT_EQ(freshCmd->getTokenId(), 0xFFFF);
    EXPECT_TRUE(freshCmd->getAttributeList()->isEmpty());
    delete fresh;
}

TEST(CmdObjectModel, AttributesOutliveCommandObjects) {
    KeyValue *kv = new KeyValue(TOKEN_OBJ_CONTROLLER, "4");
    {
        CmdObject a;
        a.getAttributeList()->push_back(kv);
        // Destroying a command object releases its list but not the attributes in it. That is what
        // makes sharing them between copies possible.
        CmdObject *b = new CmdObject(a, 4);
        delete b;
    }
    // Still usable after both lists are gone.
    EXPECT_EQ(kv->getValue(), "4");
}

} // namespace

TEST(KeyValueSlots, ReleasedSlotIsReusedWithFreshContents) {
    KeyValue *a = new KeyValue(1, "first");
    delete a;
    // This object may be given the memory just released, so key, text and number must all come
    // from its own constructor.
    KeyValue *b = new KeyValue(2, "second");
    EXPECT_EQ(b->getIntValue(), 0);
    EXPECT_EQ(b->getKey(), 2);
    EXPECT_EQ(b->getValue(), "second");
    delete b;
}

#if defined(__SANITIZE_ADDRESS__)
// Built only with the address sanitizer. Reading a released object is reported as use-after-poison
// rather than use-after-free, since the memory is kept for reuse and merely marked as unusable.
TEST(KeyValueSlotsDeathTest, UseAfterReleaseIsReported) {
    KeyValue *kv = new KeyValue(7, "42");
    delete kv;
    // The read runs in a child process that is expected to die. Storing the result in a volatile
    // variable keeps the compiler from dropping the read.
    EXPECT_DEATH(
        {
            volatile int v = kv->getKey();
            (void)v;
        },
        "use-after-poison");
}
#endif
