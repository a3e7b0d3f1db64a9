// Running out of memory while storing: std::bad_alloc reaches the caller and the set keeps its
// previous content. Allocation failures are injected by replacing the global operator new of this
// test program; every allocation point of a store is made to fail in turn.
#include "general/propertysets/PropertySet.h"
#include "general/propertysets/PropertySets.h"

#include "tests/propertysets/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts down the allocations still allowed; below zero nothing fails.
thread_local long t_allocationsBeforeFailure = -1;

// The countdown stops at 0 and is not reset by a throw, so once it is used up further allocations
// on this thread keep failing until a test writes -1 again. Starting at 2, two calls succeed (2 to
// 1 to 0) and the third throws.
void* Allocate(std::size_t size) {
    if (t_allocationsBeforeFailure == 0)
        throw std::bad_alloc();
    if (t_allocationsBeforeFailure > 0)
        --t_allocationsBeforeFailure;
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

// The replacement serves the whole program, the test framework and standard containers included.
// The countdown may therefore be armed only around the statement under test.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The nothrow forms share the countdown but must turn the failure into null, since an exception
// leaving a noexcept function ends the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Memory from the replaced operators comes from malloc, so the matching deletes have to hand it to
// free.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

using namespace PropertySets;
using propertysets_test::AssertionsTest;

// Everything a set holds, as one comparable line per entry.
std::vector<std::string> Snapshot(const PropertySet& set) {
    propertysets_test::RecordingVisitor visitor;
    set.Accept(visitor);
    return visitor.calls;
}

class PropertySetOutOfMemoryTest : public AssertionsTest {
protected:
    // Disarms first, so that neither the base teardown nor a later test on this thread inherits a
    // countdown left by an early exit.
    void TearDown() override {
        t_allocationsBeforeFailure = -1;
        AssertionsTest::TearDown();
    }
};

TEST_F(PropertySetOutOfMemoryTest, FailedStoreLeavesTheSetAsItWas) {
    const std::string longText(200, 'x'); // beyond any small-string buffer
    const std::u16string longWide(200, u'y');
    const std::vector<std::uint8_t> bytes(64, 0xab);

    struct Case {
        const char* label;
        std::function<void(PropertySet&)> store;
    };
    // The table is built while the countdown is off, because filling the vector and its
    // std::function objects may allocate too.
    const std::vector<Case> cases = {
        {"new narrow text",
         [&](PropertySet& s) { s.Set("new entry with a long name to allocate", longText.c_str()); }},
        {"replacing narrow text", [&](PropertySet& s) { s.Set("text", longText.c_str()); }},
        {"replacing wide text", [&](PropertySet& s) { s.Set("text", longWide.c_str()); }},
        {"new binary",
         [&](PropertySet& s) { s.SetBinary("new entry with a long name to allocate", bytes.data(), 64); }},
        {"replacing with binary", [&](PropertySet& s) { s.SetBinary("number", bytes.data(), 64); }},
        {"new number", [&](PropertySet& s) { s.Set("new entry with a long name to allocate", 5u); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool completed = false;
        // Allows one more allocation per round: 0 fails the first, 1 the second, and so on until
        // the store completes. The set is rebuilt inside the loop so that a round never starts
        // from what an earlier one left. The limit of 20 ends the loop if the store never
        // succeeds, and the check after it then fails.
        for (long allowed = 0; !completed && allowed < 20; ++allowed) {
            PropertySet set;
            set.Set("number", 1u);
            set.Set("text", "old");
            set.SetBinary("blob", "abc", 3);
            const std::vector<std::string> before = Snapshot(set);

            t_allocationsBeforeFailure = allowed;
            try {
                c.store(set);
                completed = true;
            } catch (const std::bad_alloc&) {
                // The countdown still stands at 0 here, and Snapshot allocates, so without this
                // line the comparison itself would throw.
                t_allocationsBeforeFailure = -1;
                EXPECT_EQ(Snapshot(set), before) << "after failing allocation " << allowed;
            }
            // A successful store can also leave the countdown at 0 or just above it, which would
            // break the snapshot below.
            t_allocationsBeforeFailure = -1;
            if (completed) {
                EXPECT_NE(Snapshot(set), before);
            }
            // Some attempts must fail, or the injection reached nothing.
            EXPECT_TRUE(!completed || allowed > 0);
        }
        EXPECT_TRUE(completed);
    }
}

TEST_F(PropertySetOutOfMemoryTest, FailedValueCopyKeepsTheTarget) {
    // The wide text is the first field whose copy allocates, after the narrow text was reached.
    const std::u16string longText(200, u'x');
    const MultiType source(longText.c_str());
    MultiType target("old text");
    // Both values were built before this point, so the first allocation made by the assignment is
    // the one that fails.
    t_allocationsBeforeFailure = 0;
    EXPECT_THROW(target = source, std::bad_alloc);
    t_allocationsBeforeFailure = -1;
    const char* text = nullptr;
    ASSERT_TRUE(target.GetString(text));
    EXPECT_STREQ(text, "old text");
}

TEST_F(PropertySetOutOfMemoryTest, FailedCreationLeavesTheHandleNull) {
    PropertySet set;
    // The first write has to create the container, and that is where the failure strikes, before
    // the handle has anything to hold.
    t_allocationsBeforeFailure = 0;
    EXPECT_THROW(set.Set("a", 1u), std::bad_alloc);
    t_allocationsBeforeFailure = -1;
    EXPECT_FALSE(set.IsValid());
}

} // namespace
