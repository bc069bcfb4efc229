/*
 * Checks the sample pool that filters draw their buffers from. A pool gets its size through
 * SetProperties, then Commit makes buffers available; GetBuffer blocks while all are out, and
 * releasing a sample returns it. Decommit ends such waits with an error and allows new properties,
 * while samples already handed out stay usable. ComPtr does the counting, so resetting one is how
 * the tests give a sample back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/Event.h"
#include "platform/media/CMemAllocator.h"
#include "platform/media/ComPtr.h"

using namespace platform;

namespace {

// Returns a pool that is ready for GetBuffer. The 1 and 0 after count and size are the alignment
// and the prefix, so a sample's memory has no extra bytes in front.
ComPtr<IMemAllocator> CommittedPool(int buffers, int bytes) {
    ComPtr<IMemAllocator> pool(new CMemAllocator());
    ALLOCATOR_PROPERTIES want{buffers, bytes, 1, 0}, got;
    EXPECT_EQ(pool->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(pool->Commit(), S_OK);
    return pool;
}

}  // namespace

TEST(Allocator, GetBufferWaitsUntilASampleComesBack) {
    ComPtr<IMemAllocator> pool = CommittedPool(1, 16);
    ComPtr<IMediaSample> first;
    ASSERT_EQ(pool->GetBuffer(first.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    Event got(Event::ResetMode::Manual);
    // Starts as a failure, so the S_OK below can only come from the thread's GetBuffer.
    HRESULT secondResult = E_FAIL;
    std::thread waiter([&] {
        ComPtr<IMediaSample> second;
        secondResult = pool->GetBuffer(second.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        got.Set();
    });
    EXPECT_FALSE(got.Wait(50));  // only one buffer exists and it is out
    // Drops the only reference, which sends the sample back to the pool and lets the waiting
    // thread go on.
    first.Reset();
    EXPECT_TRUE(got.Wait(5000));
    waiter.join();
    EXPECT_EQ(secondResult, S_OK);
}

TEST(Allocator, DecommitWakesAWaiterWithNotCommitted) {
    ComPtr<IMemAllocator> pool = CommittedPool(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(pool->GetBuffer(held.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    Event done(Event::ResetMode::Manual);
    // Starts as a success, so the error below must come from the blocked call.
    HRESULT result = S_OK;
    std::thread waiter([&] {
        ComPtr<IMediaSample> s;
        result = pool->GetBuffer(s.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        done.Set();
    });
    EXPECT_FALSE(done.Wait(50));
    // The one sample is still held here, so the waiter can be woken only by the decommit and not
    // by a free buffer.
    pool->Decommit();
    EXPECT_TRUE(done.Wait(5000));
    waiter.join();
    EXPECT_EQ(result, VFW_E_NOT_COMMITTED);
}

TEST(Allocator, ASampleKeepsItsPoolAlive) {
    // Declared outside the block so that it outlives the test's own pointer to the pool.
    ComPtr<IMediaSample> sample;
    {
        ComPtr<IMemAllocator> pool = CommittedPool(2, 64);
        ASSERT_EQ(pool->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
        pool->Decommit();
    }
    BYTE* data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // Index 63 is the last of the 64 bytes.
    data[63] = 7;  // the memory is still there (the sanitiser build checks)
    EXPECT_EQ(sample->GetSize(), 64);
}

TEST(Allocator, PropertiesAreFixedWhileCommitted) {
    ComPtr<IMemAllocator> pool = CommittedPool(1, 16);
    ALLOCATOR_PROPERTIES want{2, 32, 1, 0}, got;
    EXPECT_EQ(pool->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
    // No sample is out at this point, and the properties can be changed again right after it.
    pool->Decommit();
    EXPECT_EQ(pool->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cBuffers, 2);
    EXPECT_EQ(got.cbBuffer, 32);
}

TEST(Sample, TimesFlagsAndLengthFollowTheirRules) {
    ComPtr<IMemAllocator> pool = CommittedPool(1, 100);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(pool->GetBuffer(s.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME a = 0, b = 0;
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
    const REFERENCE_TIME start = 10;
    // A null stop time is allowed; GetTime then returns a success code that says only the start is
    // known.
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_S_NO_STOP_TIME);
    const REFERENCE_TIME end = 20;
    s->SetTime(&start, &end);
    EXPECT_EQ(s->GetTime(&a, &b), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    std::int64_t m1, m2;
    EXPECT_EQ(s->GetMediaTime(&m1, &m2), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(true);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    // The limit is the buffer's capacity, inclusive: 101 is refused for 100 bytes, 100 is
    // accepted.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(100), S_OK);

    // A sample that goes back to the pool comes out fresh.
    s.Reset();
    // The pool has a single buffer, so this is the sample used above, and its flag and times must
    // have been cleared on the way.
    ASSERT_EQ(pool->GetBuffer(s.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
}
