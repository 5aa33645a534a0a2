// Key dispatch and the apply step.
//
// OnKey is the one entry point for a key: the UI loop calls it for every key
// it pops and remote control through OnKeyImmediately. A key goes to the top
// pop-up first, then to the global keys (Menu, Utility, channel keys,
// Trigger), else to the current vertical menu; then the apply step turns the
// changed settings into hardware state: page checks, wave-table regeneration
// and CRC-gated uploads, the sync output, the pages' register sequences for
// the channel and, when tracked, coupled or added, for the other channel,
// re-synchronisation and the outputs. It programs a channel when a change of
// that channel is pending (IsChangePending, App/SysParamSave.h), so a change
// of the other channel waits for its own step. RemoteMsgHandle runs the same
// step for a channel changed by remote control. Everything here runs under
// param_mutex and takes no lock itself.
#pragma once

#include "App/Menu.h"

void OnKey(GUIInfo* ui);
// Runs OnKey at once with the key word (the caller holds param_mutex).
void OnKeyImmediately(int key);
// The apply step for a KeyRemote key word (changed channel in the word).
void RemoteMsgHandle(GUIInfo* ui);
// Programs the sync output for a channel.
void SetSync(CH_ID ch);

// The keypad access sequence: '.', '-' and digits, collected until it is as
// long as the access code (SUPER_USER_CODE_LEN characters), then compared
// with the code kept in SUPER_USER_KEY_FILE (a 16-byte salt and the 32-byte
// BLAKE2b hash of the code keyed by it, in hexadecimal, blank-separated: the
// code itself is never stored). The result is SuperUserCMD; any other key
// below KeyRepaintAll clears the flag and the sequence.
#define SUPER_USER_CODE_LEN 5
#define SUPER_USER_KEY_FILE "/AppData/SuperUser.key"
extern bool SuperUserCMD;
void OnKeyCmdSysm(char key);
// Power-up state: no sequence, flag clear.
void KeyDispatchReset();

// Pop-up stack: at most POP_MENU_DEPTH handler pairs. Push and Pop return 0
// when the stack is full or empty; PopOnKey and PopOnDraw call the top
// entry's handler and return 1, or 0 when there is none.
int Push(GUIInfo* ui, PopHandlerFn onKey, PopHandlerFn onDraw);
int Pop(GUIInfo* ui);
int PopOnKey(GUIInfo* ui);
int PopOnDraw(GUIInfo* ui);
