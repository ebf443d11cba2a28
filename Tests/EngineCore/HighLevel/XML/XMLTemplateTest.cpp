/*
 * Checks that XML template resources are created saveable with one reference, load and save their
 * raw text under a Resources/XML directory taken from their name, and that XML objects each parse
 * a private copy of a template's text. The fixture points the kernel's home directory at a scratch
 * directory for this process and restores the previous home afterwards, so relative file names
 * resolve there. Log warnings and errors are caught by plain function callbacks into two static
 * line lists, which tests compare against exact messages. SetUp clears the lists before installing
 * the callbacks, and TearDown detaches them before deleting the directory.
 */
#include "HighLevel/XML/XMLTemplate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HighLevel/XML/XMLObject.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceType.h"

using namespace Mirovia::EngineCore;

namespace {

// Copies exactly GetCharacterCount characters, so the result does not rely on a terminating zero
// and blanks and line breaks survive for byte-for-byte comparison.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

std::vector<std::string>& Lines(int channel) {
  // The log callbacks are bare function pointers with no user data, so the lines live in this
  // function-local static; index 0 holds warnings and 1 errors, and only those two channels exist.
  static std::vector<std::string> lines[2];
  return lines[channel];
}
template <int kChannel>
void Collect(int, const char* text) {
  Lines(kChannel).push_back(text ? text : "");
}

// A scratch home directory for the kernel and the log lines said meanwhile.
class XMLTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and the trailing slash matters because
    // the helpers join relative paths by plain string concatenation.
    home_ = std::string(MIROVIA_TEST_TMP) + "/xmltemplate_" + std::to_string(getpid()) + "/";
    // Clears leftovers from an earlier run that died before TearDown.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    // The kernel is a singleton that outlives the test, so its home is copied here and put back in
    // TearDown.
    previousHome_ = Text(Kernel::GetInstance()->GetHomeDirectory());
    Kernel::GetInstance()->SetHomeDirectory(String(home_.c_str()));
    Lines(0).clear();
    Lines(1).clear();
    Log::SetWarningCallback(&Collect<0>);
    Log::SetErrorCallback(&Collect<1>);
  }
  void TearDown() override {
    // Callbacks go before the directory so later log output is not appended to these static lists.
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    Kernel::GetInstance()->SetHomeDirectory(String(previousHome_.c_str()));
    std::filesystem::remove_all(home_);
  }

  // Passes a failed Create through as null; the caller owns the one reference Create gives and
  // must Release it.
  static XMLTemplate* NewTemplate(const char* name) {
    XMLTemplate* xmlTemplate = XMLTemplate::Create();
    if (xmlTemplate) xmlTemplate->SetName(String(name));
    return xmlTemplate;
  }

  void WriteHomeFile(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = home_ + relative;
    // Creating the parent lets names with subdirectories such as ui/menu be written in one call;
    // binary mode keeps line endings exactly as given.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::string ReadHomeFile(const std::string& relative) {
    std::ifstream file(home_ + relative, std::ios::binary);
    std::stringstream content;
    // Reading the whole buffer at once; a file that could not be opened yields an empty string.
    content << file.rdbuf();
    return content.str();
  }

  const std::vector<std::string>& Warnings() { return Lines(0); }
  const std::vector<std::string>& Errors() { return Lines(1); }

  std::string home_;
  std::string previousHome_;
};

// The tab and the two spaces before the items, and the final newline, let tests see whether load
// and save keep whitespace untouched.
const char* const kMenu = "<menu>\n\t<item id=\"1\">Play</item>\n  <item id=\"2\">Quit</item>\n</menu>\n";

}  // namespace

TEST_F(XMLTemplateTest, CreateMakesAnEmptySaveableTemplate) {
  Resource* resource = XMLTemplate::Create();
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->GetType(), ResourceType::kXMLTemplate);
  EXPECT_TRUE(resource->HasFlag(Resource::kFlagSaveable));
  EXPECT_EQ(resource->GetRefCount(), 1u);
  EXPECT_TRUE(static_cast<XMLTemplate*>(resource)->GetText().IsEmpty());
  resource->Release();

  // Only the next allocation fails, so Create returns null; resetting to 0 keeps later allocations
  // working, and the error callback records the message checked below.
  Memory::FailNextAllocations(1);
  EXPECT_EQ(XMLTemplate::Create(), nullptr);
  Memory::FailNextAllocations(0);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Not enough memory to allocate XMLTemplate"}));
}

TEST_F(XMLTemplateTest, LoadReadsTheWholeFileBelowTheNamesDirectory) {
  // The name ui/menu is expected at ui/Resources/XML/menu.xml: Resources/XML goes after the
  // directory part and .xml is appended, while plain, with no slash, sits directly under the
  // home's Resources/XML.
  WriteHomeFile("ui/Resources/XML/menu.xml", kMenu);
  XMLTemplate* menu = NewTemplate("ui/menu");
  ASSERT_TRUE(menu->Load());
  EXPECT_EQ(Text(menu->GetText()), kMenu);  // raw, blanks and line breaks kept

  WriteHomeFile("Resources/XML/plain.xml", "<plain/>");
  XMLTemplate* plain = NewTemplate("plain");
  ASSERT_TRUE(plain->Load());
  EXPECT_EQ(Text(plain->GetText()), "<plain/>");
  menu->Release();
  plain->Release();
}

TEST_F(XMLTemplateTest, MissingFilesLoadQuietlyAndReloadEmpties) {
  XMLTemplate* missing = NewTemplate("nowhere");
  // Text set before Load shows a missing file counts as success, keeps the existing text and
  // raises no warning.
  missing->SetText(String("kept"));
  EXPECT_TRUE(missing->Load());
  EXPECT_EQ(Text(missing->GetText()), "kept");
  EXPECT_TRUE(Warnings().empty());

  WriteHomeFile("Resources/XML/gone.xml", "<gone/>");
  XMLTemplate* gone = NewTemplate("gone");
  ASSERT_TRUE(gone->Load());
  // Deleting the file after a good load makes Reload find nothing; unlike Load, Reload is expected
  // to end with empty text.
  std::filesystem::remove(home_ + "Resources/XML/gone.xml");
  EXPECT_TRUE(gone->Reload());
  EXPECT_TRUE(gone->GetText().IsEmpty());
  missing->Release();
  gone->Release();
}

TEST_F(XMLTemplateTest, SaveWritesTheTextWhereLoadFindsIt) {
  // Save is given its directory beforehand, as the blocked case below shows Save failing when the
  // path cannot be opened.
  std::filesystem::create_directories(home_ + "ui/Resources/XML");
  XMLTemplate* menu = NewTemplate("ui/menu");
  menu->SetText(String(kMenu));
  ASSERT_TRUE(menu->Save());
  EXPECT_EQ(ReadHomeFile("ui/Resources/XML/menu.xml"), kMenu);
  XMLTemplate* again = NewTemplate("ui/menu");
  ASSERT_TRUE(again->Load());
  EXPECT_EQ(Text(again->GetText()), kMenu);

  // A file where a directory should be: the file cannot be opened.
  WriteHomeFile("blocked", "");
  // The name maps below blocked/Resources/XML, a path that runs through the regular file just
  // written.
  XMLTemplate* blocked = NewTemplate("blocked/x");
  blocked->SetText(String("<x/>"));
  EXPECT_FALSE(blocked->Save());
  // The failure is reported as a warning naming the template, and Save returns false.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"Could not save XMLTemplate 'blocked/x'"}));
  menu->Release();
  again->Release();
  blocked->Release();
}

// ---------------------------------------------------------------------------
// XMLObject

TEST_F(XMLTemplateTest, ObjectsParseTheirOwnCopyOfTheTemplate) {
  XMLTemplate* menu = NewTemplate("menu");
  menu->SetText(String(kMenu));
  {
    XMLObject first;
    XMLObject second;
    EXPECT_EQ(first.GetStatus(), 0);
    EXPECT_EQ(first.GetTemplate(), nullptr);
    ASSERT_TRUE(first.CreateFromTemplate(menu));
    ASSERT_TRUE(second.CreateFromTemplate(menu));
    // Each successful CreateFromTemplate adds one reference, so two objects plus the creator's own
    // reference give 3.
    EXPECT_EQ(menu->GetRefCount(), 3u);
    EXPECT_EQ(first.GetTemplate(), menu);
    EXPECT_EQ(&first.GetDocument(), &first);

    // Editing the first object's first item leaves the second object and the template text
    // unchanged, showing each parsed its own copy.
    first.GetRootElement()->GetChildAt(0)->SetValue(String("Start"));
    EXPECT_EQ(Text(second.GetRootElement()->GetChildAt(0)->GetValue()), "Play");
    EXPECT_EQ(Text(menu->GetText()), kMenu);

    // The same template again keeps exactly one reference.
    ASSERT_TRUE(first.CreateFromTemplate(menu));
    EXPECT_EQ(menu->GetRefCount(), 3u);
    // Creating again re-parses the template text, discarding the Start edit.
    EXPECT_EQ(Text(first.GetRootElement()->GetChildAt(0)->GetValue()), "Play");

    first.Clear();
    EXPECT_TRUE(first.IsEmpty());
    // Clear empties the document but keeps the template and its reference.
    EXPECT_EQ(first.GetTemplate(), menu);
    first.SetStatus(1);
    EXPECT_EQ(first.GetStatus(), 1);
  }
  // Destroying both objects at the end of the block drops their two references, leaving the
  // creator's 1.
  EXPECT_EQ(menu->GetRefCount(), 1u);
  menu->Release();
}

TEST_F(XMLTemplateTest, ObjectsRefuseOtherResourcesAndEmptyTemplates) {
  // A stack resource of script type whose Release does nothing, so no call could free stack
  // memory; its count staying at 1 shows the refused call took no reference.
  struct OtherResource : Resource {
    OtherResource() : Resource(ResourceType::kScript) {}
    void Release() override {}
  } other;
  XMLObject object;
  ASSERT_TRUE(object.CreateFromString("<kept/>"));
  EXPECT_FALSE(object.CreateFromTemplate(&other));
  EXPECT_EQ(other.GetRefCount(), 1u);
  EXPECT_EQ(object.GetTemplate(), nullptr);
  // The refused call still emptied what CreateFromString had parsed.
  EXPECT_TRUE(object.IsEmpty());
  EXPECT_FALSE(object.CreateFromTemplate(nullptr));

  // An unreadable template is an empty text, and documents refuse it.
  XMLTemplate* empty = NewTemplate("empty");
  EXPECT_FALSE(object.CreateFromTemplate(empty));
  // Parsing fails, yet the template is kept and referenced, as the count of 2 shows.
  EXPECT_EQ(object.GetTemplate(), empty);
  EXPECT_EQ(empty->GetRefCount(), 2u);
  empty->Release();
}
