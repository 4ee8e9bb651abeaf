// What the tests of a whole program (Vantorel.exe with its stand-ins, each in a
// process of its own) have in common: how long they wait for those processes, the
// names they look for, and the one-item scenario that several of them run. The waits
// are bounds that only show a hang, generous for a shared machine and for the 32-bit
// tier under emulation.
#pragma once

#include <windows.h>

namespace vantorel::test {

// The fan-controller stand-in listening after its start.
constexpr DWORD kServerStartTimeoutMs = 20000;
// The program's main window, after its start.
constexpr DWORD kStartTimeoutMs = 30000;
// The same when the start-up pass waits on the server first: a request time-out
// (10 s), or a server that accepts late.
constexpr DWORD kSlowStartTimeoutMs = 40000;
// A window shown for a message sent to it.
constexpr DWORD kShowTimeoutMs = 10000;
// The program's end after a close.
constexpr DWORD kExitTimeoutMs = 30000;
// A replaced scenario is in force: the server looks at its scenario every 200 ms.
constexpr DWORD kReloadMs = 500;
// How often a wait reads the display stand-in's transcript again.
constexpr DWORD kTranscriptPollMs = 20;

// The display call that writes the two lines, as the transcript names it.
constexpr char kSetText[] = "iMONVFD_SetText";
// The tray icon's hidden window.
constexpr wchar_t kTrayWindowClass[] = L"Vantorel.TrayIcon";

// Only "Digital sensor 4" (display item 3) rotates, without the splash, and the
// server names it and gives it 45.5 degrees.
constexpr int kDigitalSensor4Box = 4;
constexpr char kWaterInScenario[] =
    "[behaviour]\r\n"
    "conversations=accept\r\n"
    "[items]\r\n"
    "temp(3)=91\r\n"
    "tempname(3)=Water in\r\n"
    "alarm=0\r\n";

}  // namespace vantorel::test
