// The About window in this process, over an owner form that stands in for the main
// window: modal display and closing, layout, the pictures, the hover effect of the
// links, and the web sites that clicks open, seen by a stand-in browser registered in
// the tree's own Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about/Unit3.h"
#include "about/about_resources.h"
#include "about/picture_win.h"
#include "core/web_addresses.h"
#include "tests/support/win_test_support.h"

namespace vantorel {
namespace {

constexpr UINT kStepMs = 20;
constexpr DWORD kModalTimeoutMs = 10000;
constexpr DWORD kRecordTimeoutMs = 15000;
// After the last click: time for an unwanted second start of the browser to show.
constexpr DWORD kSettleMs = 500;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kBlack = 0x000000;
constexpr int kClientWidth = 463;
constexpr int kClientHeight = 197;

const TFormDesign kOwnerDesign{L"TAboutTestOwner",
                               L"Vantorel 1.0",
                               400,
                               311,
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                               0,
                               false,
                               nullptr};

// --- Modal display, driven from a timer inside the modal loop -------------------------

using TStep = std::function<void()>;

struct TModalScript {
  TForm3* form;
  std::vector<TStep> steps;
  std::size_t next = 0;
  bool inStep = false;
  ULONGLONG lastStep = 0;
};
TModalScript* runningScript = nullptr;

void CALLBACK RunNextStep(HWND, UINT, UINT_PTR, DWORD) {
  TModalScript* script = runningScript;
  // A step that pumps messages must not meet the next step inside itself.
  if (!script || script->inStep) return;
  if (script->next < script->steps.size()) {
    script->inStep = true;
    script->steps[script->next++]();
    script->inStep = false;
    script->lastStep = GetTickCount64();
  } else if (GetTickCount64() - script->lastStep > kModalTimeoutMs) {
    ADD_FAILURE() << "the About window was still shown " << kModalTimeoutMs
                  << " ms after its last step";
    script->form->SetModalResult(kModalCancel);
  }
}

// Shows the form modally; each step runs on one tick of a timer, on the form's thread.
int ShowModalWith(TForm3& form, std::vector<TStep> steps) {
  TModalScript script{&form, std::move(steps)};
  script.lastStep = GetTickCount64();
  runningScript = &script;
  const UINT_PTR timer = SetTimer(nullptr, 0, kStepMs, &RunNextStep);
  const int result = form.ShowModal();
  KillTimer(nullptr, timer);
  runningScript = nullptr;
  EXPECT_EQ(script.next, script.steps.size()) << "the display ended before its last step";
  return result;
}

// --- Probes -----------------------------------------------------------------------

// The text colour the window hands a label for its drawing.
COLORREF TextColorOf(HWND form, HWND label) {
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(form, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(label));
  const COLORREF color = GetTextColor(dc);
  DeleteDC(dc);
  return color;
}

// The cursor that shows when the mouse moves over `window`.
HCURSOR CursorOver(HWND window) {
  SetCursor(nullptr);
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  GetObjectW(handle, sizeof(font), &font);
  return font;
}

void ClickOn(HWND control) {
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

LONG_PTR StyleOf(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }

// Where the form stands first: centred over its owner, never left of or above the screen.
POINT CentredOver(HWND owner, HWND form) {
  RECT outer, inner;
  GetWindowRect(owner, &outer);
  GetWindowRect(form, &inner);
  const LONG left = outer.left + (outer.right - outer.left - (inner.right - inner.left)) / 2;
  const LONG top = outer.top + (outer.bottom - outer.top - (inner.bottom - inner.top)) / 2;
  return {std::max(0L, left), std::max(0L, top)};
}

POINT TopLeftOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return {rect.left, rect.top};
}

void MoveWindowTo(HWND window, int left, int top) {
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class AboutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application = TApplication();
    Application.Initialize();
    // The real mouse stays off the windows unless a case moves it there.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    // The owner is created first, so it is the application's main form, as Form1 is.
    // It stays hidden: hiding a shown window costs a second under Wine without a
    // window manager, and nothing here needs it on the screen.
    ASSERT_TRUE(owner_.CreateForm(kOwnerDesign, nullptr));
    MoveWindowTo(owner_.Handle(), 200, 150);
    about_ = std::make_unique<TForm3>();
    ASSERT_TRUE(about_->Create(owner_.Handle()));
  }

  void TearDown() override {
    about_.reset();
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  HWND Control(const wchar_t* name) const { return about_->Control(name); }
  HWND Form() const { return about_->Handle(); }

  TForm owner_;
  std::unique_ptr<TForm3> about_;
};

// --- Modal display ----------------------------------------------------------------

struct TCloseWay {
  const char* name;
  void (*close)(TForm3& form);
};

const TCloseWay kCloseWays[] = {
    {"the \"&Close\" button",
     [](TForm3& form) { SendMessageW(form.Control(L"Button1"), BM_CLICK, 0, 0); }},
    {"Enter on the focused button",
     [](TForm3& form) { PostMessageW(form.Control(L"Button1"), WM_KEYDOWN, VK_RETURN, 0); }},
    {"Alt+C",
     [](TForm3& form) {
       PostMessageW(form.Control(L"Button1"), WM_SYSCHAR, 'c', LPARAM{1} << 29);
     }},
    {"the close box",
     [](TForm3& form) { SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"WM_CLOSE", [](TForm3& form) { PostMessageW(form.Handle(), WM_CLOSE, 0, 0); }},
    {"Close() from code, as the tray menu does", [](TForm3& form) { form.Close(); }},
};

TEST_F(AboutWindowTest, OpensModallyOverItsOwnerAndEveryWayOfClosingOnlyHidesIt) {
  const POINT firstPlace = CentredOver(owner_.Handle(), Form());
  for (const TCloseWay& way : kCloseWays) {
    SCOPED_TRACE(way.name);
    const int result = ShowModalWith(*about_, {[&] {
      EXPECT_TRUE(about_->Visible());
      EXPECT_TRUE(about_->Modal());
      EXPECT_FALSE(IsWindowEnabled(owner_.Handle()));
      EXPECT_EQ(GetFocus(), Control(L"Button1"));
      const POINT place = TopLeftOf(Form());
      EXPECT_EQ(place.x, firstPlace.x);
      EXPECT_EQ(place.y, firstPlace.y);
      way.close(*about_);
    }});
    EXPECT_EQ(result, kModalCancel);
    EXPECT_FALSE(about_->Visible());
    EXPECT_FALSE(about_->Modal());
    EXPECT_TRUE(IsWindowEnabled(owner_.Handle()));
    EXPECT_FALSE(Application.Terminated());
    // Later openings keep the first place, wherever the owner has gone since.
    RECT owner;
    GetWindowRect(owner_.Handle(), &owner);
    MoveWindowTo(owner_.Handle(), owner.left + 37, owner.top + 23);
  }
}

TEST_F(AboutWindowTest, FirstShowingIsCentredOverTheOwnerButNeverOffTheScreensTopLeft) {
  const POINT owners[] = {{200, 150}, {-350, -300}, {-120, 400}};
  for (const POINT& ownerPlace : owners) {
    SCOPED_TRACE(testing::Message() << "owner at " << ownerPlace.x << ", " << ownerPlace.y);
    MoveWindowTo(owner_.Handle(), ownerPlace.x, ownerPlace.y);
    TForm3 about;
    ASSERT_TRUE(about.Create(owner_.Handle()));
    POINT expected = CentredOver(owner_.Handle(), about.Handle());
    POINT shownAt{-1, -1};
    ShowModalWith(about, {[&] {
                    shownAt = TopLeftOf(about.Handle());
                    about.Close();
                  }});
    EXPECT_EQ(shownAt.x, expected.x);
    EXPECT_EQ(shownAt.y, expected.y);
    EXPECT_GE(shownAt.x, 0);
    EXPECT_GE(shownAt.y, 0);
  }
}

TEST_F(AboutWindowTest, EscapeLeavesTheWindowOpenForItHasNoCancelButton) {
  HWND button = Control(L"Button1");
  ShowModalWith(*about_, {[&] {
                            ASSERT_EQ(GetFocus(), button);
                            PostMessageW(button, WM_KEYDOWN, VK_ESCAPE, 0);
                          },
                          [&] {
                            EXPECT_TRUE(about_->Visible());
                            EXPECT_TRUE(about_->Modal());
                            SendMessageW(button, BM_CLICK, 0, 0);
                          }});
  EXPECT_FALSE(about_->Visible());
}

// --- Layout -------------------------------------------------------------------------

enum class TRole { kLabel, kLink, kPicture, kButton };

struct TExpectedControl {
  const wchar_t* name;
  TRole role;
  int left, top, width, height;
  const char* text;
};

const TExpectedControl kLayout[] = {
    {L"Label1", TRole::kLabel, 16, 16, 438, 13,
     "Interface for displaying data from mCubed's T-Balancer software on SoundGraph's iMon "
     "VFD."},
    {L"Label6", TRole::kLabel, 16, 40, 181, 13, "Made by Brevikmorlan, senior writer, "},
    {L"Label5", TRole::kLink, 198, 40, 148, 13, kReviewSite},
    {L"Label7", TRole::kLabel, 16, 64, 97, 13, "Personal homepage:"},
    {L"Label4", TRole::kLink, 118, 64, 142, 13, kAuthorHomePage},
    {L"Image1", TRole::kPicture, 40, 104, 97, 65, ""},
    {L"Image2", TRole::kPicture, 224, 104, 49, 65, ""},
    {L"Label2", TRole::kLink, 24, 168, 148, 13, kTBalancerSite},
    {L"Label3", TRole::kLink, 184, 168, 142, 13, kDisplayMakerSite},
    {L"Button1", TRole::kButton, 344, 128, 75, 25, "&Close"},
};

TEST_F(AboutWindowTest, TheWindowIsAFixedDialogFrameWithItsCaptionAndSize) {
  EXPECT_EQ(test::TextOf(Form()), L"About Vantorel");
  RECT client;
  GetClientRect(Form(), &client);
  EXPECT_EQ(client.right - client.left, kClientWidth);
  EXPECT_EQ(client.bottom - client.top, kClientHeight);
  const LONG_PTR style = StyleOf(Form());
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(GetWindowLongPtrW(Form(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
  EXPECT_EQ(GetWindow(Form(), GW_OWNER), owner_.Handle());
  EXPECT_FALSE(about_->Visible());
}

TEST_F(AboutWindowTest, EveryControlStandsAtItsPlaceWithItsTextAndFont) {
  EXPECT_EQ(ChildrenOf(Form()).size(), std::size(kLayout));
  for (const TExpectedControl& expected : kLayout) {
    SCOPED_TRACE(test::Narrow(expected.name));
    HWND control = Control(expected.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), Form());
    const RECT rect = test::RectInParent(control);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.right - rect.left, expected.width);
    EXPECT_EQ(rect.bottom - rect.top, expected.height);
    EXPECT_EQ(test::TextOf(control), test::Wide(expected.text));
    EXPECT_NE(StyleOf(control) & WS_VISIBLE, 0);
    const LOGFONTW font = FontOf(control);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    // The links' own font is underlined; every other control has the window's font.
    EXPECT_EQ(font.lfUnderline != 0, expected.role == TRole::kLink);
    // Links and pictures hear clicks and the mouse; plain labels let both through.
    const bool hearsMouse = expected.role == TRole::kLink || expected.role == TRole::kPicture;
    if (expected.role != TRole::kButton) {
      EXPECT_EQ(test::ClassNameOf(control), L"Static");
      EXPECT_EQ((StyleOf(control) & SS_NOTIFY) != 0, hearsMouse);
    }
  }
  EXPECT_EQ(Control(L"Bevel1"), nullptr) << "the frames are drawn, not windows";
}

TEST_F(AboutWindowTest, OnlyTheCloseButtonTakesTheFocusAndNoButtonIsDefaultOrCancel) {
  HWND button = Control(L"Button1");
  EXPECT_EQ(test::ClassNameOf(button), L"Button");
  EXPECT_EQ(StyleOf(button) & BS_TYPEMASK, BS_PUSHBUTTON);
  for (HWND child : ChildrenOf(Form())) {
    SCOPED_TRACE(test::Narrow(test::TextOf(child)));
    EXPECT_EQ((StyleOf(child) & WS_TABSTOP) != 0, child == button);
  }
  EXPECT_EQ(GetNextDlgTabItem(Form(), nullptr, FALSE), button);
  EXPECT_EQ(GetNextDlgTabItem(Form(), button, FALSE), button);
  // Enter and Escape reach a form as IDOK and IDCANCEL: no control answers to them.
  EXPECT_EQ(GetDlgItem(Form(), IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(Form(), IDCANCEL), nullptr);
  EXPECT_NE(HIWORD(SendMessageW(Form(), DM_GETDEFID, 0, 0)), DC_HASDEFID);
}

// --- Pictures -----------------------------------------------------------------------

struct TPictureCase {
  const wchar_t* control;
  WORD resource;
  LONG width;
  LONG height;
  int dominantChannel;  // 0 red, 1 green, 2 blue: what most of the picture is made of
};

const TPictureCase kPictures[] = {
    {L"Image1", IDR_ABOUT_CONTROLLER_BOARD, 92, 60, 1},  // a green board
    {L"Image2", IDR_ABOUT_PRODUCT_BOX, 40, 60, 2},       // a dark blue box
};

// A memory device context holding a bitmap, for reading its pixels.
class TBitmapReader {
 public:
  explicit TBitmapReader(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
    previous_ = SelectObject(dc_, bitmap);
  }
  TBitmapReader(const TBitmapReader&) = delete;
  TBitmapReader& operator=(const TBitmapReader&) = delete;
  ~TBitmapReader() {
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

int DominantChannel(COLORREF color) {
  const int channels[] = {GetRValue(color), GetGValue(color), GetBValue(color)};
  return static_cast<int>(std::max_element(std::begin(channels), std::end(channels)) -
                          std::begin(channels));
}

TEST(AboutPictureTest, TheJpegResourcesDecodeAtTheirOwnSize) {
  for (const TPictureCase& picture : kPictures) {
    SCOPED_TRACE(test::Narrow(picture.control));
    const TBitmap bitmap = LoadJpegResource(GetModuleHandleW(nullptr), picture.resource);
    ASSERT_TRUE(bitmap);
    const SIZE size = BitmapSize(bitmap.Get());
    EXPECT_EQ(size.cx, picture.width);
    EXPECT_EQ(size.cy, picture.height);
    // Decoded, not merely sized: most pixels have the picture's main colour.
    TBitmapReader pixels(bitmap.Get());
    int matching = 0;
    for (int y = 0; y < size.cy; ++y) {
      for (int x = 0; x < size.cx; ++x) {
        if (DominantChannel(pixels.At(x, y)) == picture.dominantChannel) ++matching;
      }
    }
    EXPECT_GT(matching, size.cx * size.cy / 2);
  }
  EXPECT_FALSE(LoadJpegResource(GetModuleHandleW(nullptr), 999)) << "no such resource";
}

TEST_F(AboutWindowTest, PicturesAndFramesArePaintedInPlaceAtTheirOwnSize) {
  about_->Show();
  RedrawWindow(Form(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (const TPictureCase& picture : kPictures) {
    SCOPED_TRACE(test::Narrow(picture.control));
    const TBitmap bitmap = LoadJpegResource(GetModuleHandleW(nullptr), picture.resource);
    ASSERT_TRUE(bitmap);
    TBitmapReader expected(bitmap.Get());
    HWND image = Control(picture.control);
    HDC shown = GetDC(image);
    const int right = picture.width - 1;
    const int bottom = picture.height - 1;
    const POINT inside[] = {
        {0, 0}, {right, 0}, {0, bottom}, {right, bottom}, {picture.width / 2, picture.height / 2}};
    for (const POINT& point : inside) {
      EXPECT_EQ(GetPixel(shown, point.x, point.y), expected.At(point.x, point.y))
          << "at " << point.x << ", " << point.y;
    }
    // Beside and below the picture the frame shows the window's background.
    EXPECT_EQ(GetPixel(shown, picture.width, 0), face);
    EXPECT_EQ(GetPixel(shown, 0, picture.height), face);
    ReleaseDC(image, shown);
  }

  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  const RECT frames[] = {{8, 8, 457, 89}, {8, 96, 457, 193}};
  HDC form = GetDC(Form());
  for (const RECT& frame : frames) {
    SCOPED_TRACE(testing::Message() << "frame at " << frame.left << ", " << frame.top);
    const int middleX = (frame.left + frame.right) / 2;
    const int middleY = (frame.top + frame.bottom) / 2;
    EXPECT_EQ(GetPixel(form, frame.left, middleY), shadow);
    EXPECT_EQ(GetPixel(form, middleX, frame.top), shadow);
    EXPECT_EQ(GetPixel(form, frame.right - 1, middleY), light);
    EXPECT_EQ(GetPixel(form, middleX, frame.bottom - 1), light);
    EXPECT_EQ(GetPixel(form, frame.left + 1, middleY), face);
  }
  ReleaseDC(Form(), form);
  about_->Hide();
}

// --- Hover ----------------------------------------------------------------------------

const wchar_t* const kLinks[] = {L"Label2", L"Label3", L"Label4", L"Label5"};

TEST_F(AboutWindowTest, EnteringALinkTurnsItBlueWithTheHandAndLeavingTurnsItBlack) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const COLORREF windowText = GetSysColor(COLOR_WINDOWTEXT);
  for (const wchar_t* name : kLinks) {
    EXPECT_EQ(TextColorOf(Form(), Control(name)), windowText);
  }
  for (const wchar_t* name : kLinks) {
    SCOPED_TRACE(test::Narrow(name));
    HWND link = Control(name);
    SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    EXPECT_EQ(TextColorOf(Form(), link), kBlue);
    // The window's cursor: over the link, the window's surface and the other labels;
    // the button keeps its arrow.
    EXPECT_EQ(CursorOver(link), hand);
    EXPECT_EQ(CursorOver(Form()), hand);
    EXPECT_EQ(CursorOver(Control(L"Label1")), hand);
    EXPECT_EQ(CursorOver(Control(L"Button1")), arrow);
    // A second move over the same link changes nothing.
    SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(4, 3));
    EXPECT_EQ(TextColorOf(Form(), link), kBlue);

    SendMessageW(link, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(TextColorOf(Form(), link), kBlack);
    EXPECT_EQ(CursorOver(link), arrow);
    EXPECT_EQ(CursorOver(Form()), arrow);
  }
  EXPECT_EQ(TextColorOf(Form(), Control(L"Label1")), windowText) << "plain labels keep theirs";
}

TEST_F(AboutWindowTest, TheHoverHandlersActOnlyWhenTheSenderIsALabel) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const COLORREF windowText = GetSysColor(COLOR_WINDOWTEXT);
  for (HWND sender : {Control(L"Button1"), Control(L"Image1"), owner_.Handle(), HWND{}}) {
    about_->Label2MouseEnter(sender);
    EXPECT_EQ(CursorOver(Form()), arrow);
  }
  for (const wchar_t* name : kLinks) {
    EXPECT_EQ(TextColorOf(Form(), Control(name)), windowText);
  }
  // Any label of the window is a label to them.
  about_->Label2MouseEnter(Control(L"Label7"));
  EXPECT_EQ(TextColorOf(Form(), Control(L"Label7")), kBlue);
  EXPECT_EQ(CursorOver(Form()), LoadCursorW(nullptr, IDC_HAND));
}

// Runs the form's messages until `condition` holds; false when it did not in time.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kStepMs, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (Application.IsFormMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

TEST_F(AboutWindowTest, TheMouseItselfEntersAndLeavesALink) {
  HWND link = Control(L"Label4");
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ShowModalWith(*about_, {[&] {
    RECT rect;
    GetWindowRect(link, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    EXPECT_TRUE(PumpUntil([&] { return TextColorOf(Form(), link) == kBlue; }, kModalTimeoutMs));
    EXPECT_EQ(GetCursor(), hand);
    // Onto the window's bare surface below the link.
    SetCursorPos(rect.left + 2, rect.bottom + 12);
    EXPECT_TRUE(PumpUntil([&] { return TextColorOf(Form(), link) == kBlack; }, kModalTimeoutMs));
    EXPECT_EQ(GetCursor(), arrow);
    about_->Close();
  }});
}

// Sets one system colour for the scope and then puts the old one back.
class TSystemColor {
 public:
  TSystemColor(int index, COLORREF color) : index_(index), old_(GetSysColor(index)) {
    SetSysColors(1, &index_, &color);
  }
  TSystemColor(const TSystemColor&) = delete;
  TSystemColor& operator=(const TSystemColor&) = delete;
  ~TSystemColor() { SetSysColors(1, &index_, &old_); }

 private:
  int index_;
  COLORREF old_;
};

TEST_F(AboutWindowTest, AHoveredLinkStaysBlackAcrossOpeningsWhateverTheSystemsTextColour) {
  constexpr COLORREF kGreen = RGB(0, 128, 0);
  TSystemColor windowText(COLOR_WINDOWTEXT, kGreen);
  ASSERT_EQ(GetSysColor(COLOR_WINDOWTEXT), kGreen);
  HWND hovered = Control(L"Label4");
  HWND untouched = Control(L"Label5");
  ShowModalWith(*about_, {[&] {
    SendMessageW(hovered, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    SendMessageW(hovered, WM_MOUSELEAVE, 0, 0);
    about_->Close();
  }});
  ShowModalWith(*about_, {[&] {
    EXPECT_EQ(TextColorOf(Form(), hovered), kBlack);
    EXPECT_EQ(TextColorOf(Form(), untouched), kGreen);
    EXPECT_EQ(CursorOver(Form()), LoadCursorW(nullptr, IDC_ARROW));
    about_->Close();
  }});
}

// --- Clicks -------------------------------------------------------------------------

struct TClickCase {
  const wchar_t* control;
  const char* address;  // null: the click opens nothing
};

const TClickCase kClicks[] = {
    {L"Image1", kTBalancerSite}, {L"Image2", kDisplayMakerSite}, {L"Label4", kAuthorHomePage},
    {L"Label5", kReviewSite},    {L"Label2", kTBalancerSite},    {L"Label3", kDisplayMakerSite},
    {L"Label1", nullptr},        {L"Label6", nullptr},           {L"Label7", nullptr},
};

TEST_F(AboutWindowTest, EachLinkOrPictureOpensItsSiteMaximisedOnceAndTheWindowStaysOpen) {
  test::TTempFolder folder;
  const std::wstring record = folder.File(L"starts.txt");
  test::TBrowserStandIn browser(record);
  ASSERT_TRUE(browser.Installed());

  std::vector<TStep> steps;
  std::size_t opened = 0;
  for (const TClickCase& click : kClicks) {
    const std::size_t expectedStarts = click.address ? ++opened : opened;
    steps.push_back([&, click, expectedStarts] {
      SCOPED_TRACE(test::Narrow(click.control));
      ClickOn(Control(click.control));
      EXPECT_TRUE(about_->Visible());
      EXPECT_TRUE(about_->Modal());
      if (!click.address) return;
      ASSERT_TRUE(test::WaitUntil(
          [&] { return test::RecordedStarts(record).size() >= expectedStarts; }, kRecordTimeoutMs));
      // The address alone, shown maximised (SW_SHOWMAXIMIZED = 3, and the show command used).
      EXPECT_EQ(test::RecordedStarts(record)[expectedStarts - 1],
                std::string(click.address) + "\t3\t1");
    });
  }
  steps.push_back([&] {
    Sleep(kSettleMs);
    EXPECT_EQ(test::RecordedStarts(record).size(), opened) << "one start per click, no more";
    SendMessageW(Control(L"Button1"), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(ShowModalWith(*about_, std::move(steps)), kModalCancel);
  EXPECT_EQ(test::RecordedStarts(record).size(), opened);
}

}  // namespace
}  // namespace vantorel
