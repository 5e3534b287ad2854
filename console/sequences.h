#pragma once

// The terminal control sequences the console layer sends.
namespace console::seq {

inline constexpr char csi[] = "\x1b[";
inline constexpr char hideCursor[] = "\x1b[?25l";
inline constexpr char showCursor[] = "\x1b[?25h";
inline constexpr char wrapOff[] = "\x1b[?7l";
inline constexpr char wrapOn[] = "\x1b[?7h";
inline constexpr char syncBegin[] = "\x1b[?2026h";
inline constexpr char syncEnd[] = "\x1b[?2026l";
inline constexpr char home[] = "\x1b[H";
inline constexpr char clearAll[] = "\x1b[2J";
// Parameterised moves end in one of these after their count.
inline constexpr char cursorUp = 'A';
inline constexpr char cursorDown = 'B';
inline constexpr char cursorForward = 'C';
inline constexpr char cursorBack = 'D';
inline constexpr char cursorPosition = 'H';
// The medium-shade block U+2592 in UTF-8.
inline constexpr char shadeUtf8[] = "\xE2\x96\x92";

}  // namespace console::seq
