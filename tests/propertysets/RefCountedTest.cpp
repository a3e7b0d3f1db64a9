// DfPtr and RefCounted on a counted type of the test's own, and the destruction check on the
// library's counted types.
#include "dfptr/RefCounted.h"
#include "dfptr/DfPtr.h"
#include "general/propertysets/BinaryBlock.h"
#include "general/propertysets/PropertySets.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace probe {

// Reports the count it sees when it is destroyed, and can take a reference to itself meanwhile.
struct Probe : RefCounted {
    ~Probe() {
        if (countAtDestruction)
            *countAtDestruction = m_refCount;
        if (referenceSelfWhileDying) {
            DfPtr<Probe> again(this);
            if (countWhileDying)
                *countWhileDying = m_refCount;
        }
        if (destroyed)
            ++*destroyed;
    }
    std::int32_t* countAtDestruction = nullptr;
    std::int32_t* countWhileDying = nullptr;
    int* destroyed = nullptr;
    bool referenceSelfWhileDying = false;
    DfPtr<Probe> next;
};

// Found by DfPtr through argument-dependent lookup.
void AddRef(Probe* p) {
    AddRefCounted(p);
}
void Release(Probe* p) {
    ReleaseCounted(p);
}

} // namespace probe

namespace {

using probe::Probe;
using propertysets_test::AssertionsTest;

class DfPtrTest : public AssertionsTest {};

TEST_F(DfPtrTest, CopiesAndAssignmentsKeepTheCount) {
    int destroyed = 0;
    Probe* raw = new Probe;
    raw->destroyed = &destroyed;
    EXPECT_EQ(raw->m_refCount, 0);
    {
        DfPtr<Probe> first(raw);
        EXPECT_EQ(raw->m_refCount, 1);
        DfPtr<Probe> second(first);
        EXPECT_EQ(raw->m_refCount, 2);
        DfPtr<Probe> third;
        EXPECT_FALSE(third);
        third = second;
        EXPECT_EQ(raw->m_refCount, 3);
        third = third; // self-assignment
        EXPECT_EQ(raw->m_refCount, 3);
        DfPtr<Probe> moved(std::move(third));
        EXPECT_EQ(raw->m_refCount, 3);
        EXPECT_FALSE(third);
        EXPECT_TRUE(moved == first);
        EXPECT_EQ(moved.Get(), raw);
        second = nullptr;
        EXPECT_EQ(raw->m_refCount, 2);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST_F(DfPtrTest, AssignmentReferencesTheNewObjectBeforeReleasingTheOld) {
    // `holder` is the only reference to `outer`, and `outer`'s field the only one to `inner`.
    // Assigning `inner` to `holder` must not free `inner` together with `outer`.
    int destroyed = 0;
    Probe* inner = new Probe;
    inner->destroyed = &destroyed;
    Probe* outer = new Probe;
    outer->destroyed = &destroyed;
    outer->next = DfPtr<Probe>(inner);
    DfPtr<Probe> holder(outer);
    holder = outer->next;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(holder.Get(), inner);
    EXPECT_EQ(inner->m_refCount, 1);
}

TEST_F(DfPtrTest, LastReleaseMarksTheObjectBeforeDeletingIt) {
    std::int32_t seen = 0;
    Probe* raw = new Probe;
    raw->countAtDestruction = &seen;
    DfPtr<Probe>{raw};
    EXPECT_EQ(seen, -(INT_MAX / 2));
    EXPECT_EQ(seen, -1073741823);
}

TEST_F(DfPtrTest, ReferenceTakenDuringDestructionDoesNotDeleteTwice) {
    int destroyed = 0;
    std::int32_t whileDying = 0;
    Probe* raw = new Probe;
    raw->destroyed = &destroyed;
    raw->countWhileDying = &whileDying;
    raw->referenceSelfWhileDying = true;
    DfPtr<Probe>{raw};
    EXPECT_EQ(whileDying, -(INT_MAX / 2) + 1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(DfPtrTest, ObjectNeverReferencedDiesQuietly) {
    int destroyed = 0;
    {
        Probe local;
        local.destroyed = &destroyed;
    }
    EXPECT_EQ(destroyed, 1);
    // The fixture fails the test if the destruction check fired.
}

TEST_F(DfPtrTest, CopyOfACountedObjectStartsUnreferenced) {
    Probe* raw = new Probe;
    DfPtr<Probe> held(raw);
    Probe copy(*raw);
    EXPECT_EQ(copy.m_refCount, 0);
    copy = *raw;
    EXPECT_EQ(copy.m_refCount, 0);
    EXPECT_EQ(raw->m_refCount, 1);
}

TEST_F(DfPtrTest, DestroyingAReferencedObjectReportsTheCheck) {
    const char* expected = "m_refCount == 0 || m_refCount == -(INT_MAX/2)";

    Probe* probe = new Probe;
    probe::AddRef(probe);
    delete probe;
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{expected});

    // The library's counted types carry the same check.
    PropertySets::PropertySetData* data = new PropertySets::PropertySetData;
    PropertySets::AddRef(data);
    PropertySets::AddRef(data);
    delete data;
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{expected});

    const std::uint8_t bytes[] = {1, 2, 3};
    PropertySets::BinaryBlock* block = new PropertySets::BinaryBlock(bytes, sizeof bytes);
    PropertySets::AddRef(block);
    delete block;
    EXPECT_EQ(TakeAssertions(), std::vector<std::string>{expected});
}

} // namespace
