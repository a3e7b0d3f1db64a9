/*
 * Checks how a result becomes text. Results made from Win32 codes take the system's message for
 * the code, other known results have sentences of their own, and unknown ones give false and an
 * empty string. Both kinds of text end in the same way, so a caller can print them alike.
 */
#include "platform/com/ResultMessage.h"

#include "platform/system/LastError.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ResultMessage, Win32ResultsTakeTheSystemTextOfTheirCode) {
    for (DWORD code :
         {ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER, ERROR_OUTOFMEMORY}) {
        // The expected text is asked from the system table and not written out here, so the test
        // does not depend on its wording.
        std::u16string expected;
        ASSERT_TRUE(FormatSystemMessage(code, expected));
        std::u16string text;
        // ERROR_ACCESS_DENIED, code 5, goes in as 0x80070005 and has to come out with the text of
        // code 5.
        EXPECT_TRUE(FormatResultMessage(HRESULT_FROM_WIN32(code), text));
        EXPECT_EQ(text, expected);
    }
}

TEST(ResultMessage, OwnCodesHaveSentencesEndingLikeSystemMessages) {
    const HRESULT codes[] = {S_OK,
                             E_FAIL,
                             E_NOTIMPL,
                             E_NOINTERFACE,
                             E_POINTER,
                             E_UNEXPECTED,
                             CO_E_NOTINITIALIZED,
                             REGDB_E_CLASSNOTREG,
                             CLASS_E_NOAGGREGATION,
                             RPC_E_CHANGED_MODE,
                             DISP_E_TYPEMISMATCH,
                             DISP_E_OVERFLOW,
                             DISP_E_BADVARTYPE,
                             XML_E_MALFORMED,
                             XML_E_TAG_MISMATCH,
                             XML_E_NO_ROOT,
                             XML_E_MULTIPLE_ROOTS,
                             XML_E_DTD_PROHIBITED,
                             XML_E_UNDEFINED_ENTITY,
                             XML_E_INVALID_CHARACTER,
                             XML_E_UNSUPPORTED_ENCODING,
                             XML_E_TOO_DEEP,
                             XML_E_DUPLICATE_ATTRIBUTE,
                             XML_E_INVALID_DATATYPE,
                             XML_E_BAD_TYPED_VALUE,
                             XML_E_TYPED_ELEMENT_CONTENT,
                             XML_E_INVALID_NAME,
                             XML_E_HIERARCHY,
                             XML_E_WRONG_DOCUMENT};
    for (HRESULT code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<std::uint32_t>(code));
        std::u16string text;
        ASSERT_TRUE(FormatResultMessage(code, text));
        // Demands some text before the ending, and keeps the subtraction below from wrapping: a
        // size of 2 minus 3 would be a huge unsigned position, for which substr throws.
        ASSERT_GT(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), u".\r\n");
    }
    // The narrow form is checked with one code, this time for its exact wording.
    std::string narrow;
    ASSERT_TRUE(FormatResultMessageA(CO_E_NOTINITIALIZED, narrow));
    EXPECT_EQ(narrow, "CoInitialize has not been called.\r\n");
}

// The last code becomes 0x8007FFFE, so it is looked up in the system table and missed there; the
// other two carry facilities other than Win32.
TEST(ResultMessage, CodesWithoutTextReportNoneSoCallersCanFallBack) {
    // A dispatch code and an interface code that nothing here produces, and a Win32 code that the
    // system table does not know.
    for (HRESULT code :
         {static_cast<HRESULT>(0x80020101u), static_cast<HRESULT>(0x8004FFFFu), HRESULT_FROM_WIN32(0xFFFE)}) {
        // Starts filled, so the check for emptiness shows that a failed lookup clears the string
        // and callers cannot print an old message by mistake.
        std::u16string text = u"stale";
        EXPECT_FALSE(FormatResultMessage(code, text));
        EXPECT_TRUE(text.empty());
    }
}

} // namespace
} // namespace platform
