// SPDX-License-Identifier: MIT
// The terminal control sequences the console layer sends.
#pragma once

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
inline constexpr char lineDrawing[] = "\x1b(0";
inline constexpr char ascii[] = "\x1b(B";
// Undone on every road out, in case a frame was cut short: its character set and its
// synchronized output.
inline constexpr char endCutFrame[] = "\x1b(B\x1b[?2026l";
// The kitty keyboard protocol: the query, and entering and leaving "disambiguate escape codes".
inline constexpr char queryKeyboard[] = "\x1b[?u";
inline constexpr char queryAttributes[] = "\x1b[c";
// The final bytes of the replies to those two queries, each after CSI ? and numbers.
inline constexpr char keyboardReplyFinal = 'u';
inline constexpr char attributesReplyFinal = 'c';
inline constexpr char keyboardDisambiguate[] = "\x1b[>1u";
inline constexpr char keyboardPop[] = "\x1b[<u";
// Copy Rectangular Area (DECCRA): CSI top;left;bottom;right;page;top;left;page then this. A
// terminal has it where its reply to `queryAttributes` gives the class of a VT420 or later and
// lists `rectangularEditing`; xterm lists it as a VT220 too, and there copies nothing.
inline constexpr char copyRectangle[] = "$v";
inline constexpr int rectangularEditing = 28;
inline constexpr int vt420Class = 64;
// Parameterised moves end in one of these after their count.
inline constexpr char cursorUp = 'A';
inline constexpr char cursorDown = 'B';
inline constexpr char cursorForward = 'C';
inline constexpr char cursorBack = 'D';
inline constexpr char cursorPosition = 'H';
// The medium-shade block U+2592 in UTF-8, and in the line-drawing character set.
inline constexpr char shadeUtf8[] = "\xE2\x96\x92";
inline constexpr char shadeLineDrawing = 'a';

}  // namespace console::seq
