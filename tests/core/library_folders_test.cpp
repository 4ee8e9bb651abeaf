/*
 * Checks how the folders to search for a library are put together from a few fixed folders and the
 * text of a PATH variable. Both come in as plain arguments, so the machine's own PATH plays no
 * part. The fixed folders are expected first, then the PATH entries that are full paths, with a
 * closing backslash and without repeats. The split at semicolons is tested by itself, because it
 * still keeps the empty parts that the search list drops.
 */
#include "core/library_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using TFolders = std::vector<std::wstring>;

// The last two have no closing backslash and the first has one, so the match with kFixedSearched
// shows that one is added only where it is missing.
const TFolders kFixed = {L"C:\\Program Files\\Vantorel\\", L"C:\\WINDOWS\\system32",
                         L"C:\\WINDOWS"};
const TFolders kFixedSearched = {L"C:\\Program Files\\Vantorel\\", L"C:\\WINDOWS\\system32\\",
                                 L"C:\\WINDOWS\\"};

TFolders FixedThen(const TFolders& more) {
  TFolders folders = kFixedSearched;
  folders.insert(folders.end(), more.begin(), more.end());
  return folders;
}

struct TSearchCase {
  const char* Label;
  std::wstring Path;
  TFolders Searched;
};

TEST(LibraryFoldersTest, TheFixedFoldersThenThoseOfPathByFullPathOnly) {
  const TSearchCase cases[] = {
      {"no PATH", L"", kFixedSearched},
      {"folders in order, with and without a backslash", L"D:\\Vendor\\iMON;E:\\tools\\",
       FixedThen({L"D:\\Vendor\\iMON\\", L"E:\\tools\\"})},
      {"empty entries", L";;D:\\a;;;E:\\b;", FixedThen({L"D:\\a\\", L"E:\\b\\"})},
      {"the working folder and folders below it", L".;.\\bin;bin;..\\x;D:\\a",
       FixedThen({L"D:\\a\\"})},
      {"a folder on the working drive's root or on a drive's working folder",
       L"\\tools;C:tools;D:;D:\\a", FixedThen({L"D:\\a\\"})},
      {"quoted and blank-led entries are not full paths", L"\"D:\\q\"; D:\\b;D:\\a",
       FixedThen({L"D:\\a\\"})},
      {"a network share and forward slashes", L"\\\\server\\share\\vfd;D:/vendor/",
       FixedThen({L"\\\\server\\share\\vfd\\", L"D:/vendor/"})},
      {"repeats of the fixed folders, in any case or spelling",
       L"c:\\windows\\System32;C:\\WINDOWS\\;C:/Windows;C:\\Program Files\\Vantorel",
       kFixedSearched},
      {"repeats within PATH keep the first", L"D:\\a;E:\\b;d:\\A\\;E:\\b",
       FixedThen({L"D:\\a\\", L"E:\\b\\"})},
      {"a lower-case drive letter", L"d:\\a", FixedThen({L"d:\\a\\"})},
      {"a drive's root", L"D:\\", FixedThen({L"D:\\"})},
  };
  for (const TSearchCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(LibrarySearchFolders(kFixed, c.Path), c.Searched);
  }
}

TEST(LibraryFoldersTest, FixedFoldersThatCouldNotBeHadOrAreRelativeAreLeftOut) {
  const TFolders fixed = {L"", L"C:\\WINDOWS\\system32\\", L"WINDOWS"};
  EXPECT_EQ(LibrarySearchFolders(fixed, L"D:\\a"),
            (TFolders{L"C:\\WINDOWS\\system32\\", L"D:\\a\\"}));
  EXPECT_EQ(LibrarySearchFolders({}, L""), TFolders{});
}

TEST(LibraryFoldersTest, PathSplitsAtEverySemicolon) {
  struct TCase {
    std::wstring Path;
    TFolders Parts;
  };
  // The number of parts is one more than that of the semicolons: ";a;" has two and gives three
  // parts, and an empty text gives one empty part.
  const TCase cases[] = {
      {L"", {L""}},
      {L"a", {L"a"}},
      {L"a;b", {L"a", L"b"}},
      {L";a;", {L"", L"a", L""}},
      {L"a;;b", {L"a", L"", L"b"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SplitPathVariable(c.Path), c.Parts);
  }
}

}  // namespace
}  // namespace vantorel
