// SG_VFD.DLL, the display stand-in, as a program meets it: loaded by full path, its
// four functions called, its transcript read back. The library reads its settings
// once per process, so each configuration runs in a child process: this program
// starts itself again with a prepared environment and one InChild test selected;
// the child checks what the calls return, the parent checks the transcript.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standins/sg_vfd/handles_win.h"
#include "standins/sg_vfd/transcript.h"
#include "tests/support/win_test_support.h"
#include "vfd/vfd_api.h"

namespace vantorel::sgvfd {
namespace {

using TClock = std::chrono::steady_clock;

// Set in the environment of every child process.
constexpr wchar_t kChildVariable[] = L"SG_VFD_TEST_CHILD";
// The library a child loads, when not the one beside this program.
constexpr wchar_t kLibraryVariable[] = L"SG_VFD_TEST_DLL";
// What a sequence child expects, one '1' or '0' per call.
constexpr wchar_t kExpectVariable[] = L"SG_VFD_TEST_EXPECT";
// Keeps the window child's display up this long, for a screenshot.
constexpr wchar_t kHoldVariable[] = L"SG_VFD_TEST_HOLD_MS";
// The names this program uses itself, such as SG_VFD_TEST_CHILD, start with this prefix too.
// EnvironmentBlock therefore drops them along with the library's settings, and a child sees just
// what its parent passes on purpose.
constexpr wchar_t kSettingPrefix[] = L"SG_VFD_";
constexpr wchar_t kWindowTitle[] = L"SG_VFD stand-in display";
// \260 is the byte B0, the degree sign of Windows-1252.
constexpr char kDegreesLine[] = "45.5 \260C";

// Upper limit for a child that should end by itself. It matters only when something hangs, so it
// can be generous without slowing a good run.
constexpr DWORD kChildTimeoutMs = 120000;
constexpr DWORD kWindowWaitMs = 5000;
constexpr DWORD kPollMs = 20;
// Used both as the configured wait and as the yardstick. SlowWrites sleeps a third of it, 100 of
// 300 ms, to act while another write is still waiting, so a much smaller value would make that
// step depend on thread scheduling.
constexpr std::uint32_t kBlockMs = 300;
constexpr int kWritesPerThread = 300;
constexpr BYTE kBrightGreen = 200;

// ---------------------------------------------------------------------------
// Small Win32 helpers

std::wstring ProgramPath() {
  // The buffer has room for 1040 characters. The call returns the length without the terminator,
  // so the resize cuts off the unused zeros, which would otherwise end up inside the command line.
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring ProgramFolder() {
  const std::wstring path = ProgramPath();
  // The last separator is dropped: C:\t\a.exe gives C:\t. Callers add their own backslash before a
  // file name.
  return path.substr(0, path.find_last_of(L"\\/"));
}

// An unset variable and an empty one both give no value, which suits settings where empty means
// left out. For a value that does not fit, Windows returns the size needed, so the second half of
// the length test turns that into no value as well.
std::optional<std::wstring> Variable(const wchar_t* name) {
  std::wstring value(MAX_PATH * 4, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return {};
  value.resize(length);
  return value;
}

bool InChildProcess() { return Variable(kChildVariable).has_value(); }

// Cuts each wide character to one char, so the result is faithful for plain ASCII such as the '1'
// and '0' strings and the case names used here. Other characters would come out altered.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A file that cannot be opened reads as empty. A missing transcript therefore shows up as one
// without entries, and the callers' size or result checks catch it.
std::string ReadFileBytes(const std::wstring& path) {
  // RunChild still holds its own write handle to the output file when it reads that file back.
  // Without FILE_SHARE_WRITE here the open would fail with a sharing violation.
  const HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return {};
  const THandle file(raw);
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  // A successful read of zero bytes is how ReadFile reports the end of a file, so both conditions
  // are needed to stop.
  while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // Share mode 0 keeps anyone else from opening the file while it is being written, and
  // CREATE_ALWAYS empties a file left from an earlier write.
  const HANDLE raw = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return false;
  THandle file(raw);
  DWORD written = 0;
  // Comparing the count makes a short write a failure, even when WriteFile itself reports success.
  return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// A fresh folder of the case's own, removed with its files.
using TCaseFolder = test::TTempFolder;

// ---------------------------------------------------------------------------
// The library, bound by name

inline void ReleaseModule(HMODULE module) { FreeLibrary(module); }

// Owns the loaded module together with the addresses found in it. The pointers are good only while
// the module stays loaded, so they must not outlive this object unless something else holds a
// reference, as the "keep" case of DetachWait does.
struct TBoundLibrary {
  TOwned<HMODULE, ReleaseModule> module;
  TVfdInit Init = nullptr;
  TVfdIsInited IsInited = nullptr;
  TVfdSetText SetText = nullptr;
  TVfdUninit Uninit = nullptr;

  bool Complete() const { return Init && IsInited && SetText && Uninit; }
};

template <typename Function>
Function Bind(HMODULE module, const char* name) {
  // GetProcAddress gives null for a name that is not exported, and the null passes through the
  // casts. The step through void* avoids compiler warnings about converting between unlike
  // function pointer types.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

TBoundLibrary LoadStandIn() {
  // A full path keeps the Windows search order out of it, so a library of the same name elsewhere
  // cannot be picked up. SG_VFD_TEST_DLL lets the INI test point a child at its own copy.
  const std::wstring path =
      Variable(kLibraryVariable).value_or(ProgramFolder() + L"\\" + kVfdLibraryFileName);
  TBoundLibrary library;
  library.module.Reset(LoadLibraryW(path.c_str()));
  // After a failed load the four pointers stay null. Complete() is then false, and the tests stop
  // at their ASSERT before calling through a null pointer.
  if (!library.module) return library;
  const HMODULE module = library.module.Get();
  library.Init = Bind<TVfdInit>(module, kVfdInitName);
  library.IsInited = Bind<TVfdIsInited>(module, kVfdIsInitedName);
  library.SetText = Bind<TVfdSetText>(module, kVfdSetTextName);
  library.Uninit = Bind<TVfdUninit>(module, kVfdUninitName);
  return library;
}

// ---------------------------------------------------------------------------
// Child processes

struct TChildResult {
  // RunChild replaces this with -1 before starting the process, so a child that could not be
  // started does not look like one that passed.
  DWORD exitCode = 0;
  bool timedOut = false;  // still running when the time was up, and ended by force
  std::string output;
  std::vector<TTranscriptEntry> transcript;
  std::vector<std::string> badLines;  // transcript lines that do not parse
};

using TEnvironment = std::map<std::wstring, std::wstring>;

// Cuts the bytes at kLineEnd and keeps the end as part of each line. With E for the line end,
// "abEcd" gives "abE", then "cd": the second has no end, so it lands in badLines even if its text
// would parse. A line that was only half written is caught this way.
std::vector<TTranscriptEntry> ParseTranscript(const std::string& bytes,
                                              std::vector<std::string>& badLines) {
  std::vector<TTranscriptEntry> entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find(kLineEnd, start);
    if (end == std::string::npos) end = bytes.size();  // a line without its end is bad
    // When no line end was found, the length asked for runs one past the data and substr shortens
    // it. The line holds at least one character because start is below the size, so line.back() is
    // valid.
    const std::string line = bytes.substr(start, end - start + 1);
    if (const auto entry = ParseLine(line); entry && line.back() == kLineEnd) {
      entries.push_back(*entry);
    } else {
      badLines.push_back(line);
    }
    start = end + 1;
  }
  return entries;
}

// This program's environment without any SG_VFD_ setting, plus `settings`; an empty
// value leaves a variable out.
std::wstring EnvironmentBlock(const TEnvironment& settings) {
  std::wstring block;
  const wchar_t* inherited = GetEnvironmentStringsW();
  // The inherited block is a run of null-terminated strings closed by an empty one. Stepping by
  // length plus one lands on the next string, and the empty string stops the loop.
  for (const wchar_t* entry = inherited; *entry; entry += lstrlenW(entry) + 1) {
    const std::wstring text(entry);
    // Compares just the first characters, as many as the prefix has, and ignores case because
    // Windows treats variable names that way. An entry such as sg_vfd_window=1 from the user's
    // shell is dropped too.
    if (CompareStringOrdinal(text.c_str(), lstrlenW(kSettingPrefix), kSettingPrefix, -1, TRUE) ==
        CSTR_EQUAL) {
      continue;
    }
    block += text + L'\0';
  }
  FreeEnvironmentStringsW(const_cast<wchar_t*>(inherited));
  for (const auto& [name, value] : settings) {
    if (!value.empty()) block += name + L"=" + value + L'\0';
  }
  // An extra null after the last entry's own null marks the end of the block. CreateProcessW reads
  // on until it finds it.
  block += L'\0';
  return block;
}

// Runs InChild.<test> in a new process of this program. By default the child writes
// its transcript to the case folder and shows no window.
TChildResult RunChild(const char* test, const TCaseFolder& folder, TEnvironment settings = {},
                      DWORD timeoutMs = kChildTimeoutMs) {
  const std::wstring transcript = folder.File(L"transcript.txt");
  // emplace leaves an entry the caller has already set alone. This includes an empty value: it
  // blocks the default here, and EnvironmentBlock then leaves the variable out, which is how the
  // INI test gets a child without these two settings.
  settings.emplace(L"SG_VFD_TRANSCRIPT", transcript);
  settings.emplace(L"SG_VFD_WINDOW", L"0");
  // Assigned, not emplaced, so the marker is there whatever the caller passed. Without it the
  // chosen InChild test would skip itself and the child would still exit with 0.
  settings[kChildVariable] = L"1";
  std::wstring environment = EnvironmentBlock(settings);

  const std::wstring outputPath = folder.File(L"output.txt");
  // The TRUE makes the output handle inheritable. The child gets it only because CreateProcessW is
  // also told to inherit handles; either one alone would leave its output lost.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE rawOutput =
      CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const THandle output(rawOutput == INVALID_HANDLE_VALUE ? nullptr : rawOutput);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.Get();
  startup.hStdError = output.Get();
  // The quotes keep a program path with spaces in one piece, and the filter names exactly one
  // test. The string is a local, writable one because CreateProcessW may change the command line
  // buffer while it works.
  std::wstring commandLine = L"\"" + ProgramPath() + L"\" --gtest_filter=InChild." +
                             std::wstring(test, test + strlen(test));
  PROCESS_INFORMATION process{};
  TChildResult result;
  result.exitCode = static_cast<DWORD>(-1);
  // The environment block holds wide characters, which CREATE_UNICODE_ENVIRONMENT has to announce.
  // Without the flag Windows would read it as single-byte text.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                      &process)) {
    result.output = "CreateProcess failed, error " + std::to_string(GetLastError());
    return result;
  }
  const THandle processHandle(process.hProcess);
  const THandle threadHandle(process.hThread);
  // TerminateProcess only starts the ending, so a second wait follows before the exit code and the
  // files are read. A child ended this way reports exit code 1, and what it had written by then is
  // still returned.
  if (WaitForSingleObject(processHandle.Get(), timeoutMs) != WAIT_OBJECT_0) {
    result.timedOut = true;
    TerminateProcess(processHandle.Get(), 1);
    WaitForSingleObject(processHandle.Get(), INFINITE);
  }
  GetExitCodeProcess(processHandle.Get(), &result.exitCode);
  result.output = ReadFileBytes(outputPath);
  // The entry is sure to exist after the emplace above. When its value is empty the default path
  // is read instead, so a child that wrote its transcript elsewhere comes back with no entries.
  const auto path = settings.find(L"SG_VFD_TRANSCRIPT");
  result.transcript = ParseTranscript(
      ReadFileBytes(path->second.empty() ? transcript : path->second), result.badLines);
  return result;
}

// A macro, so that a failure is reported at the line of the calling test. The message is built
// only when the check fails, so badLines[0] is not touched while the list is empty.
#define EXPECT_CHILD_PASSED(child)                                                \
  do {                                                                            \
    EXPECT_EQ((child).exitCode, 0U) << "child output:\n" << (child).output;       \
    EXPECT_TRUE((child).badLines.empty()) << "bad line: " << (child).badLines[0]; \
  } while (false)

// The results of the transcript's calls to one function, as '1' and '0'.
std::string Results(const std::vector<TTranscriptEntry>& transcript, const char* function) {
  // Three calls that gave 1, 1 and 0 become "110", in transcript order. One comparison then checks
  // both the number of calls and the result of each.
  std::string results;
  for (const TTranscriptEntry& entry : transcript) {
    if (entry.function == function) results += entry.result;
  }
  return results;
}

// ---------------------------------------------------------------------------
// Loading

TEST(SgVfdDll, ExportsTheFourFunctionsUnderPlainNames) {
  // Looks the names up without calling them, so this test can run in the parent, with no prepared
  // environment.
  const TBoundLibrary library = LoadStandIn();
  ASSERT_TRUE(library.module) << "cannot load SG_VFD.DLL beside " << Narrow(ProgramPath());
  EXPECT_NE(library.Init, nullptr);
  EXPECT_NE(library.IsInited, nullptr);
  EXPECT_NE(library.SetText, nullptr);
  EXPECT_NE(library.Uninit, nullptr);
}

// ---------------------------------------------------------------------------
// The contract and the transcript: one table drives the child's calls and the
// parent's reading of the transcript.

enum class TCall { Init, IsInited, SetText, Uninit };

// upper and lower are passed on for SetText alone; the other calls ignore them. arg1, arg2 and
// result are views, so they need text that outlives the step, such as the literals in the table.
struct TStep {
  TCall call;
  const char* upper;
  const char* lower;
  std::string_view arg1;  // the transcript's fields
  std::string_view arg2;
  std::string_view result;
};

// The order is part of the test: calls before the first open, a normal session, a second Uninit on
// a closed display, then a new open. Writes outside a session give 0 but are still logged with
// their texts. A step added here is picked up by both the child and the parent.
const std::vector<TStep>& ContractSteps() {
  // The expected texts show the transcript's quoting: a quote or backslash gets a backslash before
  // it, and a tab becomes \x09. The input bytes FF and B0 are written in octal because a hex
  // escape takes every hex digit after it, so \xFFe would swallow the first letter of "end".
  static const std::vector<TStep> steps = {
      {TCall::IsInited, "", "", "-", "-", "0"},
      {TCall::SetText, "early", "text", R"("early")", R"("text")", "0"},
      {TCall::Uninit, "", "", "-", "-", "-"},
      {TCall::Init, "", "", "4", "0", "1"},
      {TCall::IsInited, "", "", "-", "-", "1"},
      {TCall::SetText, "Digital sensor 4", kDegreesLine, R"("Digital sensor 4")", R"("45.5 \xB0C")",
       "1"},
      {TCall::SetText, R"(say "hi" \o/)", "\t\x01\x7F\377end", R"("say \"hi\" \\o/")",
       R"("\x09\x01\x7F\xFFend")", "1"},
      {TCall::SetText, "A text longer than sixteen", "", R"("A text longer than sixteen")", R"("")",
       "1"},
      {TCall::SetText, "", "", R"("")", R"("")", "1"},
      {TCall::Uninit, "", "", "-", "-", "-"},
      {TCall::IsInited, "", "", "-", "-", "0"},
      {TCall::SetText, "after", "close", R"("after")", R"("close")", "0"},
      {TCall::Uninit, "", "", "-", "-", "-"},
      {TCall::Init, "", "", "4", "0", "1"},
      {TCall::IsInited, "", "", "-", "-", "1"},
  };
  return steps;
}

const char* FunctionName(TCall call) {
  switch (call) {
    case TCall::Init:
      return kVfdInitName;
    case TCall::IsInited:
      return kVfdIsInitedName;
    case TCall::SetText:
      return kVfdSetTextName;
    case TCall::Uninit:
      return kVfdUninitName;
  }
  return "";
}

// Makes the step's call; gives its result as the transcript writes it.
std::string Call(const TBoundLibrary& vfd, const TStep& step) {
  // The functions return an unsigned char in which anything but zero means success. Mapping to "1"
  // or "0" lets the answer be compared directly with the transcript's field.
  const auto field = [](unsigned char result) { return result != 0 ? "1" : "0"; };
  switch (step.call) {
    case TCall::Init:
      return field(vfd.Init(kVfdDisplayType, kVfdReserved));
    case TCall::IsInited:
      return field(vfd.IsInited());
    case TCall::SetText:
      return field(vfd.SetText(step.upper, step.lower));
    case TCall::Uninit:
      vfd.Uninit();
      // Uninit returns nothing, so the mark for a missing value stands in and the child can
      // compare all steps in the same way.
      return kNoValue;
  }
  return "";
}

TEST(InChild, Contract) {
  // A normal run of the program reaches the InChild tests too. There they skip, so the library is
  // not opened under whatever settings the user's environment holds.
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  int index = 0;
  for (const TStep& step : ContractSteps()) {
    SCOPED_TRACE(::testing::Message() << "step " << index++ << " " << FunctionName(step.call));
    EXPECT_EQ(Call(vfd, step), step.result);
  }
}

TEST(SgVfdDll, KeepsTheContractAndWritesOneLinePerCall) {
  const TCaseFolder folder;
  const TChildResult child = RunChild("Contract", folder);
  EXPECT_CHILD_PASSED(child);
  const std::vector<TStep>& steps = ContractSteps();
  // Proves one line per call and must stop the test on failure, because the loop below indexes the
  // transcript by step number.
  ASSERT_EQ(child.transcript.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TTranscriptEntry& entry = child.transcript[i];
    SCOPED_TRACE(::testing::Message() << "line " << i);
    EXPECT_EQ(entry.function, FunctionName(steps[i].call));
    EXPECT_EQ(entry.arg1, steps[i].arg1);
    EXPECT_EQ(entry.arg2, steps[i].arg2);
    EXPECT_EQ(entry.result, steps[i].result);
    // One thread made every call, and time only runs forward.
    EXPECT_EQ(entry.stamp.threadId, child.transcript[0].stamp.threadId);
    EXPECT_NE(entry.stamp.threadId, 0U);
    if (i > 0) {
      EXPECT_GE(entry.stamp.ms, child.transcript[i - 1].stamp.ms);
    }
  }
}

// ---------------------------------------------------------------------------
// Faked failures

std::string ExpectedResults() { return Narrow(Variable(kExpectVariable).value_or(L"")); }

// Makes one open per character of the expected string. A successful open is closed again so the
// next one starts from a closed display, and IsInited must agree with each result.
TEST(InChild, Opens) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  for (const char expected : ExpectedResults()) {
    const bool opened = vfd.Init(kVfdDisplayType, kVfdReserved) != 0;
    EXPECT_EQ(opened, expected == '1');
    EXPECT_EQ(vfd.IsInited() != 0, opened);
    if (opened) vfd.Uninit();
  }
}

TEST(SgVfdDll, FailsOpensAsConfigured) {
  struct TCase {
    const wchar_t* initFail;
    const char* results;
  };
  // InitFail=2 fails the first two opens, so five opens give "00111". The word "always" fails them
  // all, while an empty value, 0 and the unknown word "sometimes" fail none.
  for (const TCase& c : {TCase{L"", "111"}, TCase{L"0", "111"}, TCase{L"2", "00111"},
                         TCase{L"always", "00000"}, TCase{L"sometimes", "11"}}) {
    SCOPED_TRACE(Narrow(c.initFail));
    const TCaseFolder folder;
    const TChildResult child =
        RunChild("Opens", folder,
                 {{L"SG_VFD_INIT_FAIL", c.initFail},
                  {kExpectVariable, std::wstring(c.results, c.results + strlen(c.results))}});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(Results(child.transcript, kVfdInitName), c.results);
  }
}

TEST(InChild, Writes) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  int number = 0;
  // Writes are numbered from 1, as the settings count them, so a failure message names the write
  // that WriteFailAt or WriteFailEvery refers to.
  for (const char expected : ExpectedResults()) {
    const std::string upper = "write " + std::to_string(++number);
    EXPECT_EQ(vfd.SetText(upper.c_str(), "") != 0, expected == '1') << upper;
    // The display stays open after a failed write; closing is the caller's business.
    EXPECT_NE(vfd.IsInited(), 0);
  }
}

TEST(SgVfdDll, FailsWritesAsConfigured) {
  struct TCase {
    const wchar_t* at;
    const wchar_t* every;
    const char* results;
  };
  // With At=3 alone just write 3 fails. Adding Every=2 repeats the failure from there on, at
  // writes 3, 5 and 7, which gives "1101010".
  for (const TCase& c :
       {TCase{L"3", L"", "110111"}, TCase{L"3", L"2", "1101010"}, TCase{L"", L"", "1111"}}) {
    SCOPED_TRACE(c.results);
    const TCaseFolder folder;
    const TChildResult child =
        RunChild("Writes", folder,
                 {{L"SG_VFD_WRITE_FAIL_AT", c.at},
                  {L"SG_VFD_WRITE_FAIL_EVERY", c.every},
                  {kExpectVariable, std::wstring(c.results, c.results + strlen(c.results))}});
    EXPECT_CHILD_PASSED(child);
    EXPECT_EQ(Results(child.transcript, kVfdSetTextName), c.results);
  }
}

std::int64_t MsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

TEST(InChild, SlowWrites) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  for (int number = 1; number <= 3; ++number) {
    const auto start = TClock::now();
    EXPECT_NE(vfd.SetText("slow", "write"), 0);
    const std::int64_t took = MsSince(start);
    std::printf("write %d took %lld ms\n", number, static_cast<long long>(took));
    if (number == 1) {
      EXPECT_LT(took, kBlockMs) << "write 1 comes before WriteBlockFrom";
    }
    if (number >= 2) {
      EXPECT_GE(took, kBlockMs);
    }
  }
  // A waiting write holds nothing up: the display can be closed meanwhile, and the
  // write then finds it closed.
  unsigned char lateResult = 1;
  // lateResult starts at 1, so the 0 expected below must come from the call itself. The result is
  // read after join, which also keeps the two threads from touching it at once.
  std::thread writer([&] { lateResult = vfd.SetText("late", "write"); });
  // About 100 ms into a 300 ms wait the writer should be inside SetText. IsInited and Uninit are
  // then called while it waits, and the write has to find the display closed when it wakes.
  Sleep(kBlockMs / 3);
  EXPECT_NE(vfd.IsInited(), 0);
  vfd.Uninit();
  writer.join();
  EXPECT_EQ(lateResult, 0);
}

TEST(SgVfdDll, SlowWritesHoldTheCallerFromTheChosenWriteOn) {
  const TCaseFolder folder;
  const TChildResult child = RunChild(
      "SlowWrites", folder,
      {{L"SG_VFD_WRITE_BLOCK_MS", std::to_wstring(kBlockMs)}, {L"SG_VFD_WRITE_BLOCK_FROM", L"2"}});
  EXPECT_CHILD_PASSED(child);
  // Stamps are taken when a call enters: write 3 enters a whole wait after write 2.
  std::vector<std::uint64_t> writeStamps;
  for (const TTranscriptEntry& entry : child.transcript) {
    if (entry.function == kVfdSetTextName) writeStamps.push_back(entry.stamp.ms);
  }
  // Write 3 is looked up by index below, so fewer than three stamps must end the test here.
  ASSERT_GE(writeStamps.size(), 3U);
  EXPECT_GE(writeStamps[2] - writeStamps[1], kBlockMs);
  // The three writes of the loop succeed. The last 0 is the late write, whose display was closed
  // during its wait.
  EXPECT_EQ(Results(child.transcript, kVfdSetTextName), "1110");
}

// ---------------------------------------------------------------------------
// Faults turned on and off while the library runs

constexpr wchar_t kControlVariable[] = L"SG_VFD_CONTROL";

// Replaces the control file in one step, as its users must.
bool ReplaceControl(const std::wstring& path, const std::string& content) {
  // The new content goes to a neighbour first and is then renamed over the old file, so the
  // library cannot read a half-written one. If the write fails, && skips the move and the old file
  // stays.
  const std::wstring next = path + L".next";
  return WriteFileBytes(next, content) &&
         MoveFileExW(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

TEST(InChild, ControlFile) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const std::optional<std::wstring> control = Variable(kControlVariable);
  ASSERT_TRUE(control);
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  // No control file yet: the environment's first failing open holds.
  EXPECT_EQ(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  EXPECT_NE(vfd.SetText("before", "faults"), 0);

  ASSERT_TRUE(ReplaceControl(*control, "[Display]\r\nInitFail=always\r\nWriteFailEvery=1\r\n"));
  EXPECT_EQ(vfd.SetText("lost", "write"), 0);
  EXPECT_EQ(vfd.SetText("lost", "too"), 0);
  // Closes the display so the next call is a real open and shows that InitFail=always from the
  // file has taken effect.
  vfd.Uninit();
  EXPECT_EQ(vfd.Init(kVfdDisplayType, kVfdReserved), 0);

  // An empty file turns every fault off, the environment's too.
  ASSERT_TRUE(ReplaceControl(*control, "[Display]\r\n"));
  EXPECT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  EXPECT_NE(vfd.SetText("back", "again"), 0);

  // A file that goes away keeps what was last read.
  ASSERT_TRUE(ReplaceControl(*control, "[Display]\r\nWriteFailAt=2\r\n"));
  // This is the fifth SetText of the process, yet it counts as write 1: the count starts again
  // when new control content is read. The sixth call is then write 2 and fails, although the file
  // has been deleted in between.
  EXPECT_NE(vfd.SetText("write 1", "of the new file"), 0);
  ASSERT_TRUE(DeleteFileW(control->c_str()));
  EXPECT_EQ(vfd.SetText("write 2", "fails"), 0);
  EXPECT_NE(vfd.SetText("write 3", "works"), 0);
}

TEST(SgVfdDll, AControlFileTurnsFaultsOnAndOffWhileTheLibraryRuns) {
  const TCaseFolder folder;
  const TChildResult child =
      RunChild("ControlFile", folder,
               {{L"SG_VFD_INIT_FAIL", L"1"}, {kControlVariable, folder.File(L"control.ini")}});
  EXPECT_CHILD_PASSED(child);
  // Opens: the environment's failure, a success, the file's failure, a success after the faults
  // are cleared. The seven writes read the same way, with the zeros at the two lost ones and at
  // write 2 of the last file.
  EXPECT_EQ(Results(child.transcript, kVfdInitName), "0101");
  EXPECT_EQ(Results(child.transcript, kVfdSetTextName), "1001101");
}

// ---------------------------------------------------------------------------
// Two threads at once

std::string WriterText(char letter, int number) {
  // The quote, the backslash and the byte B0 all need escaping in the transcript, so a mix-up
  // between threads would damage the quoting as well as the letters. The number makes each text of
  // a writer unique.
  return std::string(40, letter) + "\"\\\xB0" + std::to_string(number);
}

TEST(InChild, TwoWriters) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  // Both threads call through the same library object. Results are not checked here, because the
  // parent reads them from the transcript for every write.
  const auto write = [&](char letter) {
    for (int i = 0; i < kWritesPerThread; ++i) {
      const std::string text = WriterText(letter, i);
      vfd.SetText(text.c_str(), text.c_str());
    }
  };
  std::thread first(write, 'A');
  std::thread second(write, 'B');
  first.join();
  second.join();
}

TEST(SgVfdDll, ConcurrentCallsGiveWholeLines) {
  const TCaseFolder folder;
  const TChildResult child = RunChild("TwoWriters", folder);
  EXPECT_CHILD_PASSED(child);
  std::map<std::uint32_t, int> writesByThread;
  std::set<std::string> texts;
  for (const TTranscriptEntry& entry : child.transcript) {
    if (entry.function != kVfdSetTextName) continue;
    ++writesByThread[entry.stamp.threadId];
    const std::optional<std::string> upper = UnquoteText(entry.arg1);
    ASSERT_TRUE(upper.has_value()) << entry.arg1;
    EXPECT_EQ(entry.arg1, entry.arg2);
    EXPECT_EQ(entry.result, "1");
    texts.insert(*upper);
  }
  // Two thread ids with 300 writes each make 600 lines. The loop below finds all 600 different
  // texts, so no write was lost, doubled or logged with another one's text.
  ASSERT_EQ(writesByThread.size(), 2U);
  for (const auto& [thread, count] : writesByThread) EXPECT_EQ(count, kWritesPerThread);
  for (int i = 0; i < kWritesPerThread; ++i) {
    EXPECT_EQ(texts.count(WriterText('A', i)), 1U) << i;
    EXPECT_EQ(texts.count(WriterText('B', i)), 1U) << i;
  }
}

// ---------------------------------------------------------------------------
// SG_VFD.INI beside the library

TEST(InChild, IniSettings) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  EXPECT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);  // the environment's InitFail=0
  EXPECT_EQ(vfd.SetText("first", "fails"), 0);            // the INI's WriteFailAt=1
  EXPECT_NE(vfd.SetText("second", "works"), 0);
  EXPECT_EQ(FindWindowW(nullptr, kWindowTitle), nullptr);  // the INI's Window=0
}

TEST(SgVfdDll, ReadsTheIniBesideTheLibraryAndLetsTheEnvironmentWin) {
  const TCaseFolder folder;
  // The library is copied into the case folder so the INI can lie beside it without affecting the
  // other tests, which load the one next to this program.
  const std::wstring library = folder.File(kVfdLibraryFileName);
  ASSERT_TRUE(
      CopyFileW((ProgramFolder() + L"\\" + kVfdLibraryFileName).c_str(), library.c_str(), FALSE));
  ASSERT_TRUE(WriteFileBytes(folder.File(L"SG_VFD.INI"),
                             "[Display]\r\nTranscript=from-ini.txt\r\nInitFail=always\r\n"
                             "WriteFailAt=1\r\nWindow=0\r\n"));
  // The empty values take back RunChild's defaults, so the transcript name and Window=0 have to
  // come from the INI. InitFail stands in both places, 0 in the environment against always in the
  // INI, and the successful open shows which one wins.
  const TChildResult child = RunChild("IniSettings", folder,
                                      {{kLibraryVariable, library},
                                       {L"SG_VFD_INIT_FAIL", L"0"},
                                       {L"SG_VFD_TRANSCRIPT", L""},
                                       {L"SG_VFD_WINDOW", L""}});
  EXPECT_CHILD_PASSED(child);
  EXPECT_TRUE(child.transcript.empty()) << "the transcript went to the default path";
  std::vector<std::string> badLines;
  // The INI gives a bare file name, and the transcript is expected in the library's folder,
  // whatever the child's current directory is.
  const std::vector<TTranscriptEntry> transcript =
      ParseTranscript(ReadFileBytes(folder.File(L"from-ini.txt")), badLines);
  EXPECT_TRUE(badLines.empty());
  EXPECT_EQ(Results(transcript, kVfdInitName) + "|" + Results(transcript, kVfdSetTextName), "1|01");
}

// ---------------------------------------------------------------------------
// The window

// 32-bit pixels, top row first.
BITMAPINFO PixelFormat(const RECT& client) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // A negative height asks for rows from the top down. A client rectangle starts at 0,0, so right
  // and bottom are its width and height. At 32 bits per pixel rows have no padding, so the data is
  // exactly width times height pixels.
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The window's client area as its own painting draws it, pixel by pixel.
std::vector<std::uint32_t> Render(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const BITMAPINFO info = PixelFormat(client);
  void* bits = nullptr;
  const TGdiObject bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const TMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!bitmap || !dc || !bits) return {};
  const TSelection select(dc.Get(), bitmap.Get());
  // SendMessageW returns once the window has handled the message, so the drawing is finished
  // without any polling. This makes Render independent of what covers the window on the screen.
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
  // GDI may hold drawing calls back in a batch. They must be flushed before the bitmap's memory is
  // read directly, or the last strokes could be missing.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  return {pixels, pixels + client.right * client.bottom};
}

// The window's client area as it stands on the screen.
std::vector<std::uint32_t> OnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  std::vector<std::uint32_t> pixels;
  const HDC screen = GetDC(window);
  if (!screen) return pixels;
  const TMemoryDc dc(CreateCompatibleDC(screen));
  const TGdiObject bitmap(CreateCompatibleBitmap(screen, client.right, client.bottom));
  BITMAPINFO info = PixelFormat(client);
  // The inner block ends the selection before GetDIBits runs, which requires that the bitmap is
  // not selected into a device context.
  if (dc && bitmap) {
    const TSelection select(dc.Get(), bitmap.Get());
    BitBlt(dc.Get(), 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
  }
  ReleaseDC(window, screen);
  if (!dc || !bitmap) return pixels;
  pixels.resize(static_cast<std::size_t>(client.right) * client.bottom);
  GetDIBits(dc.Get(), static_cast<HBITMAP>(bitmap.Get()), 0, client.bottom, pixels.data(), &info,
            DIB_RGB_COLORS);
  return pixels;
}

std::size_t BrightPixels(const std::vector<std::uint32_t>& pixels) {
  return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t pixel) {
    // A pixel 0x0040FF80 shifted by 8 is 0x0040FF, and the cast keeps FF, which is 255 and counts
    // as bright.
    return static_cast<BYTE>(pixel >> 8) > kBrightGreen;  // the green of BGRA
  });
}

// Waits until `done` holds or the time is up.
template <typename Condition>
bool WaitFor(Condition done) {
  // Makes up to 250 tries, 20 ms apart, and one last check after the final sleep. Only the sleeps
  // are counted, so a slow condition stretches the total beyond five seconds.
  for (DWORD waited = 0; waited < kWindowWaitMs; waited += kPollMs) {
    if (done()) return true;
    Sleep(kPollMs);
  }
  return done();
}

TEST(InChild, Window) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  EXPECT_EQ(FindWindowW(nullptr, kWindowTitle), nullptr) << "a window before any open";
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  // Looked up once without waiting: the window must exist by the time Init returns. Only its
  // becoming visible may take longer.
  const HWND window = FindWindowW(nullptr, kWindowTitle);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_NE(GetForegroundWindow(), window) << "the display took the focus";

  // The picture of an open, empty display is the reference for later steps: clearing the text must
  // bring it back exactly, and closing must look different.
  const auto blank = Render(window);
  ASSERT_FALSE(blank.empty());
  EXPECT_EQ(BrightPixels(blank), 0U);

  ASSERT_NE(vfd.SetText("Digital sensor 4", kDegreesLine), 0);  // write 1
  const auto degrees = Render(window);
  EXPECT_GT(BrightPixels(degrees), 0U);
  // The window thread repaints the change on the screen by itself.
  EXPECT_TRUE(WaitFor([&] { return OnScreen(window) == degrees; }));
  // The hold comes after the screen has been seen to show the text, so a screenshot taken
  // meanwhile has something to show.
  if (const auto hold = Variable(kHoldVariable)) Sleep(std::stoul(*hold));

  // The text differs from write 1 in a single byte, so any difference between the pictures comes
  // from how B0 is drawn.
  ASSERT_NE(vfd.SetText("Digital sensor 4", "45.5 ?C"), 0);  // write 2
  EXPECT_NE(Render(window), degrees) << "B0 is drawn like a question mark";
  // Exactly sixteen letters fill the upper line. Write 5 sends all 26 and must give the same
  // picture, and so must write 4, which fails in between.
  ASSERT_NE(vfd.SetText("ABCDEFGHIJKLMNOP", ""), 0);  // write 3
  const auto sixteen = Render(window);
  EXPECT_EQ(vfd.SetText("Something else", "entirely"), 0);  // write 4 fails
  EXPECT_EQ(Render(window), sixteen) << "a failed write changed the display";
  ASSERT_NE(vfd.SetText("ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""), 0);  // write 5
  EXPECT_EQ(Render(window), sixteen) << "more than sixteen characters shown";
  ASSERT_NE(vfd.SetText("", ""), 0);
  EXPECT_EQ(Render(window), blank);

  vfd.Uninit();
  const auto closed = Render(window);
  EXPECT_EQ(BrightPixels(closed), 0U);
  EXPECT_NE(closed, blank) << "a closed display looks like an open blank one";

  // Closed by the user, the window comes back with the next open.
  SendMessageW(window, WM_CLOSE, 0, 0);
  // No waiting is needed here, as SendMessageW returns after the close has been handled. The
  // window is hidden, not destroyed, which is why the same handle is expected again after the next
  // open.
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_EQ(FindWindowW(nullptr, kWindowTitle), window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(IsWindow(window));
}

TEST(SgVfdDll, ShowsTheDisplayInAWindowOfItsOwn) {
  const TCaseFolder folder;
  // The hold time has to be handed on by name, because EnvironmentBlock strips it from the
  // inherited settings. If it is not set, the empty value leaves it out and the child does not
  // pause.
  const TChildResult child = RunChild("Window", folder,
                                      {{L"SG_VFD_WINDOW", L"1"},
                                       {L"SG_VFD_WRITE_FAIL_AT", L"4"},
                                       {kHoldVariable, Variable(kHoldVariable).value_or(L"")}});
  EXPECT_CHILD_PASSED(child);
  EXPECT_EQ(Results(child.transcript, kVfdSetTextName), "111011");
}

// ---------------------------------------------------------------------------
// A library whose detach waits for a thread of its own

constexpr char kUnloading[] = "unloading the library";

// Opens the display, then lets the library go: with an unload (FreeLibrary) or with the
// process's end, as kExpectVariable says ("unload" or "keep").
TEST(InChild, DetachWait) {
  if (!InChildProcess()) GTEST_SKIP() << "runs in a child process";
  const bool unload = Variable(kExpectVariable).value_or(L"") == L"unload";
  const TBoundLibrary vfd = LoadStandIn();
  ASSERT_TRUE(vfd.Complete());
  ASSERT_NE(vfd.Init(kVfdDisplayType, kVfdReserved), 0);
  // A second reference keeps the library loaded past the first one's release.
  if (!unload) {
    wchar_t path[MAX_PATH] = {};
    // The path is taken from the loaded module, so the second LoadLibraryW adds a reference to
    // that same library. The reference is not given back, so the library's detach happens at the
    // process's end.
    ASSERT_NE(GetModuleFileNameW(vfd.module.Get(), path, MAX_PATH), 0U);
    ASSERT_NE(LoadLibraryW(path), nullptr);
  }
  std::printf("%s\n", kUnloading);
  // Standard output goes to a file and is buffered. A child that hangs in the unload is ended by
  // force, which would lose the line the parent looks for.
  std::fflush(stdout);
}

TEST(SgVfdDll, ADetachThatWaitsForItsThreadHangsAnUnloadButNotTheProcessEnd) {
  // Long enough for an unload that works, also under emulation.
  constexpr DWORD kUnloadWaitMs = 8000;
  struct TCase {
    const wchar_t* detachWait;
    const wchar_t* release;
    bool hangs;
  };
  // The unload happens when the child's library object goes out of scope, after the line has been
  // printed. Only a detach wait of 1 together with a real unload is expected to hang.
  for (const TCase& c :
       {TCase{L"1", L"unload", true}, TCase{L"1", L"keep", false}, TCase{L"0", L"unload", false}}) {
    SCOPED_TRACE(Narrow(std::wstring(c.detachWait) + L" " + c.release));
    const TCaseFolder folder;
    const TChildResult child = RunChild(
        "DetachWait", folder, {{L"SG_VFD_DETACH_WAIT", c.detachWait}, {kExpectVariable, c.release}},
        c.hangs ? kUnloadWaitMs : kChildTimeoutMs);
    // Shows that the child got as far as the unload, so a timeout is not mistaken for a hang in
    // loading or opening.
    EXPECT_NE(child.output.find(kUnloading), std::string::npos) << child.output;
    EXPECT_EQ(Results(child.transcript, kVfdInitName), "1");
    EXPECT_EQ(child.timedOut, c.hangs) << child.output;
    // A child that hung was ended with exit code 1, so the pass check applies just to the cases
    // that should finish.
    if (!c.hangs) EXPECT_CHILD_PASSED(child);
  }
}

}  // namespace
}  // namespace vantorel::sgvfd
