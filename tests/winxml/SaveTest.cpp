// Saving documents to files and making their folders.
#include "tests/winxml/WinXmlTestSupport.h"

#include "general/propertysets/exceptions/WinExceptions.h"

#include <algorithm>

namespace winxml_test {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own, so that a listing of that folder shows exactly
// what the code under test made there.
class SaveTest : public ComTest {
protected:
    void SetUp() override {
        // The override hides the base version, so the base's preparation has to be called by hand,
        // before anything else.
        ComTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that was not made.
        ASSERT_TRUE(m_folder.IsValid());
    }

    // Runs `step` with the test folder as the current folder.
    template <typename Step> void InTestFolder(Step step) {
        // The current folder belongs to the whole process, so the old one is remembered and put
        // back for the tests that follow.
        const fs::path previous = fs::current_path();
        fs::current_path(m_folder.Path());
        step();
        fs::current_path(previous);
    }

    // Lists files and folders at every level, relative to the given folder. Comparing the full
    // list therefore also catches a stray file or folder that was left behind.
    static std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(entry.path().lexically_relative(folder).string());
        // A directory iterator promises no order, so the names are sorted to make the comparison
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder m_folder;
};

TEST_F(SaveTest, SavedSetReadsBackWithItsFoldersMade) {
    // Neither "one" nor "two" exists yet, so saving has to make both levels before it can write
    // the file.
    const std::u16string path = m_folder.WidePath("one/two/inventory.xml");
    SavePropertySetToXmlFile(ExampleSet(), path.c_str(), "Inventory", 0xFFFFFFFF);
    ASSERT_TRUE(fs::is_regular_file(m_folder.Path("one/two/inventory.xml")));
    const PropertySet read = LoadPropertySetFromXmlFile(path.c_str());
    PropertySet content;
    ASSERT_TRUE(read.GetSet("Inventory", content));
    // Writing both sets out again at full depth compares every nested level in one step.
    EXPECT_EQ(Narrow(PropertySetToXml(content, "Inventory", 0xFFFFFFFF)),
              Narrow(PropertySetToXml(ExampleSet(), "Inventory", 0xFFFFFFFF)));
}

TEST_F(SaveTest, SaveHonoursTheDepthAndReplacesAnOldFile) {
    const std::string path = m_folder.Path("inventory.xml");
    // Any of these bytes left in the file would keep it from reading back as the new text.
    WriteBytes(path, "old content that is much longer than the new document will be ........");
    SavePropertySetToXmlFile(ExampleSet(), platform::Utf8ToUtf16(path).c_str(), "Inventory", 0);
    EXPECT_EQ(Narrow(LoadXmlTextFromFile(platform::Utf8ToUtf16(path).c_str())),
              Narrow(PropertySetToXml(ExampleSet(), "Inventory", 0)));
}

TEST_F(SaveTest, PathWithoutFolderWritesInTheCurrentFolderOnly) {
    // These paths have no folder part, so there is no folder to make and the file goes into the
    // current one. Both ways of saving are tried.
    InTestFolder([] {
        SavePropertySetToXmlFile(ExampleSet(), u"plain.xml", "Inventory", 0);
        SaveXmlTextToFile(u"<a/>", u"text.xml");
    });
    EXPECT_EQ(Listing(m_folder.Path()), (std::vector<std::string>{"plain.xml", "text.xml"}));
}

TEST_F(SaveTest, NothingIsWrittenWhenTheFolderCannotBeMade) {
    // A regular file stands where the path needs a folder, so "file/below" cannot be made. Neither
    // save may throw, as an exception would fail the test; they return and leave the folder as it
    // was.
    WriteBytes(m_folder.Path("file"), "x");
    const std::u16string path = m_folder.WidePath("file/below/out.xml");
    SavePropertySetToXmlFile(ExampleSet(), path.c_str(), "Inventory", 0);
    SaveXmlTextToFile(u"<a/>", path.c_str());
    EXPECT_EQ(Listing(m_folder.Path()), std::vector<std::string>{"file"});
}

TEST_F(SaveTest, BadRootNameRaisesBeforeAnythingIsWritten) {
    const std::u16string path = m_folder.WidePath("out.xml");
    // A name with a space is no XML name, so writing the document fails. The thrown object is a
    // CSException::PtrT, not the exception class itself, and the expected type has to say so.
    EXPECT_THROW(SavePropertySetToXmlFile(ExampleSet(), path.c_str(), "no root", 0xFFFFFFFF),
                 CSException::PtrT<CSWin32Exception>);
    EXPECT_FALSE(fs::exists(m_folder.Path("out.xml")));
}

TEST_F(SaveTest, XmlTextIsSavedOnlyWhenItParses) {
    const std::string path = m_folder.Path("sub/doc.xml");
    const std::u16string widePath = platform::Utf8ToUtf16(path);
    const std::u16string text =
        u"<Doc><A dt:dt=\"ui4\" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">7</A></Doc>";
    SaveXmlTextToFile(text, widePath.c_str());
    EXPECT_EQ(LoadXmlTextFromFile(widePath.c_str()), text);

    // Taken as raw bytes, so that a file cut short or written again in another form would be
    // noticed as well. Each broken text must leave the earlier document in place.
    const std::string before = ReadBytes(path);
    for (const char16_t* broken : {u"<Doc><A></Doc>", u"", u"plain words", u"<a/><b/>"}) {
        SaveXmlTextToFile(broken, widePath.c_str());
        EXPECT_EQ(ReadBytes(path), before) << Narrow(broken);
    }
}

TEST_F(SaveTest, EnsureFolderExistsAnswersWhetherTheFolderIsThere) {
    WriteBytes(m_folder.Path("file"), "x");
    struct Case {
        std::string path; // below the test folder; "" for the null path
        bool expected;
        // Checked on the disk after the call, so that the answer and the real state are tested
        // separately.
        bool folderAfterwards;
    };
    const Case cases[] = {
        {"", true, true},                   // the test folder itself exists
        {"file", false, false},             // an existing file is no folder
        {"file/below", false, false},       // nothing can be made below a file
        {"new/deeper/deepest", true, true}, // every missing level is made
        {"slash/end/", true, true},         // a trailing '/' names the same folder
        {"a//b", true, true},               // an empty step between two '/'
    };
    for (const Case& c : cases) {
        // An empty path in the table stands for the test folder itself; the others are joined to
        // it.
        const std::u16string path =
            platform::Utf8ToUtf16(c.path.empty() ? m_folder.Path() : m_folder.Path(c.path));
        EXPECT_EQ(EnsureFolderExists(path.c_str()), c.expected) << c.path;
        EXPECT_EQ(fs::is_directory(c.path.empty() ? m_folder.Path() : m_folder.Path(c.path)),
                  c.folderAfterwards)
            << c.path;
    }
    // Null and empty paths name no folder; the empty one is not taken for the current folder.
    EXPECT_FALSE(EnsureFolderExists(nullptr));
    EXPECT_FALSE(EnsureFolderExists(u""));
}

TEST_F(SaveTest, FolderNamedWithoutSlashIsMadeInTheCurrentFolder) {
    // InTestFolder discards what its step returns, so the answer is carried out through a captured
    // variable.
    bool made = false;
    InTestFolder([&made] { made = EnsureFolderExists(u"plain"); });
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(m_folder.Path("plain")));
}

} // namespace
} // namespace winxml_test
