// Where the idle program's memory goes, and what it costs the machine when idle:
// runs Vantorel.exe (delay 10, no splash) against the fan-controller stand-in beside a
// bare window program and the probe program (memory_probe.exe) in the same Wine
// session, lets them settle, has the probe take on the program's pieces one at a time,
// and prints each process's private memory as Linux holds it (Private_Dirty of its
// mappings, by kind) and as Wine reports it, the growth that each piece brings, and
// the rest that only the program holds. Then, over a quiet interval, each process's
// processor time and context switches, Vantorel's by thread and per poll pass. Prints
// figures, asserts nothing.
//   memory_benchmark.exe [--settle-seconds S] [--idle-seconds N] [--as-built]
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/memory/memory_probe_win.h"
#include "benchmarks/memory/regions_win.h"
#include "benchmarks/soak/linux_side_win.h"
#include "tests/support/win_test_support.h"
#include "vcl/thread_win.h"

namespace vantorel::memory {
namespace {

constexpr int kDefaultSettleSeconds = 10;
constexpr int kDefaultIdleSeconds = 60;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kPieceTimeoutMs = 30000;
constexpr DWORD kCloseTimeoutMs = 10000;
// After the probes have ended, for the last of their messages to settle.
constexpr DWORD kProbesGoneMs = 3000;
constexpr double kMsPerSecond = 1000;
constexpr double kBytesPerKb = 1024;
constexpr double kPercent = 100;
constexpr double kGoalRatio = 1.5;
// Mappings that differ by less are summed in one line.
constexpr double kShownKb = 24;
constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";
constexpr wchar_t kBareWindowClass[] = L"VantorelSoakBareWindow";
// The settings the figures are taken with: a slow rotation and no splash.
constexpr char kSettings[] = "[Settings]\r\nDisplay delay=10\r\nShow splash=0\r\n";

// One process of the run, with its Linux process once found.
struct TProcess {
  const char* name;
  std::wstring path;
  test::TChildProcess child;
  std::optional<unsigned> linuxPid;
};

// Its memory at one moment.
struct TMemory {
  std::optional<soak::TLinuxMemory> linuxSide;
  double windowsPrivateKb = 0;    // private bytes as the system reports them
  double committedPrivateKb = 0;  // the process's committed private regions
};

TMemory SampleMemory(const TProcess& process) {
  TMemory memory;
  if (process.linuxPid) memory.linuxSide = soak::LinuxMemory(*process.linuxPid);
  const THandle handle(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.child.Id()));
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (handle &&
      GetProcessMemoryInfo(handle.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters)) {
    // Wine leaves PrivateUsage at zero where it knows only the pagefile figure.
    const SIZE_T bytes =
        counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    memory.windowsPrivateKb = static_cast<double>(bytes) / kBytesPerKb;
  }
  // Committed, not written: the emulator's own memory is not in it.
  for (const TRegion& region : ProcessRegions(process.child.Id())) {
    if (region.type == MEM_PRIVATE) {
      memory.committedPrivateKb += static_cast<double>(region.end - region.begin) / kBytesPerKb;
    }
  }
  return memory;
}

void PrintMemoryHeader() {
  std::printf("%-52s %9s %9s %9s %9s | %10s %10s\n", "", "Private_", "anonym.", "[heap]", "files",
              "private", "committed");
  std::printf("%-52s %9s %9s %9s %9s | %10s %10s\n", "(KB)", "Dirty", "mappings", "", "", "bytes",
              "private");
}

void PrintMemory(const char* what, const TMemory& memory) {
  std::printf("%-52s", what);
  if (memory.linuxSide) {
    const soak::TLinuxMemory& m = *memory.linuxSide;
    std::printf(" %9.0f %9.0f %9.0f %9.0f", m.privateDirtyKb, m.anonymousKb + m.stackKb,
                m.brkHeapKb, m.fileKb);
  } else {
    std::printf(" %9s %9s %9s %9s", "-", "-", "-", "-");
  }
  std::printf(" | %10.0f %10.0f\n", memory.windowsPrivateKb, memory.committedPrivateKb);
}

void PrintGrowth(const char* what, const TMemory& now, const TMemory& before) {
  std::printf("%-52s", what);
  if (now.linuxSide && before.linuxSide) {
    const soak::TLinuxMemory& a = *now.linuxSide;
    const soak::TLinuxMemory& b = *before.linuxSide;
    std::printf(" %+9.0f %+9.0f %+9.0f %+9.0f", a.privateDirtyKb - b.privateDirtyKb,
                a.anonymousKb + a.stackKb - b.anonymousKb - b.stackKb, a.brkHeapKb - b.brkHeapKb,
                a.fileKb - b.fileKb);
  } else {
    std::printf(" %9s %9s %9s %9s", "-", "-", "-", "-");
  }
  std::printf(" | %+10.0f %+10.0f\n", now.windowsPrivateKb - before.windowsPrivateKb,
              now.committedPrivateKb - before.committedPrivateKb);
}

// The file name of a mapping's path; the bracketed names as they are.
std::string MappingName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where two samples differ, by what is mapped, largest first, down to kShownKb.
void PrintByMapping(const char* title, const TMemory& now, const TMemory& before) {
  if (!now.linuxSide || !before.linuxSide) return;
  std::map<std::string, double> growth;
  for (const auto& [path, kb] : now.linuxSide->byMapping) growth[MappingName(path)] += kb;
  for (const auto& [path, kb] : before.linuxSide->byMapping) growth[MappingName(path)] -= kb;
  std::vector<std::pair<double, std::string>> rows;
  double shown = 0;
  double total = 0;
  for (const auto& [name, kb] : growth) {
    total += kb;
    if (std::fabs(kb) < kShownKb) continue;
    rows.emplace_back(kb, name);
    shown += kb;
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("\n%s, by mapping (Private_Dirty, KB; %.0f KB in all):\n", title, total);
  for (const auto& [kb, name] : rows) std::printf("  %+8.0f  %s\n", kb, name.c_str());
  std::printf("  %+8.0f  (the rest, each below %.0f KB)\n", total - shown, kShownKb);
}

double PrivateDirty(const TMemory& memory) {
  return memory.linuxSide ? memory.linuxSide->privateDirtyKb : memory.windowsPrivateKb;
}

// --- The run's processes

class TRun {
 public:
  // The programs measured come stripped, as shipped (bin\memory\), unless `asBuilt`.
  bool Prepare(bool asBuilt) {
    const std::wstring measured = test::BinFolder() + (asBuilt ? L"" : L"memory\\");
    for (const wchar_t* file : {L"Vantorel.exe", L"SG_VFD.DLL", L"memory_probe.exe",
                                L"memory_libraries.exe", L"soak_bare_window.exe"}) {
      if (!test::CopyInto(measured + file, folder_.Path())) {
        std::printf("Cannot copy %ls beside the run.\n", file);
        return false;
      }
    }
    for (const wchar_t* file : {L"tbannav.exe", L"tbannav.ini"}) {
      if (!test::CopyInto(test::BinFolder() + file, folder_.Path())) {
        std::printf("Cannot copy %ls beside the run.\n", file);
        return false;
      }
    }
    return test::WriteFileBytes(folder_.File(L"Vantorel.INI"), kSettings);
  }

  bool Start() {
    test::TProcessOptions server;
    server.program = folder_.File(L"tbannav.exe");
    server.environment = {{L"TBANNAV_SCENARIO", L""},
                          {L"TBANNAV_START_LOG", L""},
                          {L"TBANNAV_REQUEST_LOG", requestLog_}};
    if (!StartAndWait(server_, server, kServerWindowClass)) return false;
    test::TProcessOptions bare;
    bare.program = bare_.path;
    if (!StartAndWait(bare_, bare, kBareWindowClass)) return false;
    test::TProcessOptions program;
    program.program = program_.path;
    program.environment = test::VfdStandInEnvironment(folder_.File(L"vfd-transcript.txt"));
    program.environment[L"TBANNAV_SCENARIO"] = L"";
    program.environment[L"TBANNAV_REQUEST_LOG"] = requestLog_;
    if (!StartAndWait(program_, program, L"TForm1")) return false;
    test::TProcessOptions probe;
    probe.program = probe_.path;
    if (!StartAndWait(probe_, probe, kProbeWindowClass)) return false;
    test::TProcessOptions libraries;
    libraries.program = libraries_.path;
    return StartAndWait(libraries_, libraries, kLibrariesWindowClass);
  }

  // Asks a probe for its next piece; true once it is in place.
  static bool AddPiece(const TProcess& probe, const wchar_t* windowClass, int piece) {
    HWND window = test::WaitForWindow(probe.child.Id(), windowClass, 0);
    DWORD_PTR answer = 0;
    return window != nullptr &&
           SendMessageTimeoutW(window, kAddPieceMessage, static_cast<WPARAM>(piece), 0, SMTO_NORMAL,
                               kPieceTimeoutMs, &answer) != 0 &&
           answer == 1;
  }

  // The stand-in's conversations so far: one a pass of the program or the probe.
  int Connects() const {
    const std::string log = test::ReadFileBytes(requestLog_);
    int count = 0;
    for (std::size_t at = log.find("connect "); at != std::string::npos;
         at = log.find("connect ", at + 1)) {
      if (at == 0 || log[at - 1] == '\n') ++count;
    }
    return count;
  }

  // The probes poll and take part in every connect's initiate broadcast: the idle
  // figures are taken without them.
  void CloseProbes() {
    CloseWindowProgram(probe_, kProbeWindowClass);
    CloseWindowProgram(libraries_, kLibrariesWindowClass);
  }

  void Close() {
    test::CloseProgram(program_.child, kCloseTimeoutMs);
    CloseProbes();
    CloseWindowProgram(bare_, kBareWindowClass);
  }

  TProcess& Program() { return program_; }
  TProcess& Bare() { return bare_; }
  TProcess& Probe() { return probe_; }
  TProcess& Libraries() { return libraries_; }
  TProcess& Server() { return server_; }

 private:
  static void CloseWindowProgram(TProcess& process, const wchar_t* windowClass) {
    if (HWND window = test::WaitForWindow(process.child.Id(), windowClass, 0)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    process.child.WaitForExit(kCloseTimeoutMs);
  }

  bool StartAndWait(TProcess& process, const test::TProcessOptions& options,
                    const wchar_t* windowClass) {
    if (!process.child.Start(options) ||
        !test::WaitForWindow(process.child.Id(), windowClass, kStartTimeoutMs)) {
      std::printf("%s did not come up.\n", process.name);
      return false;
    }
    // One of each runs in the session, from this run's folder.
    const std::vector<unsigned> found = soak::LinuxProcessesOf(process.path);
    if (found.size() == 1) process.linuxPid = found.front();
    return true;
  }

  test::TTempFolder folder_;
  std::wstring requestLog_ = folder_.File(L"tbannav-requests.log");
  TProcess server_{"The stand-in tbannav.exe", folder_.File(L"tbannav.exe")};
  TProcess bare_{"The bare window program", folder_.File(L"soak_bare_window.exe")};
  TProcess program_{"Vantorel.exe", folder_.File(L"Vantorel.exe")};
  TProcess probe_{"The probe program", folder_.File(L"memory_probe.exe")};
  TProcess libraries_{"The libraries probe", folder_.File(L"memory_libraries.exe")};
};

using THolders = std::map<std::string, double>;

// One table of what holds the three processes' memory (bare window, probe, program),
// the largest difference between the program and the bare window first.
void PrintHolders(const char* title, const THolders (&columns)[3]) {
  std::map<std::string, bool> names;
  for (const THolders& column : columns) {
    for (const auto& [name, kb] : column) names[name] = true;
  }
  const auto value = [](const THolders& column, const std::string& name) {
    const auto found = column.find(name);
    return found == column.end() ? 0.0 : found->second;
  };
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [name, unused] : names) {
    rows.emplace_back(value(columns[2], name) - value(columns[0], name), name);
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("\n%s (KB; rows under %.0f KB in every column summed at the end):\n", title,
              kShownKb);
  std::printf("  %-58s %8s %8s %9s %10s\n", "", "bare", "probe", "Vantorel", "V. - bare");
  double small[3] = {0, 0, 0};
  for (const auto& [difference, name] : rows) {
    const double kb[3] = {value(columns[0], name), value(columns[1], name),
                          value(columns[2], name)};
    if (std::max({std::fabs(kb[0]), std::fabs(kb[1]), std::fabs(kb[2])}) < kShownKb) {
      for (int i = 0; i < 3; ++i) small[i] += kb[i];
      continue;
    }
    std::printf("  %-58s %8.0f %8.0f %9.0f %+10.0f\n", name.c_str(), kb[0], kb[1], kb[2],
                difference);
  }
  std::printf("  %-58s %8.0f %8.0f %9.0f %+10.0f\n", "(the rest)", small[0], small[1], small[2],
              small[2] - small[0]);
}

// The three processes' memory by what Windows holds there: their Private_Dirty where
// Windows addresses are Linux ones, and their committed bytes.
void PrintByHolder(TRun& run, const TMemory& bare, const TMemory& probe, const TMemory& program) {
  const TProcess* processes[] = {&run.Bare(), &run.Probe(), &run.Program()};
  const TMemory* samples[] = {&bare, &probe, &program};
  THolders dirty[3];
  THolders committed[3];
  bool dirtyKnown = kAddressesAreLinuxOnes;
  for (int i = 0; i < 3; ++i) {
    const std::vector<TRegion> regions = ProcessRegions(processes[i]->child.Id());
    committed[i] = CommittedByHolder(regions);
    if (samples[i]->linuxSide) {
      dirty[i] = PrivateDirtyByHolder(*samples[i]->linuxSide, regions);
    } else {
      dirtyKnown = false;
    }
  }
  if (dirtyKnown) {
    PrintHolders(
        "Private_Dirty by what Windows holds there (the Linux mappings laid onto the "
        "process's regions)",
        dirty);
  } else {
    std::printf(
        "\n(Private_Dirty by what Windows holds there: only for the 64-bit build under\n"
        "Wine, whose Windows addresses are its Linux ones; under qemu-i386 they are the\n"
        "emulator's.)\n");
  }
  PrintHolders(
      "Committed memory by what Windows holds there (committed, not necessarily "
      "written)",
      committed);
}

// --- Memory

// Has a probe take on its pieces 1 to count - 1, one at a time, and samples it before
// the first and after each (settled); prints each growth.
std::vector<TMemory> StepThrough(const TProcess& probe, const wchar_t* windowClass, int count,
                                 const char* (*name)(int), int settleSeconds) {
  std::vector<TMemory> steps{SampleMemory(probe)};
  for (int piece = 1; piece < count; ++piece) {
    if (!TRun::AddPiece(probe, windowClass, piece)) {
      std::printf("  (%s could not take on piece %d)\n", probe.name, piece);
    }
    Sleep(static_cast<DWORD>(settleSeconds * kMsPerSecond));
    steps.push_back(SampleMemory(probe));
    PrintGrowth((std::string("  ") + name(piece)).c_str(), steps.back(), steps[steps.size() - 2]);
  }
  return steps;
}

std::string LibraryLine(int piece) {
  const wchar_t* library = kProgramLibraries[piece - 1];
  std::string line = "+ ";
  for (; *library != 0; ++library) line += static_cast<char>(*library);
  return line + " loaded";
}

const char* LibraryName(int piece) {
  static std::string line;
  line = LibraryLine(piece);
  return line.c_str();
}

void PrintMemoryFigures(TRun& run, int settleSeconds) {
  std::printf(
      "\nPrivate memory after %d s to settle, and the probes' growth with each piece "
      "(%d s after each):\n\n",
      settleSeconds, settleSeconds);
  PrintMemoryHeader();
  const TMemory bare = SampleMemory(run.Bare());
  PrintMemory("bare window program", bare);

  std::printf("\nThe program's libraries, loaded one at a time (memory_libraries.exe):\n");
  const TMemory librariesStart = SampleMemory(run.Libraries());
  PrintGrowth("  the program's manifest (Common Controls 6)", librariesStart, bare);
  const std::vector<TMemory> libraries =
      StepThrough(run.Libraries(), kLibrariesWindowClass, kProgramLibraryCount + 1, &LibraryName,
                  settleSeconds);
  PrintGrowth("  every library loaded, over the bare window program", libraries.back(), bare);

  std::printf("\nThe program's pieces, one at a time (memory_probe.exe):\n");
  const std::vector<TMemory> steps =
      StepThrough(run.Probe(), kProbeWindowClass, kPieceCount, &PieceName, settleSeconds);
  PrintMemory("probe: the program's libraries loaded, nothing made", steps.front());
  PrintGrowth("  its growth over the bare window program", steps.front(), bare);
  PrintMemory("probe with every piece", steps.back());
  const TMemory program = SampleMemory(run.Program());
  PrintMemory("Vantorel.exe", program);
  PrintGrowth("  the rest: Vantorel.exe over the probe", program, steps.back());
  PrintGrowth("  Vantorel.exe over the bare window program", program, bare);
  std::printf(
      "\nratio Vantorel.exe / bare window program (Private_Dirty): %.2f (goal: at most "
      "%.1f)\n",
      PrivateDirty(bare) > 0 ? PrivateDirty(program) / PrivateDirty(bare) : 0, kGoalRatio);
  std::printf("ratio probe with every piece / bare window program: %.2f\n",
              PrivateDirty(bare) > 0 ? PrivateDirty(steps.back()) / PrivateDirty(bare) : 0);

  PrintByMapping("The program's manifest over the bare window", librariesStart, bare);
  for (int piece = 1; piece <= kProgramLibraryCount; ++piece) {
    PrintByMapping(LibraryName(piece), libraries[static_cast<std::size_t>(piece)],
                   libraries[static_cast<std::size_t>(piece - 1)]);
  }
  PrintByMapping("The pieces probe at its start over the bare window", steps.front(), bare);
  for (int piece = kDdePiece; piece < kPieceCount; ++piece) {
    PrintByMapping(PieceName(piece), steps[static_cast<std::size_t>(piece)],
                   steps[static_cast<std::size_t>(piece - 1)]);
  }
  PrintByMapping("The rest: Vantorel.exe over the probe with every piece", program, steps.back());
  PrintByHolder(run, bare, steps.back(), program);
}

// --- Idle cost

struct TIdleSample {
  std::vector<soak::TLinuxThread> threads;
  double Switches() const {
    double total = 0;
    for (const soak::TLinuxThread& thread : threads) total += thread.switches.Total();
    return total;
  }
  double CpuSeconds() const {
    double total = 0;
    for (const soak::TLinuxThread& thread : threads) total += thread.cpuSeconds;
    return total;
  }
  const soak::TLinuxThread* Thread(unsigned tid) const {
    for (const soak::TLinuxThread& thread : threads) {
      if (thread.tid == tid) return &thread;
    }
    return nullptr;
  }
};

TIdleSample SampleIdle(const TProcess& process) {
  return {process.linuxPid ? soak::LinuxThreads(*process.linuxPid)
                           : std::vector<soak::TLinuxThread>()};
}

void PrintProcessIdle(const char* what, const TIdleSample& before, const TIdleSample& after,
                      double seconds) {
  std::printf("%-34s %10.2f %% %14.1f\n", what,
              kPercent * (after.CpuSeconds() - before.CpuSeconds()) / seconds,
              (after.Switches() - before.Switches()) / seconds);
}

void PrintThreadsIdle(const TProcess& process, const TIdleSample& before, const TIdleSample& after,
                      double seconds, int passes) {
  std::printf("\n%s by Linux thread (the first is the user-interface thread):\n", process.name);
  std::printf("  %-8s %-18s %10s %14s %18s\n", "tid", "name", "CPU", "switches/s",
              "switches per pass");
  for (const soak::TLinuxThread& thread : after.threads) {
    const soak::TLinuxThread* earlier = before.Thread(thread.tid);
    const double switches = thread.switches.Total() - (earlier ? earlier->switches.Total() : 0);
    const double cpu = thread.cpuSeconds - (earlier ? earlier->cpuSeconds : 0);
    std::printf("  %-8u %-18s %8.2f %% %14.1f", thread.tid, thread.name.c_str(),
                kPercent * cpu / seconds, switches / seconds);
    if (passes > 0) std::printf(" %18.1f", switches / passes);
    std::printf("\n");
  }
}

void PrintIdleFigures(TRun& run, int idleSeconds) {
  if (!run.Program().linuxPid || !run.Bare().linuxPid) {
    std::printf("\nThe idle figures need the processes' Linux side (Wine): none found.\n");
    return;
  }
  run.CloseProbes();
  Sleep(static_cast<DWORD>(kProbesGoneMs));
  const int connects = run.Connects();
  const TIdleSample program = SampleIdle(run.Program());
  const TIdleSample bare = SampleIdle(run.Bare());
  const TIdleSample server = SampleIdle(run.Server());
  const double start = static_cast<double>(GetTickCount64());
  Sleep(static_cast<DWORD>(idleSeconds * kMsPerSecond));
  const double seconds = (static_cast<double>(GetTickCount64()) - start) / kMsPerSecond;
  const TIdleSample programAfter = SampleIdle(run.Program());
  const TIdleSample bareAfter = SampleIdle(run.Bare());
  const TIdleSample serverAfter = SampleIdle(run.Server());
  // One conversation a pass.
  const int passes = run.Connects() - connects;
  std::printf(
      "\nIdle for %.0f s, the probes closed (Linux's counts; %d poll passes of the "
      "program):\n\n",
      seconds, passes);
  std::printf("%-34s %12s %14s\n", "", "CPU of a core", "switches/s");
  PrintProcessIdle("Vantorel.exe", program, programAfter, seconds);
  PrintProcessIdle("bare window program", bare, bareAfter, seconds);
  PrintProcessIdle("the stand-in", server, serverAfter, seconds);
  PrintThreadsIdle(run.Program(), program, programAfter, seconds, passes);
  PrintThreadsIdle(run.Bare(), bare, bareAfter, seconds, passes);
}

int Run(int settleSeconds, int idleSeconds, bool asBuilt) {
  if (!soak::UnderWine()) {
    std::printf("Not under Wine: only the system's figures (the right-hand columns) are known.\n");
  }
  TRun run;
  if (!run.Prepare(asBuilt) || !run.Start()) return 1;
  std::printf("Programs measured: %s\n", asBuilt
                                             ? "as built, with their debug information (--as-built)"
                                             : "stripped, as shipped (bin\\memory\\)");
  std::printf(
      "Linux processes: Vantorel.exe %u, bare window %u, probes %u and %u, stand-in %u "
      "(0: not found)\n",
      run.Program().linuxPid.value_or(0), run.Bare().linuxPid.value_or(0),
      run.Probe().linuxPid.value_or(0), run.Libraries().linuxPid.value_or(0),
      run.Server().linuxPid.value_or(0));
  Sleep(static_cast<DWORD>(settleSeconds * kMsPerSecond));
  PrintMemoryFigures(run, settleSeconds);
  if (idleSeconds > 0) PrintIdleFigures(run, idleSeconds);
  run.Close();
  return 0;
}

}  // namespace
}  // namespace vantorel::memory

int main(int argc, char** argv) {
  int settle = vantorel::memory::kDefaultSettleSeconds;
  int idle = vantorel::memory::kDefaultIdleSeconds;
  bool valid = true;
  bool asBuilt = false;
  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], "--as-built") == 0) {
      asBuilt = true;
      --i;
    } else if (i + 1 >= argc) {
      valid = false;
    } else if (std::strcmp(argv[i], "--settle-seconds") == 0) {
      settle = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--idle-seconds") == 0) {
      idle = std::atoi(argv[i + 1]);
    } else {
      valid = false;
    }
  }
  if (!valid || settle < 0 || idle < 0) {
    std::printf(
        "usage: memory_benchmark.exe [--settle-seconds S] [--idle-seconds N] [--as-built]\n");
    return 2;
  }
  return vantorel::memory::Run(settle, idle, asBuilt);
}
