// The Exp page: a wave defined by an expression in x, evaluated from a start
// to an end value across one period, with its own on-screen editor.
//
// The page holds the start and end values (each stored in radians and in
// degrees, the item's alternative choosing which one is entered), the
// expression item and the shared frequency, level and phase items. The
// expression item opens a pop-up editor on the pop-up stack: the soft keys
// offer the tokens that may follow the character at the cursor (the token
// group of ExpStrAnalyze), the side keys OK, Cancel, Clear and Next; digits,
// the point and the sign are typed in place. Only a text CheckExpPlayable
// accepts is stored (a range change that would make the stored text
// unplayable is refused the same way). CheckExpStr is also the check of the
// wave-table generation; the remote paths store through CheckExpPlayable.
//
// Runs under param_mutex (UI thread or a remote command thread); the editor
// state (token group, its page, the error position) is single and belongs to
// the UI thread.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// Longest expression: the stored field with its terminator.
#define EXP_STR_MAX (sizeof AnalogChannel::ExpStr - 1)

// Syntax check: 1 with *index -1 for a valid expression, else 0 with *index
// at the position of the offending character.
int CheckExpStr(const char* text, int* index);
// Whether text may become ch's expression: CheckExpStr accepts it (else 0
// with *index at the offending character) and it can be evaluated over the
// channel's interval (else 0 with *index -1, and the tip TI_Err_OutOfDefine).
// The editor, the start and end items and the remote paths store nothing
// else, so the stored expression is always the one its table was made from.
int CheckExpPlayable(CH_ID ch, const char* text, int* index);

// Token group at a position of a text.
enum ExpStrType {
    EST_Start = 0,           // at the start, after "(" or on another character
    EST_Num = 1,             // on a digit, ".", "x" or ")" with balanced brackets
    EST_Opt = 2,             // on an operator
    EST_Fun = 3,             // on a letter of a function name
    EST_MissingBracket = 4,  // on a digit, "." or "x" while brackets are open
};
ExpStrType ExpStrAnalyze(const char* text, int pos);
// The length of the function name text starts with when "(" follows it, else 0.
int IsFunStr(const char* str);

// The token-group table.
#define OPT_GROUP_SIZE 100
struct COptGroupName {
    const char* name;
    const char* suffix;  // appended after the name
    int suffixOffset;    // added to the name length to place the cursor
};
void MakeOptGroupName(int type);
int GetOptGroupNameTatol();
// Entry text (name and suffix, in a static buffer), its length and the
// cursor offset; null past the table.
const char* OptGroupNameStr(int index, int* len, int* offset);
void OptGroupNameAdd(const char* name, const char* suffix, int suffixOffset);
void OptGroupNameAddBaseOpt();
void OptGroupNameAddFuns();
// First entry on the soft keys and the error position (-1 none).
int GetOptGroupPage();
int GetExpErrPos();

// Start and end items: SetValue, and the remote setters (unit UintARRadian
// or UintARAngle, -1 the alternative in use).
void SetRadianAngleValue(CH_ID ch, const CstMixParam* obj, double value, int unit);
void SetStartRadianAngle(CH_ID ch, double value, int unit);
void SetEndRadianAngle(CH_ID ch, double value, int unit);

// The editor and the item.
OPT_INFO OnKeyMenuExp(GUIInfo* ui);
void OnKeyExpEdit(GUIInfo* ui);
void OnDrawExpEdit(GUIInfo* ui);
void OnDrawExpStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawExpEditVButton(GUIInfo* ui);
void OnDrawExpEditHButton(GUIInfo* ui);
// Whether str1 followed by strAdd, wrapped in the window, is taller than it.
bool IsExpStrWindowFull(const char* str1, const char* strAdd);
// Whether the number around pos already holds a "." or an "x".
bool IsStrFloatValue(const char* text, int pos);
// Byte move of overlapping ranges.
void memcpyEx(void* dst, const void* src, int n);

// Page callbacks.
void UpdateHMenusExp(GUIInfo* ui);
OPT_INFO CheckExp(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO ExeExp(CH_ID ch);
void OnDrawWaveExp(GUIInfo* ui, CH_ID ch);
void OnDrawMixParamExp(GUIInfo* ui);
void OnDrawHMenusExp(GUIInfo* ui, int drawButtons);
// Soft keys follow the rows: ExpStart, ExpEnd and ExpStr on the first page,
// the frequency, level and phase items (or DC) on the second.
OPT_INFO OnKeyHMenusExp(GUIInfo* ui);

extern const CstMixParam ExpStart, ExpEnd, ExpStr;
extern const DataInfo DataInfoExpStart[2], DataInfoExpEnd[2];
// The item lists (for tests).
extern CstMixParams ExpParams;
extern const CstMixParam* const ExpParam[7];
extern const CstMixParam* const ExpParamDC[4];

// Power-up state of the editor.
void ExpPageReset();
