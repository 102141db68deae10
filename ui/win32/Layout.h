#pragma once

namespace drelvan {

// Places and sizes of the 96-dpi design, in pixels.
struct Place {
  int left;
  int top;
  int width;
  int height;
};

// The window on the screen, its frame included.
inline constexpr Place WindowPlace{205, 129, 492, 308};

// The controls' IDs, in the order the window creates them, which is also their tab order.
enum ControlId : int {
  FlashHexId = 101,
  Memo1Id,
  RadioButton1Id,
  RadioButton2Id,
  EraseId,
  FlashBinId,
};

// Where each control sits in the client area. The radio buttons are 17 px high rather than
// 9 px so that their captions can be read; their places and widths are kept, so RadioButton1
// still reaches 17 px into RadioButton2.
struct ControlLayout {
  ControlId id;
  const wchar_t* caption;
  Place place;
};

inline constexpr ControlLayout Controls[] = {
    {FlashHexId, L"Flash hex", {16, 232, 89, 25}},
    {Memo1Id, L"", {16, 16, 449, 209}},
    {RadioButton1Id, L"COM1", {336, 240, 73, 17}},
    {RadioButton2Id, L"COM2", {392, 240, 57, 17}},
    {EraseId, L"Erase", {224, 232, 89, 25}},
    {FlashBinId, L"Flash bin", {120, 232, 89, 25}},
};

constexpr const ControlLayout& LayoutOf(ControlId id) { return Controls[id - FlashHexId]; }

// The log's fixed-pitch font and its character height.
inline constexpr const wchar_t* LogFontFace = L"Courier New";
inline constexpr int LogFontHeight = 11;

}  // namespace drelvan
