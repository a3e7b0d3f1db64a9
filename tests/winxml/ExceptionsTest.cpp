// The check-and-raise pair of the persistence layer, its diagnostic line and text, and the owning
// exception handles.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/exceptions/WinExceptions.h"
#include "general/propertysets/exceptions/ZelOleErrorReporting.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ResultMessage.h"
#include "platform/system/Debug.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <string>

namespace winxml_test {
namespace {

using namespace platform;

// What is written to the debugger output while it lives.
class DebugOutput {
public:
    // The handler is a plain function pointer without a context argument, so the text goes to a
    // static string that all instances share. It is cleared here so that a test starts without
    // what an earlier one recorded. Two instances alive at once would write to the same text.
    DebugOutput() : m_previous(SetDebugOutputHandler(&Record)) { Text().clear(); }
    ~DebugOutput() { SetDebugOutputHandler(m_previous); }
    // A copy would put the previous handler back a second time when it is destroyed, perhaps while
    // another recorder is in use.
    DebugOutput(const DebugOutput&) = delete;
    DebugOutput& operator=(const DebugOutput&) = delete;
    std::string Written() const { return Text(); }

private:
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static void Record(const char* text) { Text() += text; }
    DebugOutputHandler m_previous;
};

// What CheckComResult wrote to the debugger output.
std::string DiagnosticOf(HRESULT result, const char* file = "Writer.cpp", int line = 42,
                         HRESULT* returned = nullptr) {
    // The recorder must exist before the call. Written() copies the text into the return value
    // before the recorder's destructor puts the old handler back.
    const DebugOutput output;
    const HRESULT answer = CheckComResult("COM Error", result, file, line);
    if (returned)
        *returned = answer;
    return output.Written();
}

// The system's text for `result` as a diagnostic line shows it: its "\r\n" end as "\r ".
std::string SystemText(HRESULT result) {
    std::string text;
    EXPECT_TRUE(FormatResultMessageA(result, text));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    text.back() = ' ';
    return text;
}

// No registered names: a GUID reads as its string form.
class CheckComResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error object belongs to the thread and outlives a test. Clearing it before and after
        // keeps one test's explanation from replacing the message-table text that another expects.
        ASSERT_TRUE(m_registry.IsValid());
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override { SetErrorInfo(0, nullptr); }

private:
    ScratchRegistry m_registry;
};

TEST_F(CheckComResultTest, SuccessCodesPassSilently) {
    // Success is every value with the sign bit clear, up to 0x7FFFFFFF. `returned` starts as a
    // failure code, so a result that is not handed back shows up.
    for (const HRESULT result : {S_OK, S_FALSE, HRESULT{0x7FFFFFFF}}) {
        HRESULT returned = E_FAIL;
        EXPECT_EQ(DiagnosticOf(result, "Writer.cpp", 1, &returned), "");
        EXPECT_EQ(returned, result);
        EXPECT_NO_THROW(ThrowComError(result));
    }
}

TEST_F(CheckComResultTest, FailureWithoutErrorInfoUsesTheMessageTable) {
    struct Case {
        HRESULT result;
        std::string line;
    };
    // The dispatch errors show their low 16 bits in decimal, so 0x8002FFFE gives 65534 and
    // 0x80020000 gives 0. A code without any text is shown whole in hexadecimal.
    const Case cases[] = {
        // A message ends with "\r\n": the line feed becomes a blank, the carriage return stays.
        {E_FAIL, "Writer.cpp(42) : COM Error 80004005 [" + SystemText(E_FAIL) + "]\n"},
        {ResultFromBits(0x8002FFFEu), "Writer.cpp(42) : COM Error 8002FFFE [IDispatch error #65534]\n"},
        {ResultFromBits(0x80020000u), "Writer.cpp(42) : COM Error 80020000 [IDispatch error #0]\n"},
        {ResultFromBits(0x8ABC1234u), "Writer.cpp(42) : COM Error 8ABC1234 [Unknown error 0x8ABC1234]\n"},
    };
    for (const Case& c : cases) {
        HRESULT returned = S_OK;
        EXPECT_EQ(DiagnosticOf(c.result, "Writer.cpp", 42, &returned), c.line);
        EXPECT_EQ(returned, c.result);
    }
}

TEST_F(CheckComResultTest, Win32ResultTakesTheSystemText) {
    // ERROR_FILE_NOT_FOUND is 2, and the macro puts it into the Win32 facility: 0x80070002.
    const HRESULT result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DiagnosticOf(result, "Reader.cpp", 7),
              "Reader.cpp(7) : COM Error 80070002 [" + SystemText(result) + "]\n");
}

TEST_F(CheckComResultTest, ErrorInfoGivesSourceGuidAndDescriptionAndStaysInstalled) {
    // The first two of the eight trailing bytes form the group 0102, the other six the last group.
    // E_INVALIDARG has a system text of its own, but the error object comes first.
    const GUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    ReportErrorInfo(guid, u"XML DOM", u"first line\nsecond line");
    EXPECT_EQ(DiagnosticOf(E_INVALIDARG), "Writer.cpp(42) : COM Error 80070057 [XML "
                                          "DOM/{12345678-9ABC-DEF0-0102-030405060708}: first line second "
                                          "line]\n");
    // The explanation is still there for whoever reads it next.
    ErrorInfoPtr info;
    // GetErrorInfo takes the object away from the thread, so the diagnostic has to put it back
    // after reading. Otherwise this call would return S_FALSE.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    std::optional<std::u16string> source;
    info->GetSource(&source);
    EXPECT_EQ(source, u"XML DOM");
}

TEST_F(CheckComResultTest, AbsentSourceAndDescriptionAreNamed) {
    // None of the setters is called on the new object, so it has neither source nor description,
    // and its GUID reads as IID_NULL.
    ErrorInfoPtr info;
    ASSERT_EQ(CreateErrorInfo(&info), S_OK);
    SetErrorInfo(0, info);
    EXPECT_EQ(GetOleErrorText(E_FAIL), "Unknown class/IID_NULL: No description");
}

TEST_F(CheckComResultTest, LastErrorIsLeftAsItWas) {
    // The value differs from the code reported next, so a last error left behind by the text
    // lookup would be noticed.
    SetLastError(ERROR_SHARING_VIOLATION);
    DiagnosticOf(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ReportErrorInfo(GUID{1, 2, 3, {}}, u"source", u"description"); // the name lookup reads the registry
    DiagnosticOf(E_FAIL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(CheckComResultTest, LongLineIsCutToItsBuffer) {
    // The line stops at 1023 characters, which leaves room for the terminating zero in 1024. The
    // closing "]\n" is cut off too, hence the final 'x'.
    ReportErrorInfo(IID_NULL, u"source", std::u16string(2000, u'x'));
    const std::string line = DiagnosticOf(E_FAIL);
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(0, 50), "Writer.cpp(42) : COM Error 80004005 [source/IID_NU");
    EXPECT_EQ(line.back(), 'x');
}

TEST_F(CheckComResultTest, CheckComCallNamesThisFileAndLineAndRaises) {
    const DebugOutput output;
    HRESULT raised = S_OK;
    // This must stay exactly two lines above the checked call; a line put between them breaks the
    // expected text.
    const int line = __LINE__ + 2;
    try {
        CHECK_COM_CALL(E_NOTIMPL);
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        raised = failure->GetResult();
    }
    EXPECT_EQ(raised, E_NOTIMPL);
    EXPECT_EQ(output.Written(), "ExceptionsTest.cpp(" + std::to_string(line) + ") : COM Error 80004001 [" +
                                    SystemText(E_NOTIMPL) + "]\n");
}

// ---- the exception family and its handles ----

// Counts the objects that the handles delete.
class CountedException : public CSWin32Exception {
public:
    // The counter is held by reference and must outlive every handle to this object, so the tests
    // declare it before the handles.
    explicit CountedException(HRESULT result, int& deleted) : CSWin32Exception(result), m_deleted(deleted) {}
    ~CountedException() override { ++m_deleted; }

private:
    int& m_deleted;
};

// A catch clause accepts the thrown type or a public base of it, but no converting constructor.
// The handle types must therefore derive from one another in step with their exception types.
TEST(ExceptionHandleTest, RaisedFailureIsCaughtAsEveryBase) {
    try {
        ThrowComError(E_OUTOFMEMORY);
        FAIL() << "nothing raised";
    } catch (CSException::PtrT<CSWin32Exception> failure) {
        EXPECT_EQ(failure->GetResult(), E_OUTOFMEMORY);
        EXPECT_EQ(failure->QueryValue(), 0u);
    }
    try {
        ThrowComError(E_FAIL);
    } catch (CSException::PtrT<CSSystemException> failure) {
        EXPECT_EQ(static_cast<CSWin32Exception*>(failure.Get())->GetResult(), E_FAIL);
    }
    try {
        ThrowComError(E_ACCESSDENIED);
    } catch (CSException::Ptr failure) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(dynamic_cast<CSWin32Exception*>(failure.Get())->GetResult(), E_ACCESSDENIED);
    }
}

TEST(ExceptionHandleTest, CopyMovesTheObjectAndTheLastOwnerDeletesIt) {
    int deleted = 0;
    {
        // Copying hands the object over and empties the source, so ownership goes from `first` to
        // `second` to `base`. When the block ends three handles are destroyed, but just one still
        // owns something and the count becomes 1.
        CSException::PtrT<CSWin32Exception> first(new CountedException(E_FAIL, deleted));
        CSException::PtrT<CSWin32Exception> second(first);
        EXPECT_FALSE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->GetResult(), E_FAIL);
        CSException::Ptr base(second); // to the base: still one owner
        EXPECT_FALSE(second);
        EXPECT_TRUE(base);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(ExceptionHandleTest, AssignmentDeletesTheObjectItReplaces) {
    int deleted = 0;
    CSException::PtrT<CSWin32Exception> target(new CountedException(E_FAIL, deleted));
    CSException::PtrT<CSWin32Exception> source(new CountedException(E_ABORT, deleted));
    // The E_FAIL object is deleted at once, and the E_ABORT object moves over and leaves `source`
    // empty.
    target = source;
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(source);
    EXPECT_EQ(target->GetResult(), E_ABORT);
    // Since assignment deletes the old object and empties the source, self-assignment needs its
    // own treatment or the handle would lose what it owns.
    target = target; // to itself: nothing changes
    EXPECT_TRUE(target);
    target.Reset();
    EXPECT_EQ(deleted, 2);
    EXPECT_FALSE(target);
}

TEST(ExceptionHandleTest, CaughtByValueLeavesOneOwner) {
    int deleted = 0;
    try {
        // Throwing and catching may copy the handle several times. Each copy moves the ownership
        // on, so the object lives until the handler's parameter is destroyed.
        throw CSException::PtrT<CSWin32Exception>(new CountedException(E_FAIL, deleted));
    } catch (CSException::Ptr failure) {
        EXPECT_TRUE(failure);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

} // namespace
} // namespace winxml_test
