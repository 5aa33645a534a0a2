// Key input: key codes, the scan-code map, the 8-entry key queue with knob
// merging, long-press timing, the key click and the remote key locks.
//
// A channel's remote-change key (KeyRemote with the channel) is queued once:
// while one waits, another adds nothing, since the apply step reads the
// settings when it runs. One that finds the queue full is kept aside and
// handed out once the queue has run empty, so no remote change is lost.
//
// The FPGA reports a key by a signal and a scan code in its key register. The
// signal handler only reads the register and hands the byte to the key pump
// thread, which queues it; the UI thread pops one key per loop pass.
#pragma once

#include <cstddef>
#include <cstdint>

enum KBD_KEY {
    KeyF1 = 0, KeyF2 = 1, KeyF3 = 2, KeyF4 = 3, KeyF5 = 4, KeyF6 = 5,
    KeyVF1 = 6, KeyVF2 = 7, KeyVF3 = 8, KeyVF4 = 9,
    KeyOK = 10, KeyMenu = 11, KeyUtility = 12,
    KeySymbol = 45, KeyDot = 46,
    Key0 = 48, Key1 = 49, Key2 = 50, Key3 = 51, Key4 = 52, Key5 = 53, Key6 = 54, Key7 = 55,
    Key8 = 56, Key9 = 57,
    KeyUp = 58, KeyDown = 59, KeyLeft = 60, KeyRight = 61,
    KeyCH1 = 62, KeyCH2 = 63, KeyTrigger = 64, KeyCounter = 65,
    KeyRepaintAll = 250, KeyVirtual = 250, KeyRepaint = 251, KeyRepaintDelay = 252,
    KeyRepaintDelay2s = 253, KeyNULL = 254, KeyRemote = 255,
};

// Key words (the queue, OnKey): the key, KEY_LBIT set for a long press;
// from KeyVirtual up the pseudo-keys, never a long press.
#define KEY_MASK 0x7Fu
#define KEY_LBIT 0x80u
// Scan codes of the key register: the key's position in KeyMap (KEY_RMASK),
// both KEY_RLBIT bits set when the FPGA reports the key held; from
// KeyVirtual up a pseudo-key, queued as it is.
#define KEY_RMASK 0x3Fu
#define KEY_RLBIT 0xC0u
#define KEY_POSITIONS (KEY_RMASK + 1)
#define KEY_BUFF_SIZE 8
#define KEY_VALUE_ADDR 0x300

struct KEY_INFO {
    uint32_t RxTime;
    uint32_t Key;
    uint8_t FKey;
    uint8_t repeat;
    uint8_t local;
};

struct KEY_BUFF {
    KEY_INFO BUFF[KEY_BUFF_SIZE];
    uint32_t WriteCnt;  // with the queue's mutex held, as the entries
    uint32_t ReadCnt;
};

struct KeyLockMap {
    const char* name;
    KBD_KEY key;
    uint8_t IsLongPress;
    uint8_t Lock;
};

enum eKeyLockType { eKLT_NONE = 0, eKLT_LOCK = 1, eKLT_LOCKH = 2, eKLT_LOCKT = 3, eKLT_LOCKHT = 4 };

extern const KBD_KEY KeyMap[KEY_POSITIONS];
// The lockable keys, in the order of the lock flags SCPI and the PC link
// report.
constexpr int InfoKeyMapSize = 32;
extern KeyLockMap InfoKeyMap[InfoKeyMapSize];

// Queue
void __KeyIRQ(int signal);
void AppendFKey(uint8_t key);
void AppendKey(uint32_t key);
void AppendOneKey(uint32_t key, uint8_t FKey, uint8_t local);
bool KeybufferIsEmpty();
bool KeybufferIsFull();
// One key taken from the queue for the UI loop.
struct TakenKey {
    uint32_t word;       // the key word (KeyNULL: the queue was empty)
    int8_t step;         // knob steps merged into it
    uint8_t local;       // from the front panel
    uint64_t remoteSeq;  // a remote-change key: the channel's changes it applies
};
// Takes the next key, timing a front-panel key still held (up to about
// 500 ms; call it without param_mutex). The UI state is not touched: the
// caller hands the key over and runs it under one hold of param_mutex, so no
// remote key replay in between can replace it.
TakenKey TakeOneKey();
// With param_mutex held: the key's click (when the beep is on) and the key in
// the UI state for OnKey.
void HandOverKey(const TakenKey& k);
// After the key ran: a remote-change key's changes count as applied, a
// front-panel key as taken (BoardKeyTaken).
void KeyDone(const TakenKey& k);
// TakeOneKey and HandOverKey (taking param_mutex): the key word.
uint32_t PopOneKey();

// Remote changes and the UI loop that applies them. Every remote-change key
// queued counts as an accepted change of its channel; it is applied once the
// UI loop has run the key taken after it (KeyDone). RemoteApplyLoop tells
// whether a UI loop runs to apply them.
void RemoteApplyLoop(bool running);
// Waits until every remote change accepted so far has been applied (at once
// when no UI loop runs), at most about 2 s: a UI loop busy for long delays a
// reply, never holds it. False when the time ran out. Never call it with
// param_mutex held.
bool RemoteChangesApplied();
// The same for a caller that may hold param_mutex (a query being answered
// inside a message or a frame): when a change accepted so far is still to be
// applied, the lock is released for the wait and held again on return.
bool RemoteChangesAppliedReleasing();
// Starts the thread that queues the scan codes the key signal delivers.
void KeyPumpStart();
// Resets the queue and the locks (start of a test or of the program).
void KeyInputReset();

// Locks. The lock deadline (GetTimems) of SetKeyLocalTimer: 0 no lock,
// kLockForever a lock until it is lifted.
constexpr uint32_t kLockForever = 0xFFFFFFFFu;
void SetKeyLocalTimer(uint32_t time);
void AddKeyLocalTimer(uint32_t time);
int SetRealKeyLock(uint32_t realkey, uint8_t lock);
int GetRealKeyLock(uint32_t realkey);
int IsLockAllKey();
int GetRealKeyLockAll(uint8_t* buffer, size_t size);
int ScpiGetRealKeyLockAll(uint8_t* buffer, size_t size);
int GetKeyLockType();

// LED state of lockable keys
int GetKeysStatus(uint8_t* buffer, uint32_t key);
uint32_t GetKeyAllLedStatus();

// Remote key words
uint32_t AddCHToMsgRemote(uint32_t ch, uint32_t msg);
uint32_t GetCHFromMsgRemote(uint32_t msg);
uint32_t GetKeyMsgFromRemoteMsg(uint32_t msg);
