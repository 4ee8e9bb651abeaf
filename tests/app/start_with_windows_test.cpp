// The tray menu's "Start with &Windows" against a Startup folder and marks of each
// case's own, and against the user's own folder and Windows' own key.
#include "tests/app/main_window_fixture_win.h"

#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/startup_shortcut_win.h"
#include "settings/settings.h"
#include "vcl/thread_win.h"

namespace vantorel::main_window_test {
namespace {

// --- Start with Windows --------------------------------------------------------------

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}
std::wstring FolderOfPath(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}
std::wstring FileNameOf(const std::wstring& path) {
  return path.substr(path.find_last_of(L'\\') + 1);
}

// Windows' marks for the Startup folder's items, in a key of the case's own under
// HKEY_CURRENT_USER (the test prefix's registry): not there until a case makes it, as
// on XP and Vista; removed afterwards.
class TStartupMarks {
 public:
  TStartupMarks()
      : parent_(L"Software\\Vantorel test " + std::to_wstring(GetCurrentProcessId())),
        key_(parent_ + L"\\StartupFolder") {}
  // Windows' own key; the parent given is removed afterwards when it was not there.
  TStartupMarks(std::wstring key, std::wstring parent) : key_(std::move(key)) {
    if (!KeyExists(parent)) parent_ = std::move(parent);
  }
  TStartupMarks(const TStartupMarks&) = delete;
  TStartupMarks& operator=(const TStartupMarks&) = delete;
  ~TStartupMarks() {
    if (!parent_.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, parent_.c_str());
  }

  const wchar_t* Key() const { return key_.c_str(); }
  bool Exists() const { return KeyExists(key_); }
  bool Create() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  // The shortcut's mark, REG_BINARY; the key is made when missing.
  bool Write(const std::vector<BYTE>& mark) const {
    return Create() &&
           RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), kStartupShortcutName, REG_BINARY,
                           mark.data(), static_cast<DWORD>(mark.size())) == ERROR_SUCCESS;
  }
  // Nothing when there is none.
  std::optional<std::vector<BYTE>> Read() const {
    std::vector<BYTE> mark(64);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(mark.size());
    if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kStartupShortcutName, RRF_RT_ANY, &type,
                     mark.data(), &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
      return std::nullopt;
    }
    mark.resize(size);
    return mark;
  }

 private:
  static bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  std::wstring parent_;
  std::wstring key_;
};

// Task Manager's marks: disabled, the first byte odd and the time of the change after
// it; enabled, even and nothing after it.
const std::vector<BYTE> kDisabledMark{3, 0, 0, 0, 0x10, 0x2F, 0x6B, 0x51, 0x8E, 0x44, 0xD9, 0x01};
const std::vector<BYTE> kEnabledMarkOfTaskManager{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<BYTE> kEnabledMark{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The tray menu's "Start with &Windows" against a Startup folder and marks of the
// case's own.
class StartWithWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const std::wstring folder = StartupPath();
    StartupSeams = {[folder](bool, std::wstring*) { return folder; }, marks_.Key()};
  }

  std::wstring StartupPath() const { return FolderOfPath(startup_.Path()); }
  std::wstring Shortcut() const { return startup_.File(kStartupShortcutName); }

  // Put back after the case.
  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder startup_;
  test::TTempFolder elsewhere_;
  TStartupMarks marks_;
};

// What the Startup folder holds before the item is picked.
enum class TBefore {
  kNothing,
  kToThisProgram,
  kToThisProgramInCapitals,
  // Another copy of the program, or this one before its folder was moved.
  kToAnotherOfTheSameName,
  // Cannot be written over.
  kFolderOfThatName,
  // Open in another program that lets no one delete it.
  kToThisProgramHeldOpen,
  // The Startup folder that the system names is not there.
  kNoStartupFolder,
};
// What it holds afterwards.
enum class TAfter { kToThisProgram, kNothing, kAsBefore };

// Windows' mark for the shortcut before the item is picked: no key for marks at all
// (XP, Vista), the key without a mark, or a mark as Task Manager writes it.
enum class TMark { kNoKey, kNoMark, kDisabled, kEnabled };
// The mark afterwards: as it was, rewritten as enabled (2 and eleven zero bytes), or
// gone with the shortcut.
enum class TMarkAfter { kAsBefore, kEnabled, kGone };

struct TStartCase {
  const char* name;
  TBefore before;
  bool ticked;
  TAfter after;
  bool error;
  TMark mark = TMark::kNoKey;
  TMarkAfter markAfter = TMarkAfter::kAsBefore;
};

class StartWithWindowsCaseTest : public StartWithWindowsTest,
                                 public ::testing::WithParamInterface<TStartCase> {};

TEST_P(StartWithWindowsCaseTest, TheTickShowsTheShortcutAndAPickPlacesOrRemovesIt) {
  const TStartCase& param = GetParam();
  const std::wstring program = ThisProgram();
  THandle holder;
  switch (param.before) {
    case TBefore::kNothing:
      break;
    case TBefore::kToThisProgram:
    case TBefore::kToThisProgramHeldOpen:
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), program));
      break;
    case TBefore::kToThisProgramInCapitals: {
      std::wstring capitals = program;
      CharUpperBuffW(capitals.data(), static_cast<DWORD>(capitals.size()));
      ASSERT_NE(capitals, program);
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), capitals));
      break;
    }
    case TBefore::kToAnotherOfTheSameName:
      ASSERT_TRUE(CopyFileW(program.c_str(), elsewhere_.File(FileNameOf(program)).c_str(), TRUE));
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), elsewhere_.File(FileNameOf(program))));
      break;
    case TBefore::kFolderOfThatName:
      ASSERT_TRUE(CreateDirectoryW(Shortcut().c_str(), nullptr));
      break;
    case TBefore::kNoStartupFolder: {
      const std::wstring missing = startup_.File(L"missing");
      StartupSeams.Folder = [missing](bool, std::wstring*) { return missing; };
      break;
    }
  }
  switch (param.mark) {
    case TMark::kNoKey:
      break;
    case TMark::kNoMark:
      ASSERT_TRUE(marks_.Create());
      break;
    case TMark::kDisabled:
      ASSERT_TRUE(marks_.Write(kDisabledMark));
      break;
    case TMark::kEnabled:
      ASSERT_TRUE(marks_.Write(kEnabledMarkOfTaskManager));
      break;
  }
  const std::optional<std::vector<BYTE>> markBefore = marks_.Read();
  if (param.before == TBefore::kToThisProgramHeldOpen) {
    HANDLE file = CreateFileW(Shortcut().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    holder.Reset(file);
  }
  const auto before = test::ReadShortcut(Shortcut());

  const TVisit pick = VisitTrayMenu(true);
  ASSERT_TRUE(pick.opened);
  EXPECT_EQ(pick.ticked, param.ticked);
  if (param.error) {
    // The reason follows the shortcut's name.
    const auto reason = pick.error.find(L"Vantorel.lnk:\n");
    ASSERT_NE(reason, std::wstring::npos) << "no error box";
    EXPECT_GT(pick.error.size(), reason + std::wcslen(L"Vantorel.lnk:\n")) << "no reason given";
  } else {
    EXPECT_EQ(pick.error, L"");
  }

  // Opened again, the menu shows what is there now.
  const TVisit look = VisitTrayMenu(false);
  ASSERT_TRUE(look.opened);
  const auto after = test::ReadShortcut(Shortcut());
  switch (param.after) {
    case TAfter::kToThisProgram:
      ASSERT_TRUE(after);
      EXPECT_EQ(after->target, program);
      EXPECT_EQ(after->folder, FolderOfPath(program));
      EXPECT_TRUE(look.ticked);
      break;
    case TAfter::kNothing:
      EXPECT_FALSE(test::FileExists(Shortcut()));
      EXPECT_FALSE(look.ticked);
      break;
    case TAfter::kAsBefore:
      EXPECT_EQ(after.has_value(), before.has_value());
      if (after && before) {
        EXPECT_EQ(after->target, before->target);
      }
      EXPECT_EQ(look.ticked, param.ticked);
      break;
  }
  // Windows' mark: never a key where there was none.
  EXPECT_EQ(marks_.Exists(), param.mark != TMark::kNoKey);
  switch (param.markAfter) {
    case TMarkAfter::kAsBefore:
      EXPECT_EQ(marks_.Read(), markBefore);
      break;
    case TMarkAfter::kEnabled:
      EXPECT_EQ(marks_.Read(), kEnabledMark);
      break;
    case TMarkAfter::kGone:
      EXPECT_EQ(marks_.Read(), std::nullopt);
      break;
  }
  // Nothing of the choice goes into the settings file.
  EXPECT_FALSE(test::FileExists(SettingsPath()));
}

const TStartCase kStartCases[] = {
    {"NoShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false},
    {"ShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false},
    {"ShortcutInOtherCapitals", TBefore::kToThisProgramInCapitals, true, TAfter::kNothing, false},
    {"ShortcutToAnotherOfTheSameName", TBefore::kToAnotherOfTheSameName, false,
     TAfter::kToThisProgram, false},
    {"FolderInItsPlace", TBefore::kFolderOfThatName, false, TAfter::kAsBefore, true},
    {"ShortcutHeldOpen", TBefore::kToThisProgramHeldOpen, true, TAfter::kAsBefore, true},
    {"NoStartupFolder", TBefore::kNoStartupFolder, false, TAfter::kAsBefore, true},
    // Windows 8 and later: Task Manager or Settings disabled the shortcut, or enabled it
    // again; or has noted nothing about it yet.
    {"DisabledShortcutToThisProgram", TBefore::kToThisProgram, false, TAfter::kToThisProgram, false,
     TMark::kDisabled, TMarkAfter::kEnabled},
    {"DisabledMarkWithoutShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false,
     TMark::kDisabled, TMarkAfter::kEnabled},
    {"DisabledShortcutToAnother", TBefore::kToAnotherOfTheSameName, false, TAfter::kToThisProgram,
     false, TMark::kDisabled, TMarkAfter::kEnabled},
    {"EnabledShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false,
     TMark::kEnabled, TMarkAfter::kGone},
    {"DisabledShortcutHeldOpen", TBefore::kToThisProgramHeldOpen, false, TAfter::kAsBefore, true,
     TMark::kDisabled, TMarkAfter::kAsBefore},
    {"EnabledMarkWithoutShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false,
     TMark::kEnabled, TMarkAfter::kAsBefore},
    {"NoMarkYet", TBefore::kNothing, false, TAfter::kToThisProgram, false, TMark::kNoMark,
     TMarkAfter::kAsBefore},
    {"NoMarkYetShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false,
     TMark::kNoMark, TMarkAfter::kAsBefore},
};

INSTANTIATE_TEST_SUITE_P(MainWindow, StartWithWindowsCaseTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<TStartCase>& param) {
                           return std::string(param.param.name);
                         });

// The user's own Startup folder, as the system names it.
TEST_F(StartWithWindowsTest, TheShortcutGoesIntoTheUsersStartupFolderAndOutAgain) {
  StartupSeams.Folder = &SystemStartupFolder;
  const std::wstring folder = test::UserStartupFolder();
  ASSERT_NE(folder, L"");
  const std::wstring shortcut = folder + L"\\Vantorel.lnk";
  DeleteFileW(shortcut.c_str());

  const TVisit tick = VisitTrayMenu(true);
  ASSERT_TRUE(tick.opened);
  EXPECT_FALSE(tick.ticked);
  EXPECT_EQ(tick.error, L"");
  const auto placed = test::ReadShortcut(shortcut);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->target, ThisProgram());
  EXPECT_EQ(placed->folder, FolderOfPath(ThisProgram()));

  const TVisit untick = VisitTrayMenu(true);
  EXPECT_TRUE(untick.ticked);
  EXPECT_EQ(untick.error, L"");
  EXPECT_FALSE(test::FileExists(shortcut));
  DeleteFileW(shortcut.c_str());
}

// Sets a registry key's access list for the life of the object: one entry that lets
// everyone read it, and nothing more. The key's own owner may still change it back.
class TReadOnlyKey {
 public:
  explicit TReadOnlyKey(const wchar_t* path) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_)) {
      return;
    }
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone_) - sizeof(DWORD);
    acl_.resize(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    SECURITY_DESCRIPTOR security;
    applied_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone_) &&
               InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&security, TRUE, acl, FALSE) &&
               RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &security) == ERROR_SUCCESS;
  }
  TReadOnlyKey(const TReadOnlyKey&) = delete;
  TReadOnlyKey& operator=(const TReadOnlyKey&) = delete;
  ~TReadOnlyKey() {
    if (key_) {
      // No access list: everyone may do everything again, as before.
      SECURITY_DESCRIPTOR security;
      InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
      SetSecurityDescriptorDacl(&security, TRUE, nullptr, FALSE);
      RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &security);
      RegCloseKey(key_);
    }
    if (everyone_) FreeSid(everyone_);
  }
  bool Applied() const { return applied_; }

 private:
  HKEY key_ = nullptr;
  PSID everyone_ = nullptr;
  std::vector<BYTE> acl_;
  bool applied_ = false;
};

// A disabled mark that this user may not change (an administrator's policy, say): the
// shortcut is placed, the reason is shown, and the tick stays unticked, as Windows will
// not start it.
TEST_F(StartWithWindowsTest, ADisabledMarkThatCannotBeChangedIsShownAsAnError) {
  ASSERT_TRUE(marks_.Write(kDisabledMark));
  const TReadOnlyKey readOnly(marks_.Key());
  ASSERT_TRUE(readOnly.Applied());
  HKEY writable = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, marks_.Key(), 0, KEY_SET_VALUE, &writable),
            ERROR_ACCESS_DENIED);

  const TVisit pick = VisitTrayMenu(true);
  ASSERT_TRUE(pick.opened);
  EXPECT_FALSE(pick.ticked);
  const auto reason = pick.error.find(L"Vantorel.lnk:\n");
  ASSERT_NE(reason, std::wstring::npos) << "no error box";
  EXPECT_GT(pick.error.size(), reason + std::wcslen(L"Vantorel.lnk:\n")) << "no reason given";
  EXPECT_TRUE(test::FileExists(Shortcut()));
  EXPECT_EQ(marks_.Read(), kDisabledMark);
  const TVisit look = VisitTrayMenu(false);
  EXPECT_FALSE(look.ticked);
}

// Windows' own key for the marks, in the test prefix's registry (Wine has none: the
// case makes it as Windows 8 has it, and removes what it made).
TEST_F(StartWithWindowsTest, ADisabledMarkInWindowsOwnKeyIsHeededAndCleared) {
  const std::wstring key = kSystemStartupApprovedKey;
  TStartupMarks windowsMarks(key, key.substr(0, key.rfind(L'\\')));
  std::optional<std::vector<BYTE>> before = windowsMarks.Read();
  StartupSeams.ApprovedKey = kSystemStartupApprovedKey;
  ASSERT_TRUE(test::WriteShortcut(Shortcut(), ThisProgram()));
  ASSERT_TRUE(windowsMarks.Write(kDisabledMark));

  const TVisit tick = VisitTrayMenu(true);
  ASSERT_TRUE(tick.opened);
  EXPECT_FALSE(tick.ticked) << "a disabled shortcut shows ticked";
  EXPECT_EQ(tick.error, L"");
  EXPECT_EQ(windowsMarks.Read(), kEnabledMark);
  const TVisit untick = VisitTrayMenu(true);
  EXPECT_TRUE(untick.ticked);
  EXPECT_FALSE(test::FileExists(Shortcut()));
  EXPECT_EQ(windowsMarks.Read(), std::nullopt);
  if (before) {
    EXPECT_TRUE(windowsMarks.Write(*before));
  }
}

}  // namespace
}  // namespace vantorel::main_window_test
