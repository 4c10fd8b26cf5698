/*
 * Drives the keyboard's main window through real Win32 messages and checks the resulting windows,
 * their styles and places, and the events handed to the program. Posted messages wait in the queue
 * until takeEvents or waitEvent fetches them, while messages sent with SendMessageW run the window
 * procedure before the call returns. Tests therefore often drain the queue once after opening, so
 * that what they collect later stems from their own input. Focus, activation and keyboard state
 * belong to the test's thread, and a test that changes the keyboard state puts it back. Hooks and
 * doubles must be in place before the step they are to observe or refuse.
 */
#include "ui/win32/main_window_win32.h"

#include <tpcshrd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fakes/window_event_print.h"
#include "tests/win32/thread_hooks.h"
#include "ui/full_screen_layout.h"
#include "ui/key_layout.h"

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t holds UTF-16 units on
// Windows.
std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring windowText(HWND window) {
    // The zeroed buffer gives an empty string if the call fails. Text beyond 63 characters would
    // be cut; the longest title used here has 46.
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> found;
    // A lambda without captures converts to the callback pointer that Windows expects, so the
    // vector has to travel as the LPARAM. Returning TRUE keeps the enumeration going to the last
    // child.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The class registered under that name by this program, if there is one.
std::optional<WNDCLASSEXW> registeredClass(const std::wstring& name) {
    WNDCLASSEXW windowClass{};
    // The size must be filled in before the call, because GetClassInfoExW uses it to recognise the
    // structure.
    windowClass.cbSize = sizeof(windowClass);
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &windowClass))
        return std::nullopt;
    return windowClass;
}

// For a child window this field holds the identifier given at its creation, the same value that
// GetDlgItem searches by and that CREATESTRUCTW carries in hMenu.
KeyId keyOf(HWND button) { return static_cast<KeyId>(GetWindowLongPtrW(button, GWLP_ID)); }

// The identifier of the key with the focus, or 0 when no key has it.
KeyId focusedKey(HWND mainWindow) {
    HWND focus = GetFocus();
    // The parent check matters because the focus may be on the main window itself or on another
    // window of this thread, whose identifier would say nothing about keys.
    return focus != nullptr && GetParent(focus) == mainWindow ? keyOf(focus) : 0;
}

// UISF_HIDEFOCUS is 1 and UISF_HIDEACCEL is 2, so this is 3. It reappears as the high word of the
// 0x30001 and 0x30002 updates expected below.
constexpr std::uint32_t HiddenCues = UISF_HIDEFOCUS | UISF_HIDEACCEL;

// GoogleTest builds a new fixture object for each test, so the platform data is prepared anew
// before every window that a test opens.
class MainWindowTest : public ::testing::Test {
protected:
    static constexpr char16_t Title[] = u"Pelorin-Tastatur (COM7)";

    // Opens the window with all keys, as the program does at start-up; returns its handle.
    HWND openKeyboard(Win32MainWindow& window) {
        // ASSERT macros need a function that returns void, so failures are only recorded here and
        // callers check the handle themselves. The handle is looked up by title alone: two windows
        // with this title must not be open at the same time.
        EXPECT_TRUE(window.open(Title));
        EXPECT_TRUE(window.loadKeyFont());
        window.createKeys(KeyLayout);
        return FindWindowW(nullptr, wide(Title).c_str());
    }

    Win32WindowPlatform platform_ = prepareWindowPlatform(GetModuleHandleW(nullptr));
};

TEST_F(MainWindowTest, OpensCentredWithAnExactClientAreaAndIsNeverSeenWhereItWasCreated) {
    // The log has to exist before the window does, since WM_CREATE is sent while the window is
    // still being created, before open returns.
    WindowProcedureLog log;
    Win32MainWindow window(platform_);
    ASSERT_TRUE(window.open(Title));
    HWND main = FindWindowW(nullptr, L"Pelorin-Tastatur (COM7)");
    ASSERT_NE(main, nullptr);

    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right - client.left, 810);
    EXPECT_EQ(client.bottom - client.top, 330);

    RECT outer{};
    GetWindowRect(main, &outer);
    const LONG width = outer.right - outer.left;
    const LONG height = outer.bottom - outer.top;
    // The whole window is centred, frame included: a width of 816 on a screen 1024 wide gives
    // (1024 - 816) / 2 = 104.
    const LONG centredX = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const LONG centredY = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    EXPECT_EQ(outer.left, centredX);
    EXPECT_EQ(outer.top, centredY);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(GetActiveWindow(), main);

    const std::vector<WindowProcedureLog::Entry> seen = log.entriesFor(main);
    const auto created = std::find_if(seen.begin(), seen.end(),
                                      [](const auto& e) { return e.message == WM_CREATE; });
    ASSERT_NE(created, seen.end());
    // At WM_CREATE the window still stands at 20, 20 but already has its final outer size, so all
    // that is left to do before it shows is a move.
    EXPECT_EQ(created->x, 20);
    EXPECT_EQ(created->y, 20);
    EXPECT_EQ(created->width, width);
    EXPECT_EQ(created->height, height);

    // Every position the window had while it could be seen is the centred one.
    bool shown = false;
    for (const WindowProcedureLog::Entry& e : seen) {
        if (e.message == WM_SHOWWINDOW && e.wParam == TRUE) shown = true;
        // WM_SHOWWINDOW arrives just before the window turns visible, so its position is checked
        // whatever the visible flag says. Moves count only once the window can be seen.
        if (e.message == WM_SHOWWINDOW || (e.message == WM_WINDOWPOSCHANGED && e.visible)) {
            EXPECT_EQ(e.x, centredX) << "message " << e.message;
            EXPECT_EQ(e.y, centredY) << "message " << e.message;
        }
    }
    // Without this, a log that holds no showing at all would let the loop above pass without
    // having checked anything.
    EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, HasItsOwnClassAndAFixedSizeCaptionWithMinimizeBox) {
    Win32MainWindow first(platform_);
    HWND main = openKeyboard(first);
    ASSERT_NE(main, nullptr);

    const std::wstring name = className(main);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    ASSERT_EQ(name.rfind(L"WindowClass_", 0), 0u) << std::string(name.begin(), name.end());
    const std::wstring number = name.substr(12);
    // The prefix is 12 characters long, so the rest is the number. It needs its own check for
    // being empty, because all_of is true for an empty range.
    EXPECT_FALSE(number.empty());
    EXPECT_TRUE(std::all_of(number.begin(), number.end(), iswdigit));

    const std::optional<WNDCLASSEXW> registered = registeredClass(name);
    ASSERT_TRUE(registered.has_value());
    const WNDCLASSEXW& windowClass = *registered;
    EXPECT_EQ(windowClass.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(windowClass.cbClsExtra, 0);
    EXPECT_EQ(windowClass.cbWndExtra, 0);
    EXPECT_EQ(windowClass.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    // A class background given as a system colour is the colour's index plus one, so that index 0
    // is not taken for a null brush.
    EXPECT_EQ(windowClass.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    EXPECT_EQ(windowClass.hIcon, nullptr) << "the executable has no icon resource";
    EXPECT_EQ(windowClass.lpszMenuName, nullptr);

    // A caption with system menu and minimize box, nothing to resize or maximise it with;
    // the platform adds the visible and clip-siblings bits of every shown top-level window.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    // 0x00CA0000 is WS_CAPTION (0x00C00000) with WS_SYSMENU (0x00080000) and WS_MINIMIZEBOX
    // (0x00020000). A sizing frame or a maximize box would add a bit and fail the comparison.
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), 0x00CA0000u);
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE));
    EXPECT_EQ(exStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0u) << "the frame's own edge only";
    EXPECT_EQ(GetMenu(main), nullptr);
    EXPECT_EQ(GetParent(main), nullptr);

    Win32MainWindow second(platform_);
    ASSERT_TRUE(second.open(u"Pelorin-Tastatur (COM8)"));
    // Both windows are open here, so a shared name would show. Windows refuses to unregister a
    // class while a window of it exists; with a class each, either window can clean up without
    // waiting for the other.
    EXPECT_NE(className(FindWindowW(nullptr, L"Pelorin-Tastatur (COM8)")), name);
    second.destroy();

    // The font handle is fetched while the button still exists to be asked. After the destruction
    // GetObjectType returns 0 if the handle no longer names a GDI object.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(main, 1), WM_GETFONT, 0, 0));
    first.destroy();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(registeredClass(name).has_value()) << "the class is unregistered";
    EXPECT_EQ(GetObjectType(font), 0u) << "the key font is deleted";
}

TEST_F(MainWindowTest, CreatesOnePushButtonPerKeyInTableOrderLabelledInTheKeyFont) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);

    const std::vector<HWND> buttons = children(main);
    ASSERT_EQ(buttons.size(), KeyLayout.size());
    const auto font = reinterpret_cast<HFONT>(SendMessageW(buttons[0], WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    // One index walks both the enumerated buttons and the table, so a button in the wrong order
    // fails even though GetDlgItem would still find it by its identifier.
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        const KeyDef& key = KeyLayout[i];
        HWND button = buttons[i];
        SCOPED_TRACE(key.id);
        EXPECT_EQ(keyOf(button), key.id);
        EXPECT_EQ(GetDlgItem(main, key.id), button);
        EXPECT_EQ(className(button), L"Button");
        EXPECT_TRUE(windowText(button) == wide(key.label));
        // 0x50030000 is WS_CHILD (0x40000000), WS_VISIBLE (0x10000000), WS_GROUP (0x00020000) and
        // WS_TABSTOP (0x00010000); the zero in the low bits is BS_PUSHBUTTON.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE)), 0x50030000u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(button, GWL_EXSTYLE)), 0u);
        RECT r{};
        GetWindowRect(button, &r);
        // GetWindowRect answers in screen coordinates while the table counts from the client
        // area's corner. The rectangle is converted as two points, hence the count of 2.
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, key.x);
        EXPECT_EQ(r.top, key.y);
        EXPECT_EQ(r.right - r.left, key.width);
        EXPECT_EQ(r.bottom - r.top, key.height);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), font);
    }

    LOGFONTW logFont{};
    ASSERT_EQ(GetObjectW(font, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
    HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    const int logPixelsY = GetDeviceCaps(display, LOGPIXELSY);
    DeleteDC(display);
    // This turns 20 points into pixels: at 96 pixels per inch, 20 * 96 / 72 is 26.67, which MulDiv
    // rounds to 27. The minus sign asks for that character height rather than a cell height.
    EXPECT_EQ(logFont.lfHeight, -MulDiv(20, logPixelsY, 72));
    EXPECT_EQ(logFont.lfWidth, 0);
    EXPECT_EQ(logFont.lfEscapement, 0);
    EXPECT_EQ(logFont.lfOrientation, 0);
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(logFont.lfItalic, 0);
    EXPECT_EQ(logFont.lfUnderline, 0);
    EXPECT_EQ(logFont.lfStrikeOut, 0);
    EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(logFont.lfOutPrecision, OUT_DEFAULT_PRECIS);
    EXPECT_EQ(logFont.lfClipPrecision, CLIP_DEFAULT_PRECIS);
    EXPECT_EQ(logFont.lfQuality, DEFAULT_QUALITY);
    EXPECT_EQ(logFont.lfPitchAndFamily, DEFAULT_PITCH | FF_DONTCARE);
    EXPECT_STREQ(logFont.lfFaceName, L"Arial Rounded MT Bold");
}

TEST_F(MainWindowTest, AKeyWhoseButtonCannotBeCreatedIsLeftOut) {
    // For a child window hMenu carries the identifier, so this refuses the button of key 30 alone.
    // The parent check lets the main window through, and the hook must be set before the keys are
    // made.
    RefuseWindowCreation refuse([](const CREATESTRUCTW& c) {
        return c.hwndParent != nullptr && c.hMenu == reinterpret_cast<HMENU>(30);
    });
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);

    EXPECT_EQ(GetDlgItem(main, 30), nullptr);
    // Exactly one button is missing, and the keys on either side of the gap keep their own label
    // and their own click: nothing moves up to fill it.
    EXPECT_EQ(children(main).size(), KeyLayout.size() - 1);
    EXPECT_TRUE(windowText(GetDlgItem(main, 31)) == L"L");
    window.setKeyLabel(30, u"x");  // no button: nothing happens
    SendMessageW(GetDlgItem(main, 29), BM_CLICK, 0, 0);
    EXPECT_THAT(takeEvents(window), ElementsAre(clickEvent(29)));
}

TEST_F(MainWindowTest, OpenFailsAndUnregistersTheClassWhenTheWindowCannotBeCreated) {
    std::wstring refusedClass;
    RefuseWindowCreation refuse([&](const CREATESTRUCTW& c) {
        // Only a window without a parent is refused, which is the main window. Its class name is
        // noted here because there will be no window to ask for it later.
        if (c.hwndParent != nullptr) return false;
        refusedClass = c.lpszClass;
        return true;
    });
    Win32MainWindow window(platform_);
    EXPECT_FALSE(window.open(Title));
    // Proves that the hook ran and caught the expected class; otherwise the next check could pass
    // with an empty name.
    ASSERT_EQ(refusedClass.rfind(L"WindowClass_", 0), 0u);
    EXPECT_FALSE(registeredClass(refusedClass).has_value());

    // The rest of the start-up and the shutdown go on without a window.
    window.loadKeyFont();
    // Nothing is asserted for these calls, since the point is that each of them returns although
    // no window is there to work on.
    window.createKeys(KeyLayout);
    window.setKeyLabel(48, u"30");
    window.destroy();
}

TEST_F(MainWindowTest, EveryPressOfAKeyGivesExactlyOneClickWithItsKeyId) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    EXPECT_THAT(takeEvents(window), IsEmpty()) << "start-up gives only ignored events";

    // The events are collected after each click, so a second event or a wrong identifier is pinned
    // to the key that caused it.
    for (KeyId key : {1, 12, 30, 44, 48, 55}) {
        SendMessageW(GetDlgItem(main, key), BM_CLICK, 0, 0);
        EXPECT_THAT(takeEvents(window), ElementsAre(clickEvent(key)));
    }

    // A double click on a key is two presses.
    HWND q = GetDlgItem(main, 12);
    // Windows delivers a quick second press as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN to
    // classes with CS_DBLCLKS, such as the button class. Handling only the plain message would
    // lose every second press of a fast typist.
    PostMessageW(q, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(q, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    PostMessageW(q, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(q, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_THAT(takeEvents(window), ElementsAre(clickEvent(12), clickEvent(12)));

    // The Space bar presses the focused key; Enter does nothing.
    HWND k = GetDlgItem(main, 30);
    SetFocus(k);
    // The low word is a repeat count of 1 and bits 16 to 23 hold the scan code, 0x39 for Space.
    // The release also sets bits 30 and 31, key was down and key goes up, which makes 0xC0390001.
    PostMessageW(k, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(k, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u));
    PostMessageW(k, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(k, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
    EXPECT_THAT(takeEvents(window), ElementsAre(clickEvent(30)));
}

// What a long press is told by: the press as it happens, and at the release the Click (on
// the key) and then the release. The Space bar gives the Click alone.
TEST_F(MainWindowTest, APointerOnAKeyGivesItsPressAndAtItsReleaseTheClickAndTheRelease) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    HWND m1 = GetDlgItem(main, 51);

    PostMessageW(m1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // The second argument asks for the pointer events as well; without it, the presses in the test
    // before this one yield their clicks alone.
    EXPECT_THAT(takeEvents(window, true), ElementsAre(pointerDownEvent(51)));
    PostMessageW(m1, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_THAT(takeEvents(window, true), ElementsAre(clickEvent(51), pointerUpEvent(51)));

    // Released off the key: no Click. A quick second touch counts as a press too.
    PostMessageW(m1, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(m1, WM_LBUTTONUP, 0, MAKELPARAM(300, 10));
    EXPECT_THAT(takeEvents(window, true), ElementsAre(pointerDownEvent(51), pointerUpEvent(51)));

    // The mouse taken away while down: the release comes then, and once.
    PostMessageW(m1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_THAT(takeEvents(window, true), ElementsAre(pointerDownEvent(51)));
    // This is sent, not posted, so the press is cancelled before the button-up below is even
    // queued. That late button-up must not give a second release.
    SendMessageW(m1, WM_CANCELMODE, 0, 0);
    PostMessageW(m1, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_THAT(takeEvents(window, true), ElementsAre(pointerUpEvent(51)));

    SetFocus(m1);
    PostMessageW(m1, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PostMessageW(m1, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001u));
    EXPECT_THAT(takeEvents(window, true), ElementsAre(clickEvent(51)));
}

TEST_F(MainWindowTest, ALabelFitsWhereItsTextIsNoWiderThanTheKey) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(window.labelFits(51, u"M1"));
    EXPECT_TRUE(window.labelFits(51, u"60"));
    EXPECT_FALSE(window.labelFits(51, u"M1 M1 M1"));
    // The same text is refused on key 51 and accepted here, so the answer depends on the width of
    // the key and not just on the length of the text.
    EXPECT_TRUE(window.labelFits(44, u"M1 M1 M1")) << "the space bar is wide";
    EXPECT_FALSE(window.labelFits(22, u"1")) << "no such key";
}

// A touch screen has no hover: the keys never track the pointer (under Wine that tracking
// is a 10 ms timer for as long as the pointer rests on a key), while a press dragged off a
// key and back is still followed as the button follows it.
TEST_F(MainWindowTest, AKeyNeitherTracksNorLightsUnderThePointerAndFollowsAPressDraggedOffIt) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);
    HWND q = GetDlgItem(main, 12);
    RECT key{};
    GetWindowRect(q, &key);
    // Mouse tracking goes by the real cursor, not by the coordinates in a made-up WM_MOUSEMOVE, so
    // the cursor has to rest on the key for the check to mean something.
    SetCursorPos((key.left + key.right) / 2, (key.top + key.bottom) / 2);
    const auto tracked = [] {
        // With TME_QUERY the call starts no tracking but fills the structure with the request in
        // force, whose hwndTrack names the tracked window.
        TRACKMOUSEEVENT query{sizeof query, TME_QUERY, nullptr, 0};
        TrackMouseEvent(&query);
        return query.hwndTrack;
    };
    const auto state = [q] { return static_cast<UINT>(SendMessageW(q, BM_GETSTATE, 0, 0)); };
    const auto moveTo = [q](int x, WPARAM buttons) {
        // MAKELPARAM keeps 16 bits of each coordinate: -50 travels as 0xFFCE and is read back as a
        // signed number, a point to the left of the key.
        SendMessageW(q, WM_MOUSEMOVE, buttons, MAKELPARAM(x, 10));
    };

    moveTo(10, 0);
    takeEvents(window);
    EXPECT_NE(tracked(), q) << "the pointer resting on the key is tracked";
    EXPECT_EQ(state() & BST_HOT, 0u);

    // The mouse messages are sent so that each has taken effect when the next line reads the
    // button's state; posted ones would still be waiting in the queue.
    SendMessageW(q, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_NE(state() & BST_PUSHED, 0u);
    moveTo(-50, MK_LBUTTON);  // off the key: let go of
    EXPECT_EQ(state() & BST_PUSHED, 0u);
    moveTo(10, MK_LBUTTON);  // back on it: taken again
    EXPECT_NE(state() & BST_PUSHED, 0u);
    SendMessageW(q, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    // Leaving the key and coming back during one press still counts as a single click, decided by
    // where the button is let go.
    EXPECT_THAT(takeEvents(window), ElementsAre(clickEvent(12)));
    EXPECT_NE(tracked(), q);
}

// A press held on a touch screen stays a press: Windows' press-and-hold gesture (a right click,
// its circle drawn under the finger) is off for the window and every key, by the tablet
// property and by the answer to the tablet's question. (Wine has no tablet service to ask, so
// only the property and the answer can be seen here.)
TEST_F(MainWindowTest, PressAndHoldIsOffForTheWindowAndEveryKey) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    std::vector<HWND> windows = children(main);
    // Guards the loop below: with a button missing, the check would otherwise silently cover fewer
    // keys.
    ASSERT_EQ(windows.size(), std::size(KeyLayout));
    windows.push_back(main);
    for (HWND shown : windows) {
        // The flag is stored in the property's handle value itself, not behind a pointer. A window
        // without the property gives null, which differs from the flag and so fails.
        EXPECT_EQ(reinterpret_cast<INT_PTR>(GetPropW(shown, L"MicrosoftTabletPenServiceProperty")),
                  INT_PTR{TABLET_DISABLE_PRESSANDHOLD})
            << windowText(shown);
        EXPECT_EQ(SendMessageW(shown, WM_TABLET_QUERYSYSTEMGESTURESTATUS, 0, 0),
                  LRESULT{TABLET_DISABLE_PRESSANDHOLD})
            << windowText(shown);
    }
}

TEST_F(MainWindowTest, ACloseRequestIsAnEventAndTheWindowStaysOpen) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_THAT(takeEvents(window), ElementsAre(CloseEvent));
    // The default handling of SC_CLOSE sends WM_CLOSE in turn, so the two routes meet, and one
    // request must still give one event and not two.
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);  // the Close entry of the window menu
    EXPECT_THAT(takeEvents(window), ElementsAre(CloseEvent));
    // DefWindowProcW answers WM_CLOSE by destroying the window, so the window survives only if the
    // message is kept from the default handling.
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(IsWindowVisible(main));
}

// The keys' buttons and their font, where the layout puts them.
void expectFullScreenKeys(HWND main, const FullScreenLayout& layout, int logPixelsY) {
    for (const KeyDef& unplaced : KeyLayout) {
        // The expected places are computed from the layout instead of being written out, so the
        // same check serves the real screen's size and the 640 by 400 of the resize test.
        const KeyDef key = fullScreenKey(unplaced, layout);
        SCOPED_TRACE(key.id);
        HWND button = GetDlgItem(main, key.id);
        // A failed ASSERT leaves only this helper: the remaining keys go unchecked, and the
        // calling test carries on with its next statement.
        ASSERT_NE(button, nullptr);
        RECT r{};
        GetWindowRect(button, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, key.x);
        EXPECT_EQ(r.top, key.y);
        EXPECT_EQ(r.right - r.left, key.width);
        EXPECT_EQ(r.bottom - r.top, key.height);
        LOGFONTW logFont{};
        const auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
        ASSERT_EQ(GetObjectW(font, sizeof(logFont), &logFont), static_cast<int>(sizeof(logFont)));
        EXPECT_EQ(logFont.lfHeight, fullScreenKeyFontHeight(logPixelsY, layout));
        EXPECT_STREQ(logFont.lfFaceName, L"Arial Rounded MT Bold");
    }
}

TEST_F(MainWindowTest, FullScreenItIsAPopupOverItsMonitorWithTheStripOnTopAndTheKeysBelow) {
    Win32MainWindow window(platform_, WindowMode::FullScreen);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // If the window lay on no monitor, MONITOR_DEFAULTTONULL would give null and the call would
    // fail, instead of the window being compared with a monitor it is not on.
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONULL), &monitor));
    // rcMonitor is the whole screen, while rcWork would leave out the taskbar, which a full-screen
    // window has to cover.
    const RECT& screen = monitor.rcMonitor;
    RECT outer{};
    GetWindowRect(main, &outer);
    EXPECT_TRUE(EqualRect(&outer, &screen))
        << outer.left << "," << outer.top << " " << outer.right << "," << outer.bottom;
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, screen.right - screen.left) << "no frame";
    EXPECT_EQ(client.bottom, screen.bottom - screen.top);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS), DWORD{WS_POPUP});
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE)), 0u);

    const FullScreenLayout layout =
        fullScreenLayout(screen.right - screen.left, screen.bottom - screen.top);
    // The keys' buttons and the strip, which is no tab stop: Tab walks the keys alone.
    const std::vector<HWND> windows = children(main);
    ASSERT_EQ(windows.size(), KeyLayout.size() + 1);
    HWND strip = nullptr;
    for (HWND child : windows) {
        // The strip is told from the buttons by its control identifier 0, a value no key has;
        // focusedKey relies on the same rule when it returns 0 for no key.
        if (GetDlgCtrlID(child) == 0) strip = child;
    }
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(strip, GWL_STYLE) & WS_TABSTOP, 0);
    RECT stripArea{};
    GetWindowRect(strip, &stripArea);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&stripArea), 2);
    const RECT top{0, 0, client.right, layout.stripHeight};
    EXPECT_TRUE(EqualRect(&stripArea, &top));
    expectFullScreenKeys(main, layout, platform_.logPixelsY);

    // Without a caption the close requests still come: Alt+F4 and the taskbar's Close.
    takeEvents(window);
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_THAT(takeEvents(window), ElementsAre(CloseEvent));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_THAT(takeEvents(window), ElementsAre(CloseEvent));

    // The close mark at the strip's right end: pressed, and let go.
    const int mark = layout.stripHeight / 2;
    // The strip begins at 0, 0 and is as wide as the client area, so main-window coordinates hold
    // for it too. With a strip 40 high and a client area 1024 wide, the point is 1004, 20.
    const LPARAM onMark = MAKELPARAM(client.right - mark, mark);
    PostMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, onMark);
    PostMessageW(strip, WM_LBUTTONUP, 0, onMark);
    EXPECT_THAT(takeEvents(window), ElementsAre(CloseMarkPressedEvent, CloseMarkReleasedEvent));
    // A touch elsewhere on the strip is nothing.
    PostMessageW(strip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mark, mark));
    PostMessageW(strip, WM_LBUTTONUP, 0, MAKELPARAM(mark, mark));
    EXPECT_THAT(takeEvents(window), IsEmpty());
}

TEST_F(MainWindowTest, FullScreenAChangeOfTheScreensSizeLaysTheStripAndTheKeysOutAgain) {
    Win32MainWindow window(platform_, WindowMode::FullScreen);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);

    // As Windows tells it: the primary screen's new width and height.
    PostMessageW(main, WM_DISPLAYCHANGE, 32, MAKELPARAM(640, 400));
    // The collected events do not matter here; the call is needed because the posted message takes
    // effect only once it is fetched.
    takeEvents(window);
    RECT client{};
    GetClientRect(main, &client);
    // The real screen has not changed, so these sizes can only come from the message, whose lParam
    // holds the width in its low word and the height in its high word.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 400);
    expectFullScreenKeys(main, fullScreenLayout(640, 400), platform_.logPixelsY);
}

TEST_F(MainWindowTest, AWaitWithATimeOutHandlesMessagesAndEndsWhenItPasses) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);
    constexpr std::chrono::milliseconds Short{20};

    EXPECT_EQ(window.waitEvent(Short), IgnoredEvent) << "nothing came";
    PostMessageW(main, WM_CLOSE, 0, 0);
    WindowEvent event = window.waitEvent(Short);
    // Other messages may end a wait with IgnoredEvent before the close request is reached, so it
    // is tried again. With 20 ms a round, 500 rounds bound this to about 10 seconds.
    for (int wait = 0; wait < 500 && event == IgnoredEvent; ++wait) event = window.waitEvent(Short);
    EXPECT_EQ(event, CloseEvent);
    PostQuitMessage(0);
    // A wait that merely timed out would give IgnoredEvent, so the CloseEvent shows that it was
    // WM_QUIT that ended this one.
    EXPECT_EQ(window.waitEvent(std::chrono::seconds(10)), CloseEvent) << "WM_QUIT ends waiting";
}

TEST_F(MainWindowTest, AWaitWithoutATimeOutEndsWhenAWatchedHandleIsSignalledAndMessagesStillCome) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);
    // A manual-reset event that starts unsignalled: once set it stays so until ResetEvent, so each
    // reset below is needed or the next wait would end at once.
    HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(changed, nullptr);
    window.watchSignalled(changed);

    // Signalled before the wait, from another thread during it: either way the wait ends
    // without an event, and waits again once the caller has reset it.
    SetEvent(changed);
    EXPECT_EQ(window.waitEvent(std::nullopt), IgnoredEvent);
    ResetEvent(changed);
    // The delay gives the wait below time to begin. Should the event be set earlier after all, it
    // stays signalled and the wait still ends.
    std::thread later([changed] {
        Sleep(50);
        SetEvent(changed);
    });
    EXPECT_EQ(window.waitEvent(std::nullopt), IgnoredEvent);
    // A std::thread must be joined before it is destroyed, or the program is terminated; after
    // this the thread is also done with the handle.
    later.join();
    ResetEvent(changed);
    EXPECT_EQ(window.waitEvent(std::chrono::milliseconds(20)), IgnoredEvent) << "the time-out";
    PostMessageW(main, WM_CLOSE, 0, 0);
    WindowEvent event = IgnoredEvent;
    // The empty braces are an empty optional, that is, no time-out: the count bounds the number of
    // rounds but not the time a single wait takes.
    for (int wait = 0; wait < 500 && event == IgnoredEvent; ++wait) event = window.waitEvent({});
    EXPECT_EQ(event, CloseEvent) << "the messages while the handle is watched";

    // The handle must be out of the watch list before CloseHandle below, since waiting on a closed
    // handle is an error. Setting the event again then shows that it is ignored.
    window.unwatchSignalled(changed);
    SetEvent(changed);
    EXPECT_EQ(window.waitEvent(std::chrono::milliseconds(20)), IgnoredEvent) << "the time-out";
    PostQuitMessage(0);
    // The event is still signalled here, so a handle that was still watched would end the wait
    // with IgnoredEvent instead.
    EXPECT_EQ(window.waitEvent(std::nullopt), CloseEvent) << "no longer ended by the handle";
    CloseHandle(changed);
}

TEST_F(MainWindowTest, SetTitleRetitlesTheWindow) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);

    window.setTitle(u"Pelorin-Tastatur (COM7, Keyer antwortet nicht)");
    EXPECT_EQ(windowText(main), L"Pelorin-Tastatur (COM7, Keyer antwortet nicht)");
    window.setTitle(u"Pelorin-Tastatur (COM7)");
    EXPECT_EQ(windowText(main), L"Pelorin-Tastatur (COM7)");
    window.destroy();
    window.setTitle(u"Pelorin-Tastatur (COM7)");  // without a window: nothing
}

TEST_F(MainWindowTest, TabCommandsWalkTheKeysInKeyIdOrderAndWrapRound) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    // The low word is the command and the 1 in the high word marks it as coming from an
    // accelerator. Sending the command directly tests the focus walk without the key translation,
    // which the next test covers.
    const auto focusNext = [&] { SendMessageW(main, WM_COMMAND, MAKEWPARAM(64001, 1), 0); };
    const auto focusPrevious = [&] { SendMessageW(main, WM_COMMAND, MAKEWPARAM(64002, 1), 0); };

    // Putting the focus on the main window itself is what makes no key focused; it is done again
    // before the backward step for the same reason.
    SetFocus(main);
    focusNext();
    EXPECT_EQ(focusedKey(main), 1) << "with no key focused, Tab goes to the first key";
    SetFocus(main);
    focusPrevious();
    EXPECT_EQ(focusedKey(main), 55) << "with no key focused, Shift+Tab goes to the last key";

    // The focus stands on key 55 after the step back above, so the first step forward wraps to 1
    // and a full round ends on 55 again, ready for the backward walk.
    std::vector<KeyId> forward;
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        focusNext();
        forward.push_back(focusedKey(main));
    }
    std::vector<KeyId> backward;
    for (std::size_t i = 0; i < KeyLayout.size(); ++i) {
        focusPrevious();
        backward.push_back(focusedKey(main));
    }
    std::vector<KeyId> expected;
    for (const KeyDef& key : KeyLayout) expected.push_back(key.id);
    EXPECT_THAT(forward, ::testing::ElementsAreArray(expected));  // 55 wraps to 1, then on
    // Going back starts from the last key, so that key comes last in the round. For keys 1, 2, 3
    // the reversal gives 3, 2, 1 and the rotation 2, 1, 3.
    std::reverse(expected.begin(), expected.end());
    std::rotate(expected.begin(), expected.begin() + 1, expected.end());
    EXPECT_THAT(backward, ::testing::ElementsAreArray(expected));  // from 55 down, 1 wraps to 55
    EXPECT_THAT(takeEvents(window), IsEmpty()) << "moving the focus presses nothing";
}

TEST_F(MainWindowTest, TabKeysGoThroughTheAcceleratorsAndShowTheFocusCues) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);
    // Installed after the start-up is drained, so the updates it records stem from the Tab keys
    // below. It begins with both cues hidden, because there is no update to see when they are
    // shown already.
    UiStateDouble cues(main, HiddenCues);

    SetFocus(GetDlgItem(main, 21));
    PostMessageW(GetDlgItem(main, 21), WM_KEYDOWN, VK_TAB, 0x000F0001);
    // The release goes to key 23, where the focus will be by then: the key after 21, since there
    // is no button 22. A real key release follows the focus in the same way.
    PostMessageW(GetDlgItem(main, 23), WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
    EXPECT_THAT(takeEvents(window), IsEmpty());
    EXPECT_EQ(focusedKey(main), 23);
    // The low word 2 is UIS_CLEAR and the high word 3 names both hide bits: clearing them makes
    // the focus rectangles and the accelerator underlines visible.
    EXPECT_THAT(cues.takeUpdates(), ElementsAre(0x30002u)) << "Tab shows the focus cues";

    PostMessageW(GetDlgItem(main, 23), WM_KEYDOWN, VK_TAB, 0x000F0001);
    takeEvents(window);
    EXPECT_EQ(focusedKey(main), 24);
    EXPECT_THAT(cues.takeUpdates(), IsEmpty()) << "the cues are shown already";

    // With Shift held, Tab goes back; any message fetched while a modifier is down shows the cues.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The high bit marks a key as held in this thread's keyboard state. Posting a WM_KEYDOWN for
    // Shift would not do that, so the table is written directly.
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    cues.setState(HiddenCues);
    PostMessageW(GetDlgItem(main, 24), WM_KEYDOWN, VK_TAB, 0x000F0001);
    EXPECT_THAT(takeEvents(window), IsEmpty());
    EXPECT_EQ(focusedKey(main), 23);
    // One hidden cue out of two is enough to call for an update, and a WM_NULL is enough to
    // trigger it while Shift is held. Together with the Tab before, that makes the two updates
    // expected.
    cues.setState(UISF_HIDEFOCUS);
    PostMessageW(main, WM_NULL, 0, 0);
    takeEvents(window);
    EXPECT_THAT(cues.takeUpdates(), ElementsAre(0x30002u, 0x30002u));
    // The keyboard state outlives the window and the test, so Shift has to be let go here or later
    // tests would run with it held.
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);

    PostMessageW(main, WM_NULL, 0, 0);
    cues.setState(HiddenCues);
    takeEvents(window);
    EXPECT_THAT(cues.takeUpdates(), IsEmpty()) << "no modifier, no Tab: the cues stay hidden";
}

// What the window answers when the button asks before painting a focused key in the Normal
// look: CDRF_SKIPPOSTPAINT leaves out the button's focus rectangle.
LRESULT answerToFocusedPaint(HWND main, KeyId key) {
    NMCUSTOMDRAW draw{};
    draw.hdr.hwndFrom = GetDlgItem(main, key);
    draw.hdr.idFrom = static_cast<UINT_PTR>(key);
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.hdc = GetDC(draw.hdr.hwndFrom);
    GetClientRect(draw.hdr.hwndFrom, &draw.rc);
    // Only the focus flag is set, neither selected nor hot, which makes this the resting look of a
    // focused key. The device context is a real one and is given back after the answer.
    draw.uItemState = CDIS_FOCUS;
    const LRESULT answer =
        SendMessageW(main, WM_NOTIFY, static_cast<WPARAM>(key), reinterpret_cast<LPARAM>(&draw));
    ReleaseDC(draw.hdr.hwndFrom, draw.hdc);
    return answer;
}

TEST_F(MainWindowTest, TheFocusCuesStartHiddenSoThatATouchedKeyShowsNoFocusRectangleUntilTab) {
    Win32MainWindow window(platform_);
    // The steps of openKeyboard are written out because the double must slip in between: it needs
    // the window's handle, yet has to be there before createKeys hides the cues.
    ASSERT_TRUE(window.open(Title));
    HWND main = FindWindowW(nullptr, wide(Title).c_str());
    ASSERT_NE(main, nullptr);
    UiStateDouble cues(main, 0);  // shown, as Wine starts a window
    ASSERT_TRUE(window.loadKeyFont());
    window.createKeys(KeyLayout);
    // The low word 1 is UIS_SET and the high word 3 names both hide bits, the counterpart of the
    // 0x30002 that shows them.
    EXPECT_THAT(cues.takeUpdates(), ElementsAre(0x30001u)) << "hidden once the keys are made";
    takeEvents(window);

    // Wine keeps no user-interface state (its WM_QUERYUISTATE answers 0 whatever it was
    // told), so the window's own record decides as well.
    cues.setState(0);
    SetFocus(GetDlgItem(main, 30));  // as a touch focuses the key
    // The reported state is 0, cues shown, and yet the rectangle is left out: that answer can only
    // come from what the window itself has recorded.
    EXPECT_EQ(answerToFocusedPaint(main, 30), CDRF_SKIPPOSTPAINT);

    PostMessageW(GetDlgItem(main, 30), WM_KEYDOWN, VK_TAB, 0x000F0001);
    takeEvents(window);
    EXPECT_EQ(focusedKey(main), 31);
    EXPECT_EQ(answerToFocusedPaint(main, 31), CDRF_DODEFAULT) << "Tab shows the rectangle";

    // A second top-level window on the same thread, there only to take the activation away from
    // the main window and give it back.
    HWND other = CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    SetActiveWindow(main);
    // Destroyed only after the main window is active again, so that its going does not move the
    // activation a further time.
    DestroyWindow(other);
    takeEvents(window);
    EXPECT_EQ(focusedKey(main), 31);
    EXPECT_EQ(answerToFocusedPaint(main, 31), CDRF_SKIPPOSTPAINT) << "hidden once left";
}

TEST_F(MainWindowTest, TheFocusedKeySurvivesDeactivationAndReactivation) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    SetFocus(GetDlgItem(main, 30));
    takeEvents(window);
    // A state of 0 means that the cues are shown, so the first deactivation has something to hide
    // and its update can be seen.
    UiStateDouble cues(main, 0);

    HWND other = CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_NE(focusedKey(main), 30);
    EXPECT_THAT(cues.takeUpdates(), ElementsAre(0x30001u)) << "deactivation hides the focus cues";

    SetActiveWindow(main);
    EXPECT_EQ(GetActiveWindow(), main);
    // On activation the default handling puts the focus on the top-level window itself, so key 30
    // has it again only because the window remembered the key and gave it back.
    EXPECT_EQ(focusedKey(main), 30);
    EXPECT_THAT(cues.takeUpdates(), IsEmpty());

    SetActiveWindow(other);
    EXPECT_THAT(cues.takeUpdates(), IsEmpty()) << "the cues are hidden already";
    SetActiveWindow(main);
    EXPECT_EQ(focusedKey(main), 30);
    DestroyWindow(other);
    EXPECT_THAT(takeEvents(window), IsEmpty());
}

TEST_F(MainWindowTest, SetKeyLabelChangesOnlyThatKeysTextAndIgnoresKeysWithoutButton) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    HWND speed = GetDlgItem(main, 48);
    const LRESULT font = SendMessageW(speed, WM_GETFONT, 0, 0);

    window.setKeyLabel(48, u"30");
    // The numbers 0 and 56 lie just outside the identifiers 1 to 55, and the others are gaps
    // between them. The loop below then shows that no neighbouring key took the text.
    for (KeyId none : {0, 22, 32, 33, 42, 56}) window.setKeyLabel(none, u"x");

    for (const KeyDef& key : KeyLayout) {
        const std::wstring expected = key.id == 48 ? L"30" : wide(key.label);
        EXPECT_TRUE(windowText(GetDlgItem(main, key.id)) == expected) << key.id;
    }
    EXPECT_EQ(SendMessageW(speed, WM_GETFONT, 0, 0), font);
    EXPECT_TRUE(windowText(main) == L"Pelorin-Tastatur (COM7)");
    EXPECT_THAT(takeEvents(window), IsEmpty());
}

TEST_F(MainWindowTest, ASystemColourChangeReachesEveryKey) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);

    // Started only now, so the log holds nothing from the opening of the window and the count
    // below concerns this one message.
    WindowProcedureLog log;
    SendMessageW(main, WM_SYSCOLORCHANGE, 0, 0);
    for (const KeyDef& key : KeyLayout) {
        const auto seen = log.entriesFor(GetDlgItem(main, key.id));
        // Windows sends this message to top-level windows only, so the main window has to pass it
        // on to its buttons. A count of 1 rules out a key left out as well as one told twice.
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const auto& e) { return e.message == WM_SYSCOLORCHANGE; }),
                  1)
            << key.id;
    }
}

// Sends the window WM_ENDSESSION from a thread of its own, as Windows does while the
// window's thread waits for messages: first that the session goes on, then that it ends.
class SessionEnd {
public:
    // The thread is started in the constructor's body, when every member already has its initial
    // value, because send may use them at once.
    explicit SessionEnd(HWND window) : window_(window) {
        thread_ = CreateThread(nullptr, 0, send, this, 0, nullptr);
    }
    // Closing the handle does not stop the thread, which works on this object, so runsWhenAnswered
    // must have returned before the object goes out of scope.
    ~SessionEnd() { CloseHandle(thread_); }
    // The thread and the action both hold this object's address and the handle has one owner, so a
    // copy could serve neither.
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // The action runs on the window's thread while send reads the count on its own, hence the
    // interlocked access. It holds a pointer to this object and must not be called after its end.
    std::function<void()> action() {
        return [this] { InterlockedIncrement(&actionRuns_); };
    }
    // Handles the window's messages until both are answered; how often the action had run
    // when the first and when the second was answered.
    std::pair<LONG, LONG> runsWhenAnswered(MainWindow& window) {
        while (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
            // Wakes when the thread ends or when any message arrives, sent ones included. The 5000
            // ms limit one round only; the loop goes on until the thread is done.
            MsgWaitForMultipleObjects(1, &thread_, FALSE, 5000, QS_ALLINPUT);
            // GetMessageW handles the sent messages, and returns with the posted one.
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            window.waitEvent(std::nullopt);
        }
        // The thread has ended, so its results can be read without interlocked access. Had it
        // never started, the loop would not run and both would still be -1.
        return {runsAtFirstAnswer_, runsAtSecondAnswer_};
    }

private:
    static DWORD WINAPI send(void* self) {
        auto& end = *static_cast<SessionEnd*>(self);
        SendMessageW(end.window_, WM_ENDSESSION, FALSE, 0);
        // SendMessageW returns only once the window has answered, so this is the count at that
        // moment. Exchanging 0 for 0 changes nothing and serves as an atomic read.
        end.runsAtFirstAnswer_ = InterlockedCompareExchange(&end.actionRuns_, 0, 0);
        SendMessageW(end.window_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        end.runsAtSecondAnswer_ = InterlockedCompareExchange(&end.actionRuns_, 0, 0);
        return 0;
    }

    HWND window_;
    HANDLE thread_ = nullptr;
    LONG actionRuns_ = 0;
    // The value -1 stands for not answered yet and cannot be confused with a count of 0 runs.
    LONG runsAtFirstAnswer_ = -1;
    LONG runsAtSecondAnswer_ = -1;
};

TEST_F(MainWindowTest, TheEndOfTheSessionRunsTheActionOnceBeforeTheAnswerAndIsNoClose) {
    Win32MainWindow window(platform_);
    HWND main = openKeyboard(window);
    ASSERT_NE(main, nullptr);
    takeEvents(window);

    SessionEnd end(main);
    // The thread may have sent its first message already, but a message from another thread is
    // handled only when this thread looks for messages. The action is therefore in place before
    // either one is handled.
    window.onSessionEnd(end.action());
    // No run after the message with FALSE, which says that the session goes on, and one run by the
    // time the message with TRUE is answered.
    EXPECT_EQ(end.runsWhenAnswered(window), std::make_pair(LONG{0}, LONG{1}));
    // Locals are destroyed in reverse order, so end goes before window. Taking the action out
    // first leaves the window no pointer to an object that is gone.
    window.onSessionEnd({});

    EXPECT_THAT(takeEvents(window), IsEmpty());
    EXPECT_TRUE(IsWindowVisible(main));
}

}  // namespace
}  // namespace pelorin
