// Loading and saving real settings files in this process, through the Windows
// profile functions, with a recording stand-in for the main window's controls.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "settings/settings.h"
#include "settings/settings_rules.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// The profile function keeps one place for the closing zero, so at most 2047 characters of a value
// are read.
constexpr DWORD kValueBufferSize = 2048;
// The byte-order mark that starts a UTF-16 (little-endian) file.
constexpr char kUtf16Mark[] = "\xFF\xFE";
// The delay that loading gives when the file has none or its text is not accepted as a number.
constexpr std::int32_t kDefaultDelay = 10;

// Replaces the line "key=..." of a file's text by "key=value".
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
  // The line end in front keeps the match from starting inside a longer name, and the = keeps
  // "Display item 1" from matching "Display item 10". A key on the very first line of the text
  // would not be found.
  const std::string start = "\r\n" + key + "=";
  const auto at = text.find(start);
  if (at == std::string::npos) return text;
  const auto end = text.find("\r\n", at + start.size());
  // Only the part between the = and the line end is exchanged. If no line end follows, the count
  // reaches past the text and replace takes all the rest.
  return text.replace(at + start.size(), end - at - start.size(), value);
}

// A key as the single-byte profile functions read it (the test folders' paths are
// plain ASCII).
std::string ReadKey(const std::wstring& path, const std::string& section, const std::string& key) {
  std::array<char, kValueBufferSize> buffer{};
  // The default text "\x01" comes back when the key is missing, so a missing key can be told from
  // one with an empty value, which gives "".
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01", buffer.data(),
                                                kValueBufferSize, Narrow(path).c_str());
  return std::string(buffer.data(), length);
}

// Gives each test a settings file in a temporary folder, recording controls and a reset
// SharedState. Load fills the controls and SharedState from path_, and ExpectLoaded compares both
// with what the file should give. Saving takes its values from SharedState, so a test can change
// them there between the load and the save.
class SettingsFileTest : public ::testing::Test {
 protected:
  // SharedState outlives the single test, so values left in it would otherwise reach the next one.
  void SetUp() override { SharedState.Reset(); }
  void TearDown() override { SharedState.Reset(); }

  // Loads as start-up does: the settings, then DisplayItem copied from the boxes.
  void Load() {
    // The boxes hold the file's values only after LoadSettings has set them. Copied earlier, their
    // former states would end up in DisplayItem.
    LoadSettings(controls_, path_);
    controls_.CopyBoxesToSharedState();
  }

  bool WriteFile(const std::string& text) const { return WriteFileBytes(path_, text); }

  // Each case of a table starts afresh on a file of its own: the profile functions
  // cache files and trust their time of last write to see changes.
  bool NextCase(const std::string& text) {
    // Without these two resets, the values and recorded control calls of the case before would
    // count in this one.
    SharedState.Reset();
    controls_ = TFakeControls();
    // The counter goes up before it is used, so the names run case-1.INI, case-2.INI and so on,
    // and no name comes twice within a test.
    path_ = folder_.File(L"case-" + std::to_wstring(++cases_) + L".INI");
    return WriteFile(text);
  }
  std::string FileText() const { return ReadFileBytes(path_); }

  void ExpectLoaded(const TItemFlags& boxes, std::int32_t delay, bool splash) {
    // The recorded calls are compared with the full expected list, so a missing or extra call
    // fails even if the boxes end up right. The control gets the position that UpDownPositionOf
    // derives from the delay, while SharedState must hold the delay itself, also when it is
    // negative or as large as 65546.
    EXPECT_EQ(controls_.calls, LoadCalls(boxes, UpDownPositionOf(delay)));
    for (std::size_t item = 0; item < boxes.size(); ++item) {
      EXPECT_EQ(SharedState.DisplayItem[item], boxes[item]) << "item " << item;
    }
    EXPECT_EQ(SharedState.DisplayDelay, delay);
    EXPECT_EQ(SharedState.ShowSplash, splash);
  }

  // This has to stay above path_: members are initialised in the order of their declaration, and
  // path_ is made from folder_.
  TTempFolder folder_;
  std::wstring path_ = folder_.File(L"Vantorel.INI");
  TFakeControls controls_;
  int cases_ = 0;
};

TEST_F(SettingsFileTest, NoFileGivesTheDefaultsAndTheSaveCreatesItWithAllKeysInOrder) {
  Load();
  ExpectLoaded(AllItems(true), kDefaultDelay, true);
  EXPECT_TRUE(controls_.changedBoxes.empty());
  EXPECT_FALSE(FileExists(path_)) << "loading must not create the file";

  // Here nullopt means that the save worked; a failed one returns the error's text.
  EXPECT_EQ(SaveSettings(path_), std::nullopt);
  EXPECT_EQ(FileText(), SettingsFileText(AllItems(true), kDefaultDelay, true));
}

TEST_F(SettingsFileTest, LoadedValuesTakeEffectAndGoBackNormalised) {
  struct TCase {
    std::string key;
    std::string text;
    std::vector<int> changedBoxes;  // boxes switched off by loading
    std::int32_t delay;
    bool splash;
  };
  // A box is off only when its value is 0, so "-1" leaves item 1 ticked, and an empty text or
  // "yes" gives the default. Both $ and 0x start a hexadecimal number: 0x1E is 30. The delay 65546
  // is 65536 + 10 and must not shrink to 10, as it would in 16 bits.
  const std::vector<TCase> cases = {
      {"Display item 3", "0", {3}, kDefaultDelay, true},
      {"Display item 20", "$0", {20}, kDefaultDelay, true},
      {"Display item 1", "-1", {}, kDefaultDelay, true},
      {"Display item 5", "", {}, kDefaultDelay, true},
      {"Display item 5", "yes", {}, kDefaultDelay, true},
      {"Show splash", "0", {}, kDefaultDelay, false},
      {"Display delay", "65546", {}, 65546, true},
      {"Display delay", "-5", {}, -5, true},
      {"Display delay", "0x1E", {}, 30, true},
      {"Display delay", "abc", {}, kDefaultDelay, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.text);
    // Starting from the default file, each case changes a single key, so the other settings also
    // show that they are left alone.
    const std::string stored = SettingsFileText(AllItems(true), kDefaultDelay, true);
    ASSERT_TRUE(NextCase(WithValue(stored, c.key, c.text)));

    Load();
    TItemFlags boxes = AllItems(true);
    // Keys and cases count the boxes from 1, the array from 0: "Display item 20" is boxes[19].
    for (int box : c.changedBoxes) boxes[static_cast<std::size_t>(box - 1)] = false;
    ExpectLoaded(boxes, c.delay, c.splash);
    EXPECT_EQ(controls_.changedBoxes, c.changedBoxes);

    ASSERT_EQ(SaveSettings(path_), std::nullopt);
    // The save writes the value and not the text that was read: "$0" goes back as 0, "0x1E" as 30,
    // and "abc" as the default 10.
    EXPECT_EQ(FileText(), SettingsFileText(boxes, c.delay, c.splash));
  }
}

TEST_F(SettingsFileTest, SavingWritesTheSharedStateNotTheControls) {
  ASSERT_TRUE(WriteFile(SettingsFileText(AllItems(true), kDefaultDelay, true)));
  Load();
  // The user unticks two boxes and picks a delay after loading.
  TItemFlags items = AllItems(true);
  items[0] = items[13] = false;
  // Only SharedState changes here. The controls keep what loading gave them, so a save that read
  // the controls would write both boxes as ticked and the delay as 10, and the comparison would
  // fail.
  SharedState.DisplayItem[0] = SharedState.DisplayItem[13] = false;
  SharedState.DisplayDelay = 25;
  ASSERT_EQ(SaveSettings(path_), std::nullopt);
  EXPECT_EQ(FileText(), SettingsFileText(items, 25, true));
}

TEST_F(SettingsFileTest, OtherSectionsAndKeysSurviveASave) {
  ASSERT_TRUE(
      WriteFile("[Before]\r\nDisplay delay=99\r\n\r\n"
                "[Settings]\r\nDisplay item 3=0\r\nNote=kept\r\n\r\n"
                "[After]\r\nShow splash=0\r\n"));
  Load();
  TItemFlags boxes = AllItems(true);
  boxes[2] = false;
  // The delay of 99 and the splash of 0 stand in other sections, so they must not count although
  // their keys have the right names.
  ExpectLoaded(boxes, kDefaultDelay, true);
  ASSERT_EQ(SaveSettings(path_), std::nullopt);

  EXPECT_EQ(ReadKey(path_, "Before", "Display delay"), "99");
  EXPECT_EQ(ReadKey(path_, "Settings", "Note"), "kept");
  EXPECT_EQ(ReadKey(path_, "After", "Show splash"), "0");
  EXPECT_EQ(ReadKey(path_, "Settings", "Display item 3"), "0");
  EXPECT_EQ(ReadKey(path_, "Settings", "Display item 20"), "1");
  EXPECT_EQ(ReadKey(path_, "Settings", "Display delay"), "10");
  EXPECT_EQ(ReadKey(path_, "Settings", "Show splash"), "1");
  // With the start position 0, rfind tests only the beginning of the text, so [Before] must still
  // open the file.
  EXPECT_EQ(FileText().rfind("[Before]\r\n", 0), 0u) << FileText();
}

// A folder whose name the single-byte code page cannot spell (a user's folder under
// C:\Users with a Cyrillic or Japanese name): the file is written there, as the same
// single-byte text as anywhere else, and read back.
TEST_F(SettingsFileTest, AFolderNamedOutsideTheCodePageHoldsTheFile) {
  const std::wstring name = L"\u041F\u0451\u0442\u0440 \u65E5\u672C";
  BOOL lost = FALSE;
  // The call sets lost when a character has no place in the code page and a substitute is used. If
  // nothing is lost, the folder would be no special case and the test could show nothing, so it is
  // skipped; a failed call, which returns 0, skips it too.
  if (WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, &lost) == 0 || !lost) {
    GTEST_SKIP() << "this system's code page spells the folder's name";
  }
  const std::wstring folder = folder_.File(name);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  path_ = folder + L"\\Vantorel.INI";

  TItemFlags items = AllItems(true);
  items[6] = false;
  // Nothing has been loaded and the file does not exist, so this save must create it from
  // SharedState alone.
  for (std::size_t item = 0; item < items.size(); ++item) {
    SharedState.DisplayItem[item] = items[item];
  }
  SharedState.DisplayDelay = 25;
  SharedState.ShowSplash = false;
  ASSERT_EQ(SaveSettings(path_), std::nullopt);
  EXPECT_EQ(FileText(), SettingsFileText(items, 25, false));

  // Without this the saved delay and splash would still stand in SharedState, and the check would
  // pass for them even if loading read nothing.
  SharedState.Reset();
  Load();
  ExpectLoaded(items, 25, false);
}

// A file that exists keeps its encoding through a save: single-byte text stays
// single-byte (a byte above 127 in another key included), and a file saved as UTF-16
// by hand stays UTF-16.
TEST_F(SettingsFileTest, AFileKeepsItsEncodingThroughASave) {
  struct TEncoding {
    const char* name;
    std::string (*encode)(const std::wstring& text);
    std::wstring (*decode)(const std::string& bytes);
  };
  const TEncoding encodings[] = {
      {"single-byte",
       [](const std::wstring& text) {
         // Two bytes for each character leave room for a double-byte code page. The call returns
         // the number of bytes written, and the text is cut to that.
         std::string bytes(text.size() * 2, '\0');
         bytes.resize(static_cast<std::size_t>(
             WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                 bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)));
         return bytes;
       },
       [](const std::string& bytes) {
         // A byte never gives more than one wide character here, so the text's length in bytes is
         // room enough.
         std::wstring text(bytes.size(), L'\0');
         text.resize(static_cast<std::size_t>(
             MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                 text.data(), static_cast<int>(text.size()))));
         return text;
       }},
      {"UTF-16",
       [](const std::wstring& text) {
         // On Windows a wchar_t has two bytes, the low one first, so the text's memory already has
         // the form that follows the mark in the file.
         return std::string(kUtf16Mark) +
                std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
       },
       [](const std::string& bytes) {
         // A save that dropped the mark ends up here, and the substitute text then fails the
         // checks on the saved lines.
         if (bytes.rfind(kUtf16Mark, 0) != 0) return std::wstring(L"(no UTF-16 mark)");
         // The mark takes the first two bytes, and each further pair makes one character. An odd
         // byte at the end is left out, which shows when the text is encoded again and compared.
         return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2),
                             (bytes.size() - 2) / 2);
       }},
  };
  const std::wstring before = L"[Settings]\r\nDisplay item 3=0\r\nNote=45\u00B0C\r\n";
  for (const TEncoding& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    ASSERT_TRUE(NextCase(encoding.encode(before)));
    Load();
    TItemFlags boxes = AllItems(true);
    boxes[2] = false;
    ExpectLoaded(boxes, kDefaultDelay, true);
    SharedState.DisplayDelay = 25;
    ASSERT_EQ(SaveSettings(path_), std::nullopt);

    const std::string saved = FileText();
    const std::wstring text = encoding.decode(saved);
    // This and the search for the lines work together. Encoding again finds a lost mark or an odd
    // byte, but single-byte text of even length inside a UTF-16 file would pass as strange
    // characters; the search finds that, since the expected lines would be missing.
    EXPECT_EQ(encoding.encode(text), saved) << "not all of the file is in its encoding";
    for (const wchar_t* line :
         {L"[Settings]\r\nDisplay item 3=0\r\n", L"Note=45\u00B0C\r\n", L"Display item 20=1\r\n",
          L"Display delay=25\r\n", L"Show splash=1\r\n"}) {
      EXPECT_NE(text.find(line), std::wstring::npos) << Narrow(line) << " missing from\n"
                                                     << Narrow(text);
    }
  }
}

// What keeps the file from being written, and how it goes away again.
class TWriteObstacle {
 public:
  virtual ~TWriteObstacle() = default;
  // Place and Remove return whether they worked, so the test can stop when the obstacle does not
  // really stand or does not go away.
  virtual bool Place(const std::wstring& path) = 0;
  virtual bool Remove(const std::wstring& path) = 0;
};

// Another program reads the file and lets nobody write it meanwhile.
class THeldByAReader final : public TWriteObstacle {
 public:
  // Frees the file also when the test ends at a failed ASSERT before Remove. The obstacle is a
  // local of the test, so this happens before the fixture's folder_ is destroyed.
  ~THeldByAReader() override { Close(); }
  bool Place(const std::wstring& path) override {
    // Sharing the file for reading only makes an attempt to open it for writing fail for as long
    // as this handle is open.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  bool Remove(const std::wstring&) override { return Close(); }

 private:
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(handle_) != FALSE;
    // The handle is forgotten even if closing it failed, so the destructor's call after a Remove
    // finds nothing to do and does not close the same handle twice.
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A folder lies where the file should be.
class TFolderInPlace final : public TWriteObstacle {
 public:
  bool Place(const std::wstring& path) override {
    // The file has to go first, because a folder cannot be created under the name of an existing
    // file. Remove does not bring it back, so the save that follows creates a new one.
    return DeleteFileW(path.c_str()) && CreateDirectoryW(path.c_str(), nullptr);
  }
  bool Remove(const std::wstring& path) override { return RemoveDirectoryW(path.c_str()) != FALSE; }
};

TEST_F(SettingsFileTest, AFailedWriteGivesTheErrorAndASaveAfterwardsWritesEverything) {
  THeldByAReader heldByAReader;
  TFolderInPlace folderInPlace;
  const std::vector<std::pair<const char*, TWriteObstacle*>> obstacles = {
      {"held by a reader", &heldByAReader}, {"a folder in its place", &folderInPlace}};
  for (const auto& [name, obstacle] : obstacles) {
    SCOPED_TRACE(name);
    const std::string before = SettingsFileText(AllItems(true), kDefaultDelay, true);
    ASSERT_TRUE(NextCase(before));
    ASSERT_TRUE(obstacle->Place(path_));

    // All settings but item 5 differ from those in the file, so a save that failed after writing a
    // part of them would show in the comparison with before.
    TItemFlags items = AllItems(false);
    items[4] = true;
    for (std::size_t item = 0; item < items.size(); ++item) {
      SharedState.DisplayItem[item] = items[item];
    }
    SharedState.DisplayDelay = -7;
    SharedState.ShowSplash = false;
    EXPECT_EQ(SaveSettings(path_), L"Unable to write to " + path_);

    ASSERT_TRUE(obstacle->Remove(path_));
    // The file held by the reader is still there and must be unchanged. Once the folder is removed
    // nothing lies at path_, so there is no text to compare.
    if (FileExists(path_)) {
      EXPECT_EQ(FileText(), before) << "the failed save wrote";
    }
    // SharedState is not set again, so this also shows that the failed save left its values in
    // place.
    EXPECT_EQ(SaveSettings(path_), std::nullopt);
    EXPECT_EQ(FileText(), SettingsFileText(items, -7, false));
  }
}

TEST_F(SettingsFileTest, OddFilesGiveTheDefaultsWhereAValueIsNotAccepted) {
  struct TCase {
    const char* name;
    std::string text;
    std::vector<int> boxesOff;
    std::int32_t delay;
    bool splash;
  };
  const std::string section = "[Settings]\r\n";
  // Both long delays end in 25: 4998 zeros before it push it past the limit and give 0, while 2045
  // zeros and 25 make exactly 2047 characters and give 25. Of a repeated key the first line
  // counts, so item 3 is off. The byte A0 before the 0 makes that text no number, and the splash
  // keeps its default.
  const std::vector<TCase> cases = {
      {"empty file", "", {}, kDefaultDelay, true},
      {"section only", section, {}, kDefaultDelay, true},
      {"keys without a section", "Display item 3=0\r\nShow splash=0\r\n", {}, kDefaultDelay, true},
      {"line without =", section + "Display item 3\r\nDisplay delay\r\n", {}, kDefaultDelay, true},
      // A value is read up to 2047 characters: the 25 at the end of 5000 is cut off.
      {"5000-character value",
       section + "Display delay=" + std::string(4998, '0') + "25\r\n",
       {},
       0,
       true},
      {"2047-character value",
       section + "Display delay=" + std::string(2045, '0') + "25\r\n",
       {},
       25,
       true},
      {"5000 letters",
       section + "Display item 4=" + std::string(5000, 'x') + "\r\n",
       {},
       kDefaultDelay,
       true},
      {"key repeated",
       section + "Display item 3=0\r\nDisplay item 3=1\r\n",
       {3},
       kDefaultDelay,
       true},
      {"bytes above 127",
       section + "Display item 2=\xB0\xFF\r\nShow splash=\xA0" + "0\r\n",
       {},
       kDefaultDelay,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NextCase(c.text));
    Load();
    TItemFlags boxes = AllItems(true);
    for (int box : c.boxesOff) boxes[static_cast<std::size_t>(box - 1)] = false;
    ExpectLoaded(boxes, c.delay, c.splash);
  }
}

// Files made of random bytes and of the pieces that a profile reader looks for.
std::string RandomFile(std::mt19937& random) {
  // The item key comes without its number and the digits are pieces of their own, so joining them
  // at random can give whole keys as well as broken ones.
  static const std::vector<std::string> pieces = {"[Settings]",
                                                  "[",
                                                  "]",
                                                  "=",
                                                  "\r\n",
                                                  "\n",
                                                  "\r",
                                                  " ",
                                                  ";",
                                                  "\"",
                                                  "Display item ",
                                                  "Display delay",
                                                  "Show splash",
                                                  "1",
                                                  "0",
                                                  "3",
                                                  "20",
                                                  "-",
                                                  "$",
                                                  "0x",
                                                  "65546",
                                                  "FFFFFFFF"};
  std::uniform_int_distribution<int> length(0, 200);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  // Drawn as int, since the standard does not allow the distribution to be used with a char type,
  // and narrowed to a byte afterwards.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  // The length counts rounds and not bytes: about a third of them add one random byte, the others
  // a whole piece. With 0 rounds the file is empty.
  for (int n = length(random); n > 0; --n) {
    if (kind(random) == 0) {
      text.push_back(static_cast<char>(byte(random)));
    } else {
      text += pieces[piece(random)];
    }
  }
  return text;
}

TEST_F(SettingsFileTest, RandomFilesAlwaysLoad) {
  constexpr int kFileCount = 300;
  // The fixed seed gives the same sequence in every run, so the file number in a failure's trace
  // leads to the same text again with the same standard library.
  std::mt19937 random(20240611);
  for (int n = 0; n < kFileCount; ++n) {
    const std::string text = RandomFile(random);
    SCOPED_TRACE("file " + std::to_string(n));
    ASSERT_TRUE(NextCase(text));
    Load();
    // Every key comes out as the value of the text that the profile reader finds.
    TItemFlags boxes;
    for (std::size_t item = 0; item < boxes.size(); ++item) {
      const std::string key = "Display item " + std::to_string(item + 1);
      // The expected values are found without LoadSettings: ReadKey fetches the text as the
      // profile function sees it, and SettingValueOf turns it into a number. The test thus needs
      // no rules of its own for what a broken file means.
      boxes[item] = SettingValueOf(SettingsTable()[item], ReadKey(path_, "Settings", key)) != 0;
    }
    // The settings table has the boxes first, then the delay at index kDisplayItemCount and the
    // splash right after it; these lookups depend on that order.
    const std::int32_t delay = SettingValueOf(SettingsTable()[kDisplayItemCount],
                                              ReadKey(path_, "Settings", "Display delay"));
    const bool splash = SettingValueOf(SettingsTable()[kDisplayItemCount + 1],
                                       ReadKey(path_, "Settings", "Show splash")) != 0;
    ExpectLoaded(boxes, delay, splash);
    // A failed EXPECT does not end the test, so without this one fault could be reported again for
    // many of the 300 files.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vantorel::test
