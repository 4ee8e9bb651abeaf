/*
 * Delivers a case's input once from within a DDE call by hanging lambdas on the link's seams, then
 * driving the exchange with a synchronous call. The lambdas fill the result meanwhile, so it is
 * complete when that call returns.
 */
#include "tests/app/dde_call_inside_win.h"

#include <gtest/gtest.h>

#include "app/Unit1.h"
#include "tbalancer/dde_link_win.h"
#include "tests/app/in_process_fixture_win.h"

namespace vantorel::test {

void ClearDdeSeams() {
  DdeLink().WhileRequesting = nullptr;
  DdeLink().WhileConnecting = nullptr;
  DdeLink().WhileDisconnecting = nullptr;
}

TInsideRun RunInside(HWND form, const TCall& call, const TRequestChoice& chosen,
                     const std::function<void()>& deliver, std::atomic<bool>& inside,
                     DWORD lateMs) {
  // A disconnect needs a conversation: a pass without the seam opens one.
  if (call.seam == TSeam::Disconnect && !DdeLink().HasConversation()) {
    // Runs before the seams are set, so its requests stay out of the count.
    SendMessageW(form, WM_TIMER, kPollTimerId, 0);
  }
  TInsideRun seen;
  bool met = false;
  const auto run = [&] {
    if (met) return;
    // Set before delivering, so that a seam met again, even from within `deliver`, does nothing.
    met = true;
    inside = true;
    deliver();
    inside = false;
    seen.left = Now();
  };
  const auto count = [&](const std::string&) { ++seen.requests; };
  switch (call.seam) {
    case TSeam::Request:
      // The count rises before the choice: for a choice of 3, two requests pass and the third
      // delivers.
      DdeLink().WhileRequesting = [&](const std::string& item) {
        // The input comes while the request waits for its late answer.
        if (chosen(item, ++seen.requests)) run();
        Sleep(lateMs);
      };
      break;
    case TSeam::Connect:
      DdeLink().WhileConnecting = run;
      DdeLink().WhileRequesting = count;
      break;
    case TSeam::Disconnect:
      DdeLink().WhileDisconnecting = run;
      DdeLink().WhileRequesting = count;
      break;
  }
  if (call.closeOfTheLink) {
    CloseTBalancerLink();
  } else {
    // The poll timer's tick: one pass.
    SendMessageW(form, WM_TIMER, kPollTimerId, 0);
  }
  seen.ended = Now();
  // The lambdas hold references to this function's locals, so they must go before it returns.
  ClearDdeSeams();
  EXPECT_TRUE(met) << "the seam was not met";
  return seen;
}

}  // namespace vantorel::test
