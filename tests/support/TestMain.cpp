// The main of every test program: the tests, or a child role when the program was started for one.
#include "tests/support/ChildRole.h"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    int exitCode = 0;
    if (testsupport::RunRequestedChildRole(argc, argv, exitCode))
        return exitCode;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
