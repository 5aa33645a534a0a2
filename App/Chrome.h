// Screen chrome: one frame of the screen (OnDraw) with the status bar, the
// status icons, the wave preview area, the long-press help and the timed
// tips, plus the tip interface every module uses and three clamping helpers.
//
// OnDraw composes the frame into the draw buffer under param_mutex, on the
// UI thread only (it refuses any other thread while the UI loop runs; a
// loader that shows progress draws only its bar, ShowProgressBar). SetTip
// may be called from any thread that holds param_mutex.
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"

// How long a tip and a long-press help text stay.
#define TIP_SHOW_MS 3000u
#define HELP_SHOW_MS 20000u
// Tips up to this index (the help texts and before) go with the next short
// key press; later ones (carrier limits, errors) only with their deadline.
#define TIP_SHORT_PRESS_CLEARS TI_Ok_Help

// Tips are left-aligned and vertically centred in their box; help texts
// over the full parameter area start at its top left, inset by
// HELP_TEXT_INSET. Both wrap at word units (a character wrap would split
// English words).
#define TIP_TEXT_FLAGS (GUI_TA_LAX | GUI_TA_LEFT | GUI_TA_VCENTER)
#define HELP_TEXT_FLAGS (GUI_TA_LEFT | GUI_TA_TOP)
#define HELP_TEXT_INSET 5

// Shows a UI text as a framed tip for TIP_SHOW_MS; 0 clears it.
void SetTip(TEXT_INDEX tip);
// The tip followed by " n/total" (n of total things it tells of).
void SetTipCount(TEXT_INDEX tip, int n, int total);
// Tip shown now (0 none).
int GetTip();
// Counts the tips shown (SetTip with a tip): a caller sees whether its action
// showed one.
uint32_t TipsShown();
// Its text as shown (with its count).
const UI_CHAR* GetTipText();

void OnDraw(GUIInfo* ui);
// The UI loop's thread draws; while it is bound, OnDraw on any other thread
// draws nothing (bind 0 releases it when the loop ends).
void BindDrawThread(int bind);
// 1 when OnDraw may draw on the calling thread.
int IsDrawThread();

enum enumStateBarLine { eSB_Top = 0, eSB_Mid = 1, eSB_bottom = 2 };
void OnDrawStatusBar(GUIInfo* ui);
void OnDrawChStatusBar(GUIInfo* ui, CH_ID ch);
// A cell of a channel's half of the status bar: col 0 the middle third,
// col 1 the right third, col -1 the left third (the channel's name).
CRct GetStatusBarRang(CH_ID ch, enumStateBarLine line, int col);
void OnDrawStatusImg(GUIInfo* ui);
void OnDrawWave(GUIInfo* ui, CH_ID ch);
void OnDrawActiveIndicator(GUIInfo* ui);
void OnDrawTip(GUIInfo* ui);
void OnDrawHelpInfo(GUIInfo* ui);
// Help texts of soft key F1+key and side key VF1+key: of what the key shows
// (the page or item under it, the side button), 0 when nothing applies.
int GetHButtonHelpIndex(GUIInfo* ui, int key);
int GetVButtonHelpIndex(GUIInfo* ui, int key);
// The rectangle a help text fills over the full parameter area, and the
// text drawn there (the Help item, the channel-copy confirmation).
CRct HelpTextRect();
void DrawHelpText(const UI_CHAR* text);

// The progress bar of a long load or copy, drawn and shown at once outside
// the UI loop's swap; percent 0..100.
void ShowProgressBar(int percent);
