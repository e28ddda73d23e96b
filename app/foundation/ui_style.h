#pragma once
#include <array>
#include <string>
// The program's look on top of the interface library's dark preset (blue-grey
// with a teal accent, rounder corners), its interface font, and the small
// drawing helpers that many panels share.
#include <imgui.h>

#include <filesystem>
#include <vector>

struct ImVec2;

// Applies the colours and sizes to the current interface context.
void ApplyUiStyle();

// Adds the interface font at sizePx (the program passes 18) to the current
// context's font atlas: the first of SystemUiFontFiles() that loads, with the
// glyphs of InterfaceGlyphRanges(). Gives the UTF-8 path of the loaded file, valid until the next
// call, or "" when none loaded and the library's built-in font (ASCII only)
// was added instead. Call outside a frame (the atlas is locked during one).
const char* LoadSystemUiFont(float sizePx);

// The characters the interface font holds: the letters, punctuation and signs
// of the six interface languages and every character of the built-in texts.
// Lives as long as the program.
const ImWchar* InterfaceGlyphRanges();

// The same over a given list of candidate files, tried in order: a file is
// taken when it is a regular file holding a TrueType or OpenType font.
const char* LoadUiFontFromFiles(const std::vector<std::filesystem::path>& candidates, float sizePx);

// A tooltip with the formatted text wrapped at 24 font sizes; the caller
// decides when (usually when the previous item is hovered).
void ShowWrappedTooltip(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The interface's tooltips wrap at this many font sizes unless a window says otherwise.
inline constexpr float kTooltipWrapFontSizes = 24.0f;

// When the previous item is hovered (disabled items too): a tooltip with the
// translation of the key, unformatted, wrapped at 24 font sizes (or at the
// number of font sizes given).
void ShowKeyTooltip(const char* key);
void ShowKeyTooltip(const char* key, float wrapFontSizes);

// The orientation dialog, the ground points panel and the accuracy comparison
// wrap their tooltips at this many font sizes.
inline constexpr float kPanelTooltipWrapFontSizes = 26.0f;

// ShowKeyTooltip wrapped at kPanelTooltipWrapFontSizes.
void ShowTooltip(const char* key);

// The interface's short hover delay, in seconds.
inline constexpr double kShortHoverDelay = 0.15;

// True once the previous item (a disabled one too) has stayed under the mouse
// for the short hover delay of 0.15 s; while it waits, the frame that will show
// the tooltip is asked for.
bool ItemHoveredForShortDelay();

// A tooltip with the text, unformatted, wrapped at 24 font sizes (or at the
// number given); the caller decides when.
void ShowTextTooltip(const char* text);
void ShowTextTooltip(const char* text, float wrapFontSizes);

// The middle of the previous item in screen pixels: when it differs from
// `last` it is kept there and logged as the label followed by "x,y", so
// that scripted walks click the control where it is now.
void LogItemPlaceWhenMoved(const std::string& label, std::array<float, 2>& last);

// A button with a 2-pixel accent frame; true when pressed.
bool PrimaryButton(const char* label);
bool PrimaryButton(const char* label, const ImVec2& size);

// A progress bar without a measure: a quarter of its width runs along it,
// once every 1.5 s, under the overlay text (the bar asks for the frames of its
// steps; frame loop's thread). The interface library's own bar
// only fills by a fraction (0 to 1); a negative one shows it empty.
void IndeterminateProgressBar(const ImVec2& size, const char* overlay);
// The running part of that bar at the time (seconds) over a bar from x0 to
// x1: its left and right ends, clipped to the bar.
std::array<float, 2> IndeterminateSpan(double time, float x0, float x1);
