// The DDE server of the stand-in, spoken with the raw DDE messages from a hidden
// top-level window (a message-only window would miss the initiate broadcast): one
// hidden window per conversation, answers decided by answers.h from the scenario.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "standins/tbannav/answers.h"
#include "standins/tbannav/scenario_file_win.h"

namespace tbannav {

// Class of the listening window; tests find the running server by it.
constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";
constexpr wchar_t kConversationWindowClass[] = L"TbannavStandInConversation";

class DdeServer {
 public:
  DdeServer(HINSTANCE instance, ScenarioFile& scenario);
  DdeServer(const DdeServer&) = delete;
  DdeServer& operator=(const DdeServer&) = delete;
  ~DdeServer();

  // Registers the window classes and opens the listening window.
  bool Start();

 private:
  // An answer held back by the scenario's answer delay, with the request's item atom.
  struct PendingAnswer {
    uint64_t dueMs = 0;
    Answer answer;
    ATOM item = 0;
    std::string name;
  };

  struct Conversation {
    int number = 0;
    HWND client = nullptr;
    ConversationState state;
    bool terminatePosted = false;  // the server's own terminate went out
    uint64_t endedAtMs = 0;        // when it went out
    // In the order the requests came; each goes out when it is due, and not before
    // the ones ahead of it.
    std::deque<PendingAnswer> pending;
  };

  static LRESULT CALLBACK ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ConversationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnServerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnConversationMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void OnInitiate(HWND client, LPARAM lParam);
  void OnRequest(HWND window, Conversation& conversation, LPARAM lParam);
  void OnTerminate(HWND window, Conversation& conversation);
  void RefuseTransaction(HWND window, Conversation& conversation, UINT message, LPARAM lParam);
  void SendValue(HWND window, HWND client, const Answer& answer, ATOM item);
  void Deliver(HWND window, Conversation& conversation, const Answer& answer, ATOM item);
  void SendDueAnswers(HWND window, Conversation& conversation);
  void DropPending(HWND window, Conversation& conversation);
  void ScheduleEnd(HWND window);
  void EndByServer(HWND window, Conversation& conversation);
  void OnTimer();
  void EndAll();
  void Drop(HWND window);

  HINSTANCE instance_;
  ScenarioFile& scenario_;
  HWND server_ = nullptr;
  std::map<HWND, Conversation> conversations_;
  ItemHistory history_;
  int lastConversation_ = 0;
};

}  // namespace tbannav
