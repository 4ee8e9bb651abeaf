// The stand-in display's platform-free core: transcript lines, settings, the
// display's state and the failures it fakes on request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/sg_vfd/settings.h"
#include "standins/sg_vfd/stand_in_core.h"
#include "standins/sg_vfd/transcript.h"

namespace vantorel::sgvfd {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Transcript

struct TQuoteCase {
  std::string bytes;
  std::string quoted;
};

TEST(TranscriptText, QuotesEveryByteReadablyAndReadsItBack) {
  const std::vector<TQuoteCase> cases = {
      {"", R"("")"},
      {"Fan 1", R"("Fan 1")"},
      {" ~", R"(" ~")"},  // the ends of the plain range
      {"45.5 \xB0"s
       "C",
       R"("45.5 \xB0C")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\tmp\)", R"("C:\\tmp\\")"},
      {"\t\x01\x1F\x7F\x80\xFF", R"("\x09\x01\x1F\x7F\x80\xFF")"},
      {"a\0b"s, R"("a\x00b")"},
  };
  for (const TQuoteCase& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuoteText(c.bytes), c.quoted);
    EXPECT_EQ(UnquoteText(c.quoted), c.bytes);
  }
}

TEST(TranscriptText, RejectsWhatQuotingNeverWrites) {
  for (const std::string_view quoted :
       {R"(abc)", R"("abc)", R"(abc")", R"(")", R"("a"b")", R"("ab\")", R"("\q")", R"("\x4")",
        R"("\xG0")", R"("\x41")", "\"a\tb\"", "\"\xB0\""}) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(UnquoteText(quoted), std::nullopt);
  }
}

TEST(TranscriptLine, HasSixFieldsForEachFunction) {
  const TCallStamp stamp{1234, 56};
  EXPECT_EQ(FormatLine(InitEntry(stamp, 4, 0, true)), "1234\t56\tiMONVFD_Init\t4\t0\t1\n");
  EXPECT_EQ(FormatLine(InitEntry(stamp, -1, 7, false)), "1234\t56\tiMONVFD_Init\t-1\t7\t0\n");
  EXPECT_EQ(FormatLine(IsInitedEntry(stamp, false)), "1234\t56\tiMONVFD_IsInited\t-\t-\t0\n");
  EXPECT_EQ(FormatLine(SetTextEntry(stamp, "a\tb", "", true)),
            "1234\t56\tiMONVFD_SetText\t\"a\\x09b\"\t\"\"\t1\n");
  EXPECT_EQ(FormatLine(UninitEntry(stamp)), "1234\t56\tiMONVFD_Uninit\t-\t-\t-\n");
}

TEST(TranscriptLine, ParsesWhatItFormats) {
  const TCallStamp stamp{18446744073709551615ULL, 4294967295U};
  for (const TTranscriptEntry& entry :
       {InitEntry(stamp, 4, 0, true), SetTextEntry(stamp, "x\"\\\xB0", "lower", false),
        UninitEntry(stamp)}) {
    const std::string line = FormatLine(entry);
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseLine(line), entry);
    EXPECT_EQ(ParseLine(line.substr(0, line.size() - 1) + "\r\n"), entry);
  }
}

TEST(TranscriptLine, RejectsMalformedLines) {
  for (const std::string_view line :
       {"", "1\t2\tiMONVFD_Init\t4\t0", "1\t2\tiMONVFD_Init\t4\t0\t1\textra", "x\t2\tf\t-\t-\t-",
        "1\t-2\tf\t-\t-\t-", "1\t2\t\t-\t-\t-", "1\t99999999999\tf\t-\t-\t-"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseLine(line), std::nullopt);
  }
}

// ---------------------------------------------------------------------------
// Settings

TEST(SettingValues, ParseCountsSwitchesAndOpenFailures) {
  EXPECT_EQ(ParseCount("0"), 0U);
  EXPECT_EQ(ParseCount(" 300\t"), 300U);
  EXPECT_EQ(ParseCount("2147483647"), 2147483647U);
  for (const char* bad : {"", " ", "-1", "+3", "3ms", "0x10", "2147483648", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseCount(bad), std::nullopt);
  }

  EXPECT_EQ(ParseInitFail("always"), (TInitFail{true, 0}));
  EXPECT_EQ(ParseInitFail(" ALWAYS "), (TInitFail{true, 0}));
  EXPECT_EQ(ParseInitFail("2"), (TInitFail{false, 2}));
  EXPECT_EQ(ParseInitFail("0"), (TInitFail{false, 0}));
  EXPECT_EQ(ParseInitFail("never"), std::nullopt);
  EXPECT_EQ(ParseInitFail("-2"), std::nullopt);

  for (const char* on : {"1", "on", "Yes", "TRUE"}) EXPECT_EQ(ParseSwitch(on), true) << on;
  for (const char* off : {"0", "off", "no", " False "}) EXPECT_EQ(ParseSwitch(off), false) << off;
  for (const char* bad : {"", "2", "enabled"}) EXPECT_EQ(ParseSwitch(bad), std::nullopt) << bad;
}

TEST(SettingValues, TellsRelativePathsFromRootedOnes) {
  for (const char* relative : {"vfd.txt", "logs\\vfd.txt", "..\\vfd.txt", "c"}) {
    EXPECT_TRUE(IsRelativePath(relative)) << relative;
  }
  for (const char* rooted : {"C:\\t\\vfd.txt", "c:/vfd.txt", "\\\\server\\share\\v.txt",
                             "\\vfd.txt", "/tmp/vfd.txt", ""}) {
    EXPECT_FALSE(IsRelativePath(rooted)) << rooted;
  }
}

TRawSettings Raw(std::vector<std::pair<TSettingId, std::string>> values) {
  TRawSettings raw;
  for (auto& [id, text] : values) raw.Set(id, std::move(text));
  return raw;
}

TEST(ResolveSettings, DefaultsWhenNothingIsGiven) {
  const TSettings settings = ResolveSettings({}, {}, "C:\\bin");
  EXPECT_EQ(settings.transcriptPath, "");
  EXPECT_TRUE(settings.window);
  EXPECT_FALSE(settings.detachWait);
  EXPECT_EQ(settings.failures.initFail, TInitFail{});
  EXPECT_EQ(settings.failures.writeFailAt, 0U);
  EXPECT_EQ(settings.failures.writeFailEvery, 0U);
  EXPECT_EQ(settings.failures.writeBlockMs, 0U);
  EXPECT_EQ(settings.failures.writeBlockFrom, 1U);
  EXPECT_EQ(settings.failures.blankBlockMs, 0U);
}

TEST(ResolveSettings, EnvironmentWinsAndInvalidValuesFallBack) {
  const TRawSettings environment = Raw({{TSettingId::InitFail, "always"},
                                        {TSettingId::WriteFailAt, "soon"},
                                        {TSettingId::WriteBlockFrom, "0"},
                                        {TSettingId::Window, "0"},
                                        {TSettingId::DetachWait, "sometimes"}});
  const TRawSettings ini = Raw({{TSettingId::InitFail, "3"},
                                {TSettingId::WriteFailAt, "4"},
                                {TSettingId::WriteFailEvery, "2"},
                                {TSettingId::WriteBlockMs, "300"},
                                {TSettingId::WriteBlockFrom, "5"},
                                {TSettingId::BlankBlockMs, "700"},
                                {TSettingId::Window, "1"},
                                {TSettingId::DetachWait, "on"}});
  const TSettings settings = ResolveSettings(environment, ini, "C:\\bin");
  EXPECT_EQ(settings.failures.initFail, (TInitFail{true, 0}));
  EXPECT_EQ(settings.failures.writeFailAt, 4U);
  EXPECT_EQ(settings.failures.writeFailEvery, 2U);
  EXPECT_EQ(settings.failures.writeBlockMs, 300U);
  EXPECT_EQ(settings.failures.writeBlockFrom, 5U);
  EXPECT_EQ(settings.failures.blankBlockMs, 700U);
  EXPECT_FALSE(settings.window);
  EXPECT_TRUE(settings.detachWait);
}

TEST(ResolveSettings, IniPathsAreTakenFromTheLibraryFolder) {
  struct TCase {
    std::string environment;
    std::string ini;
    std::string folder;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {"", "vfd.txt", "C:\\bin", "C:\\bin\\vfd.txt"},
      {"", "logs\\vfd.txt", "C:\\bin\\", "C:\\bin\\logs\\vfd.txt"},
      {"", "D:\\vfd.txt", "C:\\bin", "D:\\vfd.txt"},
      {"here.txt", "vfd.txt", "C:\\bin", "here.txt"},  // the environment's stays as given
      {"  ", " vfd.txt ", "C:\\bin", "C:\\bin\\vfd.txt"},
  };
  // The transcript and the control file are both paths, resolved the same way.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.environment + " | " + c.ini);
    const TSettings settings = ResolveSettings(Raw({{TSettingId::Transcript, c.environment}}),
                                               Raw({{TSettingId::Transcript, c.ini}}), c.folder);
    EXPECT_EQ(settings.transcriptPath, c.expected);
    EXPECT_EQ(settings.controlPath, "");
    const TSettings control = ResolveSettings(Raw({{TSettingId::Control, c.environment}}),
                                              Raw({{TSettingId::Control, c.ini}}), c.folder);
    EXPECT_EQ(control.controlPath, c.expected);
    EXPECT_EQ(control.transcriptPath, "");
  }
}

// A control file's content is resolved alone: what it leaves out is off, whatever
// the library started with.
TEST(ResolveFailures, AControlFileGivesEveryFailureSettingOrItsDefault) {
  const TFailureSettings none = ResolveFailures({}, {});
  EXPECT_EQ(none.initFail, TInitFail{});
  EXPECT_EQ(none.writeFailAt, 0U);
  EXPECT_EQ(none.writeFailEvery, 0U);
  EXPECT_EQ(none.writeBlockMs, 0U);
  EXPECT_EQ(none.writeBlockFrom, 1U);

  const TFailureSettings some = ResolveFailures(Raw({{TSettingId::InitFail, "always"},
                                                     {TSettingId::WriteFailEvery, "1"},
                                                     {TSettingId::WriteBlockMs, "bad"},
                                                     {TSettingId::Transcript, "ignored.txt"}}),
                                                {});
  EXPECT_EQ(some.initFail, (TInitFail{true, 0}));
  EXPECT_EQ(some.writeFailEvery, 1U);
  EXPECT_EQ(some.writeBlockMs, 0U);
}

// ---------------------------------------------------------------------------
// Faked failures

// '1' for each of `calls` opens that fails.
std::string OpenFailures(const TInitFail& rule, int calls) {
  TFailureSettings settings;
  settings.initFail = rule;
  TFailurePlan plan(settings);
  std::string failures;
  for (int i = 0; i < calls; ++i) failures += plan.NextOpenFails() ? '1' : '0';
  return failures;
}

TEST(FailurePlan, FailsTheFirstOpensOrAll) {
  EXPECT_EQ(OpenFailures({false, 0}, 5), "00000");
  EXPECT_EQ(OpenFailures({false, 2}, 5), "11000");
  EXPECT_EQ(OpenFailures({true, 0}, 5), "11111");
}

// '1' for each of `calls` writes that fails.
std::string WriteFailures(std::uint32_t at, std::uint32_t every, int calls) {
  TFailureSettings settings;
  settings.writeFailAt = at;
  settings.writeFailEvery = every;
  TFailurePlan plan(settings);
  std::string failures;
  for (int i = 0; i < calls; ++i) failures += plan.NextWrite().fails ? '1' : '0';
  return failures;
}

TEST(FailurePlan, FailsTheChosenWrites) {
  EXPECT_EQ(WriteFailures(0, 0, 10), "0000000000");
  EXPECT_EQ(WriteFailures(3, 0, 10), "0010000000");
  EXPECT_EQ(WriteFailures(1, 0, 10), "1000000000");
  EXPECT_EQ(WriteFailures(3, 2, 10), "0010101010");
  EXPECT_EQ(WriteFailures(0, 4, 10), "0001000100");
  EXPECT_EQ(WriteFailures(2, 1, 5), "01111");
}

TEST(FailurePlan, BlocksWritesFromTheChosenOneOn) {
  TFailureSettings settings;
  settings.writeBlockMs = 300;
  settings.writeBlockFrom = 3;
  TFailurePlan plan(settings);
  std::vector<std::uint32_t> waits;
  for (int i = 0; i < 5; ++i) waits.push_back(plan.NextWrite().blockMs);
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{0, 0, 300, 300, 300}));
}

// A blank (both texts empty) may wait on its own, whatever the write's number; a
// write that waits anyway waits the longer of the two.
TEST(FailurePlan, BlocksBlanksOnTheirOwn) {
  struct TCase {
    std::uint32_t writeBlockMs;
    std::uint32_t blankBlockMs;
    std::vector<bool> blanks;
    std::vector<std::uint32_t> waits;
  };
  const TCase cases[] = {
      {0, 500, {false, true, false, true}, {0, 500, 0, 500}},
      {300, 500, {false, true}, {300, 500}},
      {800, 500, {true}, {800}},
      {0, 0, {true, false}, {0, 0}},
  };
  for (const TCase& c : cases) {
    TFailureSettings settings;
    settings.writeBlockMs = c.writeBlockMs;
    settings.blankBlockMs = c.blankBlockMs;
    TFailurePlan plan(settings);
    std::vector<std::uint32_t> waits;
    for (bool blank : c.blanks) waits.push_back(plan.NextWrite(blank).blockMs);
    EXPECT_EQ(waits, c.waits) << c.writeBlockMs << " " << c.blankBlockMs;
  }
}

// ---------------------------------------------------------------------------
// The display

bool Write(TStandInCore& core, std::string_view upper, std::string_view lower) {
  return core.EndWrite(core.BeginWrite(), upper, lower);
}

TDisplayImage Shows(std::string upper, std::string lower) {
  return TDisplayImage{true, std::move(upper), std::move(lower)};
}

TEST(StandInCore, OpensWritesAndCloses) {
  TStandInCore core{TFailureSettings{}};
  EXPECT_FALSE(core.IsInited());
  EXPECT_FALSE(Write(core, "early", "text"));
  EXPECT_EQ(core.Image(), TDisplayImage{});

  ASSERT_TRUE(core.Init());
  EXPECT_TRUE(core.IsInited());
  EXPECT_EQ(core.Image(), Shows("", ""));
  EXPECT_TRUE(Write(core, "Digital sensor 4 and more",
                    "45.5 \xB0"s
                    "C"));
  EXPECT_EQ(core.Image(), Shows("Digital sensor 4",
                                "45.5 \xB0"s
                                "C"));
  ASSERT_TRUE(core.Init());  // an open display keeps its text
  EXPECT_EQ(core.Image(), Shows("Digital sensor 4",
                                "45.5 \xB0"s
                                "C"));
  EXPECT_TRUE(Write(core, "", ""));
  EXPECT_EQ(core.Image(), Shows("", ""));

  EXPECT_TRUE(Write(core, "before", "close"));
  core.Uninit();
  EXPECT_FALSE(core.IsInited());
  EXPECT_EQ(core.Image(), TDisplayImage{});
  core.Uninit();
  EXPECT_FALSE(Write(core, "after", "close"));
  EXPECT_EQ(core.Image(), TDisplayImage{});

  ASSERT_TRUE(core.Init());
  EXPECT_EQ(core.Image(), Shows("", ""));
}

TEST(StandInCore, FailedWriteLeavesTheDisplayAsItWas) {
  TFailureSettings settings;
  settings.writeFailAt = 3;
  TStandInCore core(settings);
  EXPECT_FALSE(Write(core, "closed", "counts too"));  // write 1
  ASSERT_TRUE(core.Init());
  EXPECT_TRUE(Write(core, "kept", "text"));   // write 2
  EXPECT_FALSE(Write(core, "lost", "text"));  // write 3
  EXPECT_EQ(core.Image(), Shows("kept", "text"));
  EXPECT_TRUE(core.IsInited());             // the program, not the display, closes after a failure
  EXPECT_TRUE(Write(core, "next", "one"));  // write 4
  EXPECT_EQ(core.Image(), Shows("next", "one"));
}

TEST(StandInCore, WriteThatWaitedFailsWhenTheDisplayClosedMeanwhile) {
  TStandInCore core{TFailureSettings{}};
  ASSERT_TRUE(core.Init());
  const auto pending = core.BeginWrite();
  core.Uninit();
  EXPECT_FALSE(core.EndWrite(pending, "late", "write"));
  EXPECT_EQ(core.Image(), TDisplayImage{});
}

// The soak's way of turning faults on and off while the program runs.
TEST(StandInCore, ReplacedFailuresCountFromTheReplacementAndKeepTheText) {
  TStandInCore core{TFailureSettings{}};
  ASSERT_TRUE(core.Init());
  EXPECT_TRUE(Write(core, "shown", "before"));  // write 1 of the first settings
  EXPECT_TRUE(Write(core, "shown", "still"));   // write 2

  TFailureSettings failing;
  failing.initFail = {true, 0};
  failing.writeFailAt = 1;
  core.ReplaceFailures(failing);
  EXPECT_EQ(core.Image(), Shows("shown", "still"));
  EXPECT_FALSE(Write(core, "lost", "text"));  // write 1 again, not write 3
  EXPECT_TRUE(Write(core, "kept", "text"));
  core.Uninit();
  EXPECT_FALSE(core.Init());
  EXPECT_FALSE(core.Init());

  TFailureSettings blocking;
  blocking.writeBlockMs = 4000;
  blocking.writeBlockFrom = 2;
  core.ReplaceFailures(blocking);
  ASSERT_TRUE(core.Init());
  EXPECT_EQ(core.BeginWrite().blockMs, 0U);
  EXPECT_EQ(core.BeginWrite().blockMs, 4000U);

  core.ReplaceFailures(TFailureSettings{});
  EXPECT_EQ(core.BeginWrite().blockMs, 0U);
  EXPECT_TRUE(Write(core, "back", "again"));
  EXPECT_EQ(core.Image(), Shows("back", "again"));
}

TEST(StandInCore, OpenFailuresLeaveTheDisplayClosed) {
  TFailureSettings settings;
  settings.initFail = {false, 2};
  TStandInCore core(settings);
  EXPECT_FALSE(core.Init());
  EXPECT_FALSE(core.IsInited());
  EXPECT_FALSE(core.Init());
  EXPECT_TRUE(core.Init());
  EXPECT_TRUE(core.IsInited());
}

}  // namespace
}  // namespace vantorel::sgvfd
