/*
 * Pins down how CBuffer grows, refuses, copies and searches its bytes. Tables of cases cover the
 * growth, length and lookup rules, and single tests follow longer sequences. The allocation tests
 * pass in a FailingAllocator, which counts requests and can be told to refuse them, to separate
 * two kinds of failure: a bad argument or a size over the limit returns false, while refused
 * memory raises CBufferError. In both the old contents must survive.
 */
#include "support/CBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/FailingAllocator.h"

namespace {

// Successive bytes differ by 7, modulo 256, so all 256 values come up before the sequence repeats:
// 3, 10, 17 and so on. A shifted or lost byte therefore shows in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The length is compared first, so memcmp does not run on a buffer of another size.
bool Holds(const CBuffer& buffer, const std::vector<std::uint8_t>& bytes) {
    return buffer.GetLength() == static_cast<std::int32_t>(bytes.size()) &&
           std::memcmp(buffer.GetData(), bytes.data(), bytes.size()) == 0;
}

// The result of Append is ignored on purpose: an empty text is refused and leaves the buffer
// empty, which is what the lookup case with "" needs.
CBuffer FromText(const char* text) {
    CBuffer buffer;
    buffer.Append(text);
    return buffer;
}

}  // namespace

// The constructor argument is an option value, not a size: 5 comes back from GetOptions while the
// capacity is 4096.
TEST(CBuffer, ConstructionGivesAnEmptyBufferOf4096) {
    CBuffer buffer(5);
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetCapacity(), 4096);
    EXPECT_EQ(buffer.GetPosition(), 0);
    EXPECT_EQ(buffer.GetOptions(), 5u);
}

struct AppendGrowthCase {
    std::int32_t count;
    std::int32_t capacity;
};

class CBufferAppendGrowth : public ::testing::TestWithParam<AppendGrowthCase> {};

// The capacity doubles from 4096 until everything fits. 4096 bytes fill it without growth, 4097
// need 8192, and 20000 go through 8192 and 16384 to 32768.
TEST_P(CBufferAppendGrowth, DoublesUntilTheBytesFit) {
    const auto bytes = Pattern(static_cast<std::size_t>(GetParam().count));
    CBuffer buffer;
    ASSERT_TRUE(buffer.Append(bytes.data(), GetParam().count));
    EXPECT_EQ(buffer.GetCapacity(), GetParam().capacity);
    EXPECT_TRUE(Holds(buffer, bytes));
}

INSTANTIATE_TEST_SUITE_P(Table, CBufferAppendGrowth,
                         ::testing::Values(AppendGrowthCase{1, 4096}, AppendGrowthCase{4096, 4096},
                                           AppendGrowthCase{4097, 8192}, AppendGrowthCase{5000, 8192},
                                           AppendGrowthCase{20000, 32768}));

TEST(CBuffer, AppendOf5000GrowsExactlyOnce) {
    test::FailingAllocator allocator;
    CBuffer buffer(0, allocator);
    const auto bytes = Pattern(5000);
    ASSERT_TRUE(buffer.Append(bytes.data(), 5000));
    // Counting allocations shows what the final capacity cannot: that no extra block was requested
    // on the way.
    EXPECT_EQ(allocator.Allocations(), 2);  // construction and one doubling
    EXPECT_EQ(buffer.GetCapacity(), 8192);
}

TEST(CBuffer, AppendsFollowEachOther) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.Append("key="));
    // The count limits the text to its first three bytes, "val".
    ASSERT_TRUE(buffer.Append("value", 3));
    CBuffer tail;
    tail.Append("&x");
    ASSERT_TRUE(buffer.Append(tail));
    EXPECT_EQ(buffer.GetString(), "key=val&x");
}

struct RefusedAppendCase {
    const char* what;
    const void* bytes;
    std::int32_t count;
};

class CBufferRefusedAppend : public ::testing::TestWithParam<RefusedAppendCase> {};

TEST_P(CBufferRefusedAppend, ReturnsFalseAndChangesNothing) {
    CBuffer buffer;
    buffer.Append("abc");
    EXPECT_FALSE(buffer.Append(GetParam().bytes, GetParam().count)) << GetParam().what;
    EXPECT_EQ(buffer.GetString(), "abc");
}

INSTANTIATE_TEST_SUITE_P(Table, CBufferRefusedAppend,
                         ::testing::Values(RefusedAppendCase{"count 0", "x", 0},
                                           RefusedAppendCase{"count -1", "x", -1},
                                           RefusedAppendCase{"no bytes", nullptr, 4}));

TEST(CBuffer, AppendOfAnEmptyTextOrBufferFails) {
    CBuffer buffer;
    CBuffer empty;
    EXPECT_FALSE(buffer.Append(""));
    // The cast selects the overload for text; a bare nullptr has no type of its own to choose by.
    EXPECT_FALSE(buffer.Append(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(buffer.Append(empty));
    EXPECT_EQ(buffer.GetLength(), 0);
}

TEST(CBuffer, ACapacityOf8192000CannotDouble) {
    CBuffer buffer;
    // Grow takes this size exactly, and SetLength then marks all of it as used without writing it.
    // One more byte would need a doubling. The first and last bytes are marked to show that the
    // refusal left the storage alone.
    ASSERT_TRUE(buffer.Grow(8192000));
    ASSERT_TRUE(buffer.SetLength(8192000));
    buffer.GetData()[0] = 0x11;
    buffer.GetData()[8191999] = 0x22;

    EXPECT_FALSE(buffer.Append("x"));  // 16,384,000 is over the limit: false, no exception

    EXPECT_EQ(buffer.GetCapacity(), 8192000);
    EXPECT_EQ(buffer.GetLength(), 8192000);
    EXPECT_EQ(buffer.GetData()[0], 0x11);
    EXPECT_EQ(buffer.GetData()[8191999], 0x22);
}

// heldBytes are appended first, so each case starts at a capacity of 4096. The last two fields are
// the state expected after Grow(n), whether it succeeded or not.
struct GrowCase {
    std::int32_t heldBytes;
    std::int32_t n;
    bool ok;
    std::int32_t capacity;
    std::int32_t length;
};

class CBufferGrow : public ::testing::TestWithParam<GrowCase> {};

TEST_P(CBufferGrow, FollowsTheGrowthRule) {
    const GrowCase& c = GetParam();
    const auto bytes = Pattern(static_cast<std::size_t>(c.heldBytes));
    CBuffer buffer;
    ASSERT_TRUE(buffer.Append(bytes.data(), c.heldBytes));
    EXPECT_EQ(buffer.Grow(c.n), c.ok);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity);
    EXPECT_EQ(buffer.GetLength(), c.length);
    // Compares up to the expected length, so the case that cuts 300 bytes to 100 checks the 100
    // that remain.
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), static_cast<std::size_t>(c.length)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CBufferGrow,
    ::testing::Values(GrowCase{300, -1, true, 8192, 300},          // -1 doubles, bytes kept
                      GrowCase{300, 100, true, 4096, 100},         // smaller than the length: cut
                      GrowCase{300, 300, true, 4096, 300},
                      GrowCase{300, 1000, true, 4096, 300},        // smaller than the capacity: no change
                      GrowCase{300, 5000, true, 5000, 300},        // not rounded
                      GrowCase{300, 10240000, true, 10240000, 300},
                      GrowCase{300, 10240001, false, 4096, 300},
                      GrowCase{300, 0, false, 4096, 300},
                      GrowCase{300, -2, false, 4096, 300}));

// 5120000 doubles to exactly 10240000, which is still allowed; the next doubling is refused and
// changes nothing.
TEST(CBuffer, GrowDoublesUpToTheLimitAndNoFurther) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.Grow(5120000));
    EXPECT_TRUE(buffer.Grow(-1));
    EXPECT_EQ(buffer.GetCapacity(), 10240000);
    EXPECT_FALSE(buffer.Grow(-1));
    EXPECT_EQ(buffer.GetCapacity(), 10240000);
}

struct SetLengthCase {
    std::int32_t n;
    bool ok;
};

class CBufferSetLength : public ::testing::TestWithParam<SetLengthCase> {};

// The length may be raised up to the capacity, past the bytes that were appended, but SetLength
// does not grow the storage. A refused value leaves the 6 bytes of "abcdef".
TEST_P(CBufferSetLength, AcceptsZeroToCapacity) {
    CBuffer buffer;
    buffer.Append("abcdef");
    EXPECT_EQ(buffer.SetLength(GetParam().n), GetParam().ok);
    EXPECT_EQ(buffer.GetLength(), GetParam().ok ? GetParam().n : 6);
}

INSTANTIATE_TEST_SUITE_P(Table, CBufferSetLength,
                         ::testing::Values(SetLengthCase{0, true}, SetLengthCase{3, true},
                                           SetLengthCase{4096, true}, SetLengthCase{4097, false},
                                           SetLengthCase{-1, false}));

TEST(CBuffer, ResetEmptiesButKeepsTheStorage) {
    CBuffer buffer;
    const auto bytes = Pattern(5000);
    buffer.Append(bytes.data(), 5000);
    buffer.SetPosition(17);
    buffer.Reset();
    EXPECT_EQ(buffer.GetLength(), 0);
    EXPECT_EQ(buffer.GetPosition(), 0);
    // 5000 bytes had raised the capacity to 8192, and Reset does not shrink it.
    EXPECT_EQ(buffer.GetCapacity(), 8192);
}

TEST(CBuffer, CopyConstructionStartsAt4096AndAppendsTheOther) {
    const auto bytes = Pattern(5000);
    CBuffer big;
    big.Grow(40000);
    big.Append(bytes.data(), 5000);
    big.SetPosition(9);

    const CBuffer copy(big);
    // The copy grows from 4096 for the 5000 bytes it receives; the 40000 reserved in the source
    // are not carried over.
    EXPECT_EQ(copy.GetCapacity(), 8192);
    EXPECT_EQ(copy.GetPosition(), 0);
    EXPECT_TRUE(Holds(copy, bytes));
    EXPECT_NE(copy.GetData(), big.GetData());

    const CBuffer emptyCopy{CBuffer()};
    EXPECT_EQ(emptyCopy.GetLength(), 0);
    EXPECT_EQ(emptyCopy.GetCapacity(), 4096);
}

TEST(CBuffer, AssignmentResetsThenAppends) {
    CBuffer target = FromText("old contents that are longer");
    target.SetPosition(4);
    const CBuffer source = FromText("new");
    target = source;
    EXPECT_EQ(target.GetString(), "new");
    EXPECT_EQ(target.GetPosition(), 0);

    const CBuffer& same = target;
    // Here the reset would empty the source as well, so assigning a buffer to itself must not go
    // through it.
    target = same;  // self-assignment keeps the bytes
    EXPECT_EQ(target.GetString(), "new");

    target = CBuffer();
    EXPECT_EQ(target.GetLength(), 0);
}

TEST(CBuffer, GetStringTakesExactlyLengthBytes) {
    CBuffer buffer;
    // The explicit count carries the zero byte in the middle; as plain text the append would end
    // at "abc".
    buffer.Append("abc\0def", 7);
    const std::string text = buffer.GetString();
    EXPECT_EQ(text.size(), 7u);
    EXPECT_EQ(text, std::string("abc\0def", 7));
    EXPECT_EQ(text.c_str()[7], '\0');
    buffer.SetLength(2);
    EXPECT_EQ(buffer.GetString(), "ab");
}

struct GetValueCase {
    const char* text;
    const char* key;
    bool found;
    const char* value;
};

class CBufferGetValue : public ::testing::TestWithParam<GetValueCase> {};

// The value starts as "stale" to show that a failed lookup empties it instead of leaving it
// untouched.
TEST_P(CBufferGetValue, FindsTheFirstKeyEquals) {
    const GetValueCase& c = GetParam();
    const CBuffer buffer = FromText(c.text);
    std::string value = "stale";
    EXPECT_EQ(buffer.GetValue(c.key, value), c.found) << c.text << " / " << c.key;
    EXPECT_EQ(value, c.value);
}

// The search looks for the key followed by "=" anywhere in the text, not just at the start of a
// field, so "handle" matches inside "device_handle=7" and gives 7. The value runs to the next "&"
// or to the end, so "a=1=2&b=3" gives "1=2" and "reason=" gives an empty value that still counts
// as found.
INSTANTIATE_TEST_SUITE_P(
    Table, CBufferGetValue,
    ::testing::Values(GetValueCase{"prefix=a&command=move&param=1", "command", true, "move"},
                      GetValueCase{"prefix=a&command=move&param=1", "param", true, "1"},
                      GetValueCase{"prefix=a&command=move&param=1", "prefix", true, "a"},
                      GetValueCase{"prefix=a&command=move&param=1", "result", false, ""},
                      GetValueCase{"device_handle=7&handle=3", "handle", true, "7"},  // first occurrence wins
                      GetValueCase{"use_handle=2&handle=5", "handle", true, "2"},
                      GetValueCase{"result=ok&reason=", "reason", true, ""},
                      GetValueCase{"result=ok&empty=&x=1", "empty", true, ""},
                      GetValueCase{"a=1=2&b=3", "a", true, "1=2"},
                      GetValueCase{"command", "command", false, ""},  // no "=" after the key
                      GetValueCase{"", "result", false, ""}));

TEST(CBuffer, GetValueOfAnEmptyBufferIsNotFound) {
    const CBuffer buffer;
    std::string value = "stale";
    EXPECT_FALSE(buffer.GetValue("result", value));
    EXPECT_EQ(value, "");
}

TEST(CBuffer, GetValueStopsAtTheFirstZeroByte) {
    CBuffer buffer;
    // 9 bytes of "result=ok", the zero byte and 8 bytes of "handle=4" make 18. The second key is
    // in the buffer but lies behind the zero, so it is not found.
    buffer.Append("result=ok\0handle=4", 18);
    std::string value;
    EXPECT_TRUE(buffer.GetValue("result", value));
    EXPECT_EQ(value, "ok");
    EXPECT_FALSE(buffer.GetValue("handle", value));
}

TEST(CBufferAllocation, FailedConstructionRaisesItsMessage) {
    test::FailingAllocator allocator;
    allocator.Refuse(true);
    try {
        // Construction allocates the first 4096 bytes, so the refusal strikes here.
        CBuffer buffer(0, allocator);
        FAIL() << "no exception";
    } catch (const CBufferError& error) {
        EXPECT_STREQ(error.what(), "Insufficient Memory in CBuffer::CBuffer()");
    }
}

TEST(CBufferAllocation, FailedGrowRaisesAndKeepsTheContents) {
    test::FailingAllocator allocator;
    CBuffer buffer(0, allocator);
    const auto bytes = Pattern(3000);
    buffer.Append(bytes.data(), 3000);
    // Kept to show that a failed Grow leaves the old block in place: the new one must be obtained
    // before the old one is given up.
    std::uint8_t* const storage = buffer.GetData();

    allocator.Refuse(true);
    try {
        buffer.Grow(-1);
        FAIL() << "no exception";
    } catch (const CBufferError& error) {
        EXPECT_STREQ(error.what(), "Insufficient Memory in CBuffer::Grow()");
    }
    EXPECT_EQ(buffer.GetCapacity(), 4096);
    EXPECT_EQ(buffer.GetData(), storage);
    EXPECT_TRUE(Holds(buffer, bytes));
}

// 3000 + 2000 bytes exceed 4096, so Append has to grow. Refused memory comes out as an exception,
// not as the false used for bad arguments, and the same append succeeds once memory is available.
TEST(CBufferAllocation, FailedGrowInAppendRaisesAndKeepsTheContents) {
    test::FailingAllocator allocator;
    CBuffer buffer(0, allocator);
    const auto bytes = Pattern(3000);
    buffer.Append(bytes.data(), 3000);

    allocator.Refuse(true);
    const auto more = Pattern(2000);
    EXPECT_THROW(buffer.Append(more.data(), 2000), CBufferError);
    EXPECT_TRUE(Holds(buffer, bytes));

    allocator.Refuse(false);  // the buffer is still usable afterwards
    EXPECT_TRUE(buffer.Append(more.data(), 2000));
    EXPECT_EQ(buffer.GetLength(), 5000);
    EXPECT_EQ(buffer.GetCapacity(), 8192);
}

// Each call stays within the 4096 bytes already held or is refused by the limit, so none reaches
// the refusing allocator.
TEST(CBufferAllocation, NoMemoryNeededDoesNotRaise) {
    test::FailingAllocator allocator;
    CBuffer buffer(0, allocator);
    allocator.Refuse(true);
    EXPECT_TRUE(buffer.Append("fits"));
    EXPECT_TRUE(buffer.Grow(100));
    buffer.Reset();
    EXPECT_FALSE(buffer.Grow(20000000));  // over the limit is a false before any allocation
}

TEST(CBufferAllocation, FailedCopyRaisesTheConstructorMessage) {
    test::FailingAllocator allocator;
    // Built before the refusal starts. It is empty, so the copy fails on its first block and not
    // while growing.
    const CBuffer source(0, allocator);
    allocator.Refuse(true);
    try {
        const CBuffer copy(source);
        FAIL() << "no exception";
    } catch (const CBufferError& error) {
        EXPECT_STREQ(error.what(), "Insufficient Memory in CBuffer::CBuffer()");
    }
}

TEST(CBufferAllocation, StorageIsGivenBackOnEveryPath) {
    test::FailingAllocator allocator;
    {
        CBuffer buffer(0, allocator);
        const auto bytes = Pattern(20000);
        buffer.Append(bytes.data(), 20000);  // 4096 -> 8192 -> 16384 -> 32768
        const CBuffer copy(buffer);
    }
    // Four blocks for the buffer, 4096 up to 32768, and the same four for the copy, which grows
    // from the start again.
    EXPECT_EQ(allocator.Allocations(), 8);
    EXPECT_EQ(allocator.Frees(), 8);
}

// The texts for Reset and GetString are checked as constants; the other tests here do not raise
// them.
TEST(CBufferAllocation, MessageTextsNameTheOperation) {
    EXPECT_STREQ(kBufferNoMemoryConstructor, "Insufficient Memory in CBuffer::CBuffer()");
    EXPECT_STREQ(kBufferNoMemoryGrow, "Insufficient Memory in CBuffer::Grow()");
    EXPECT_STREQ(kBufferNoMemoryReset, "Insufficient Memory in CBuffer::Reset()");
    EXPECT_STREQ(kBufferNoMemoryGetString, "Insufficient Memory in CBuffer::GetString()");
}
