// Window-system vocabulary of the engine: the value types and message, key and
// drawing constants that the editor and the window procedures are written in.
// The values are the classic ones, so that hosts forwarding input speak the
// same numbers. Handles point at our own objects (virtual windows, drawing
// contexts and drawing objects of cad/platform), never at an OS resource.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;

// 0x00BBGGRR: red in the low byte.
using COLORREF = std::uint32_t;

struct POINT {
  LONG x;
  LONG y;
};
// The window code treats right and bottom as exclusive: the width is right - left, and a rectangle
// with right <= left or bottom <= top is empty.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct SIZE {
  LONG cx;
  LONG cy;
};

// Each part is cut to its low 8 bits, not clamped, so 256 becomes 0. RGB(1, 2, 3) gives
// 0x00030201, the reverse byte order of the window surface's pixels.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }
constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
// Takes bits 16 to 31 only; on a 64-bit system the upper half of the value is ignored.
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// Packs two 16-bit halves: 64 and 48 give 0x00300040. Larger values lose their upper bits, and a
// negative coordinate such as -1 is stored as 0xFFFF, so a reader who wants the sign must convert
// the half to a signed 16-bit type.
constexpr LPARAM MAKELPARAM(unsigned lo, unsigned hi) { return LPARAM((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)); }

// Declared only, so that handles can be passed around without the definitions. Each handle is a
// pointer to its own type, so the compiler rejects a window where a drawing context is wanted.
struct VWindow;
struct DeviceContext;
struct GdiObject;
struct GdiPen;
struct GdiBrush;
struct GdiBitmap;
struct GdiRegion;
struct GdiFont;
using HWND = VWindow*;
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HPEN = GdiPen*;
using HBRUSH = GdiBrush*;
using HBITMAP = GdiBitmap*;
using HRGN = GdiRegion*;
using HFONT = GdiFont*;
using HCURSOR = std::intptr_t;  // a cursor shape id; the host draws it
using HMENU = void*;
using HGLRC = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Messages.
constexpr UINT WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_ERASEBKGND = 0x0014, WM_SETCURSOR = 0x0020, WM_NCDESTROY = 0x0082,
               WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_COMMAND = 0x0111,
               WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_MOUSEMOVE = 0x0200,
               WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
               WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
               WM_MOUSEWHEEL = 0x020A, WM_MOUSELEAVE = 0x02A3;

// Combo box messages and notification (the engine's own combo boxes).
constexpr UINT CB_ADDSTRING = 0x0143, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
               CB_RESETCONTENT = 0x014B, CB_SETCURSEL = 0x014E, CB_GETITEMDATA = 0x0150,
               CB_SETITEMDATA = 0x0151;
// Travels in the high word of WM_COMMAND's WPARAM, that is as 0x00010000.
constexpr WORD CBN_SELCHANGE = 1;
// Also what CB_GETCURSEL answers when no item is selected.
constexpr LRESULT CB_ERR = -1;

// Mouse key-state flags.
constexpr UINT MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
               MK_MBUTTON = 0x0010;

// Virtual keys.
constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
              VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B,
              VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
              VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
              VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F1 = 0x70;

// Window styles.
constexpr DWORD WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_BORDER = 0x00800000,
                WS_HSCROLL = 0x00100000, WS_VSCROLL = 0x00200000, WS_EX_CLIENTEDGE = 0x00000200,
                WS_POPUP = 0x80000000, WS_DLGFRAME = 0x00400000, WS_SYSMENU = 0x00080000,
                WS_THICKFRAME = 0x00040000, WS_EX_TOOLWINDOW = 0x00000080;
// Negative, so they cannot be mistaken for byte offsets counted from 0.
constexpr int GWLP_USERDATA = -21, GWL_STYLE = -16;
// ShowWindow hides on SW_HIDE and shows on any other value.
constexpr int SW_HIDE = 0, SW_SHOW = 5, SW_SHOWNA = 8;
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;
// Device capability indexes.
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90,
              PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113;

// Pens, brushes, raster operations, text.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5;
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// The value less one is a truth table of four bits, indexed by 2 * pen bit + destination bit.
// R2_COPYPEN gives 12, binary 1100: the result is set exactly where the pen is. R2_XORPEN gives 6,
// binary 0110: set where the two differ.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
// ALTERNATE fills where a ray crosses the outline an odd number of times, WINDING where the signed
// crossings do not cancel. An area circled twice in the same direction is filled only by WINDING.
constexpr int ALTERNATE = 1, WINDING = 2;
// One horizontal and one vertical value are joined by OR, but the values share bits: TA_CENTER
// contains TA_RIGHT, and TA_BASELINE contains TA_BOTTOM. A test must therefore compare the whole
// group, as in (align & 6) == TA_CENTER, and not look at a single bit.
constexpr UINT TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
// Bits 16 to 23 are a truth table indexed by 4 * pattern + 2 * source + destination bit. SRCCOPY
// has 0xCC, which is set wherever the source bit is, and DSTINVERT has 0x55, set wherever the
// destination bit is clear.
constexpr DWORD SRCCOPY = 0x00CC0020, PATCOPY = 0x00F00021, SRCINVERT = 0x00660046, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062, DSTINVERT = 0x00550009;
constexpr int GM_COMPATIBLE = 1, GM_ADVANCED = 2;
// The values are not consecutive: 3 and 4 have no name here, so they cannot serve as a dense table
// index.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_COPY = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_GUI_FONT = 17;

// Scroll codes.
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
              SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;

// Message-box answers and styles.
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
// The button set lies in the low four bits and the icon in the next four, so MB_YESNO with
// MB_ICONQUESTION is 0x24. MB_ICONWARNING equals the error and question bits together, so the icon
// has to be compared under the mask 0xF0.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
               MB_TOPMOST = 0x40000, MB_TASKMODAL = 0x2000;
