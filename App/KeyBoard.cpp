// Key input: queue, long-press timing, locks and the key-signal path.
#include "App/KeyBoard.h"

#include "App/ParamAccess.h"
#include "App/Menu.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "platform/BoardControl.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/Startup.h"
#include "platform/TimeUtil.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

const KBD_KEY KeyMap[KEY_POSITIONS] = {
    /* 0 */ KeyMenu, KeyF1, KeyNULL, Key7, Key8, Key9, KeyNULL, KeyNULL,
    /* 8 */ KeyVF1, KeyF2, KeyNULL, Key4, Key5, Key6, KeyNULL, KeyNULL,
    /* 16 */ KeyVF2, KeyF3, KeyNULL, Key1, Key2, Key3, KeyNULL, KeyNULL,
    /* 24 */ KeyVF3, KeyF4, KeyNULL, KeyDot, Key0, KeySymbol, KeyNULL, KeyNULL,
    /* 32 */ KeyUtility, KeyF5, KeyCH2, KeyTrigger, KeyCH1, KeyNULL, KeyNULL, KeyNULL,
    /* 40 */ KeyVF4, KeyF6, KeyOK, KeyRight, KeyLeft, KeyNULL, KeyUp, KeyNULL,
    /* 48 */ KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyDown, KeyNULL,
    /* 56 */ KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL, KeyNULL,
};

// Columns: name, key, has a long press (the knob's Up and Down have none),
// lock flag.
KeyLockMap InfoKeyMap[] = {
    {"KeyCH1", KeyCH1, 1, 0},       {"KeyCH2", KeyCH2, 1, 0},       {"KeyRight", KeyRight, 1, 0},
    {"KeyLeft", KeyLeft, 1, 0},     {"KeyOK", KeyOK, 1, 0},         {"KeySymbol", KeySymbol, 1, 0},
    {"Key0", Key0, 1, 0},           {"Key1", Key1, 1, 0},           {"Key2", Key2, 1, 0},
    {"Key3", Key3, 1, 0},           {"Key4", Key4, 1, 0},           {"Key5", Key5, 1, 0},
    {"Key6", Key6, 1, 0},           {"Key7", Key7, 1, 0},           {"Key8", Key8, 1, 0},
    {"Key9", Key9, 1, 0},           {"KeyDot", KeyDot, 1, 0},       {"KeyF1", KeyF1, 1, 0},
    {"KeyF2", KeyF2, 1, 0},         {"KeyF3", KeyF3, 1, 0},         {"KeyF4", KeyF4, 1, 0},
    {"KeyF5", KeyF5, 1, 0},         {"KeyF6", KeyF6, 1, 0},         {"KeyMenu", KeyMenu, 1, 0},
    {"KeyVF1", KeyVF1, 1, 0},       {"KeyVF2", KeyVF2, 1, 0},       {"KeyVF3", KeyVF3, 1, 0},
    {"KeyVF4", KeyVF4, 1, 0},       {"KeyUtility", KeyUtility, 1, 0}, {"KeyTrigger", KeyTrigger, 1, 0},
    {"KeyUp", KeyUp, 0, 0},         {"KeyDown", KeyDown, 0, 0},
};
static_assert(sizeof InfoKeyMap / sizeof InfoKeyMap[0] == InfoKeyMapSize, "key-lock table");

static KEY_BUFF Keybuffer;
// Remote-change keys (bit ch) owed while the queue was full: delivered once
// the queue has run empty. With s_queueMutex held.
static uint32_t s_remoteOwed = 0;
// Remote changes per channel: accepted (with s_queueMutex) and applied by the
// UI loop (s_appliedMutex, with whether a UI loop runs to apply them).
static uint64_t s_remoteAccepted[2] = {0, 0};
static const int kRemoteApplyWaitMs = 2000;
// A front-panel key still held this long after it went down is a long press.
static const uint32_t kLongPressMs = 500;
static std::mutex s_appliedMutex;
static std::condition_variable s_appliedCond;
static uint64_t s_remoteApplied[2] = {0, 0};
static bool s_applyLoop = false;
// Lock deadline: read by the key pump, set by remote threads.
static std::atomic<uint32_t> KeyLocalTimer{0};
// The queue: producers (key pump, remote threads) and the UI thread's pop and
// wake-up test.
static std::mutex s_queueMutex;
// The lock flags of InfoKeyMap: read by the key pump, set by remote threads.
static std::mutex s_lockMutex;
// Scan codes from the signal handler to the key pump thread.
static int s_irqPipe[2] = {-1, -1};

void KeyInputReset()
{
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        std::memset(&Keybuffer, 0, sizeof Keybuffer);
        s_remoteOwed = 0;
        s_remoteAccepted[0] = s_remoteAccepted[1] = 0;
    }
    {
        std::lock_guard<std::mutex> lock(s_appliedMutex);
        s_remoteApplied[0] = s_remoteApplied[1] = 0;
        s_applyLoop = false;
    }
    s_appliedCond.notify_all();
    KeyLocalTimer = 0;
    std::lock_guard<std::mutex> lock(s_lockMutex);
    for (KeyLockMap& k : InfoKeyMap)
        k.Lock = 0;
}
KRV_POWER_UP_RESET(Menu, KeyInputReset);

static bool LockInForce()
{
    // 0: no lock; otherwise the flags count until the deadline passes.
    const uint32_t deadline = KeyLocalTimer;
    if (deadline == 0)
        return false;
    if (deadline == kLockForever)
        return true;
    return !TimerIsOver(deadline);
}

// The queue's state, with s_queueMutex held.
static bool RingEmpty()
{
    return Keybuffer.ReadCnt == Keybuffer.WriteCnt;
}

static bool QueueEmpty()
{
    return RingEmpty() && s_remoteOwed == 0;
}

static bool QueueFull()
{
    return Keybuffer.WriteCnt - Keybuffer.ReadCnt >= KEY_BUFF_SIZE;
}

bool KeybufferIsEmpty()
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    return QueueEmpty();
}

bool KeybufferIsFull()
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    return QueueFull();
}

// Whether the same remote-change key already waits: it applies the
// channel's settings as they are when it is handled, so one is enough.
static bool RemoteKeyWaiting(uint32_t key)
{
    if (s_remoteOwed & (1u << GetCHFromMsgRemote(key)))
        return true;
    for (uint32_t i = Keybuffer.ReadCnt; i != Keybuffer.WriteCnt; ++i)
        if (Keybuffer.BUFF[i & (KEY_BUFF_SIZE - 1)].Key == key)
            return true;
    return false;
}

static bool IsRemoteKey(uint32_t key)
{
    return key == AddCHToMsgRemote(CH1, KeyRemote) || key == AddCHToMsgRemote(CH2, KeyRemote);
}

// The append under the queue lock: false when the key was dropped (a full
// queue; a remote-change key is then owed, never lost).
static bool Enqueue(uint32_t key, uint8_t FKey, uint8_t local)
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    const bool remote = IsRemoteKey(key);
    if (remote)
        ++s_remoteAccepted[GetCHFromMsgRemote(key)];
    if (remote && RemoteKeyWaiting(key))
        return true;  // nothing to add
    if (remote && QueueFull()) {
        s_remoteOwed |= 1u << GetCHFromMsgRemote(key);
        return true;
    }
    if (QueueFull())
        return false;
    KEY_INFO* last = &Keybuffer.BUFF[(Keybuffer.WriteCnt - 1) & (KEY_BUFF_SIZE - 1)];
    if (!RingEmpty() && last->Key == key && last->local == local && (key == KeyUp || key == KeyDown) &&
        last->repeat < 127) {
        last->repeat++;
        return true;
    }
    KEY_INFO* e = &Keybuffer.BUFF[Keybuffer.WriteCnt & (KEY_BUFF_SIZE - 1)];
    e->repeat = 1;
    e->Key = key;
    e->FKey = FKey;
    e->local = local;
    e->RxTime = GetTimems();
    Keybuffer.WriteCnt++;
    return true;
}

void AppendOneKey(uint32_t key, uint8_t FKey, uint8_t local)
{
    Enqueue(key, FKey, local);
    SendKeySignal();
}

void AppendKey(uint32_t key)
{
    AppendOneKey(key, static_cast<uint8_t>(key & 0xFF), 0);
}

// A panel key that is not queued is reported dropped with its reason
// (BoardKeyDropped), so that whoever pressed it learns at once.
void AppendFKey(uint8_t c)
{
    const KBD_KEY mapped = KeyMap[c & KEY_RMASK];
    const bool scpiLocked = IsScpiLockHWKey();
    const bool utility = c < KEY_POSITIONS && mapped == KeyUtility;
    const char* dropped = nullptr;
    if (GetRealKeyLock(mapped))
        dropped = "key locked by remote control";
    else if (scpiLocked)
        dropped = utility ? "front panel locked by remote control: this Utility press unlocked it"
                          : "front panel locked by remote control (a Utility press unlocks it)";
    if (!dropped) {
        uint32_t word;
        if (c >= KeyVirtual)
            word = c;
        else if ((c & KEY_RLBIT) == KEY_RLBIT)
            word = mapped | KEY_LBIT;
        else
            word = mapped;
        if (!Enqueue(word, c, 1))
            dropped = "key queue full";
        SendKeySignal();
    }
    if (scpiLocked && utility)
        ScpiLockHWKey(0);
    if (dropped)
        BoardKeyDropped(1, dropped);
}

TakenKey TakeOneKey()
{
    TakenKey k{KeyNULL, 0, 0, 0};
    std::unique_lock<std::mutex> lock(s_queueMutex);
    if (QueueEmpty())
        return k;
    if (RingEmpty()) {
        const uint32_t ch = s_remoteOwed & 1u ? 0 : 1;
        s_remoteOwed &= ~(1u << ch);
        k.remoteSeq = s_remoteAccepted[ch];
        lock.unlock();
        k.word = AddCHToMsgRemote(ch, KeyRemote);
        k.step = 1;
        return k;
    }
    const KEY_INFO e = Keybuffer.BUFF[Keybuffer.ReadCnt & (KEY_BUFF_SIZE - 1)];
    Keybuffer.ReadCnt++;
    if (IsRemoteKey(e.Key))
        k.remoteSeq = s_remoteAccepted[GetCHFromMsgRemote(e.Key)];
    lock.unlock();

    uint32_t word = e.Key;
    if (e.local && word < KeyVirtual && word != KeyUp && word != KeyDown) {
        // Long press: still held more than 500 ms after it went down. A key
        // that waited in the queue but was released meanwhile is short.
        for (;;) {
            if (ReadFPGAByte(KEY_VALUE_ADDR) != e.FKey)
                break;
            if (GetTimems() - e.RxTime > kLongPressMs) {
                word |= KEY_LBIT;
                break;
            }
            Sleepms(10);
        }
    }
    k.word = word;
    k.step = static_cast<int8_t>(e.repeat);
    k.local = e.local;
    return k;
}

void HandOverKey(const TakenKey& k)
{
    if (k.local && k.word < KeyVirtual && GetBeep(CH1))
        SetRegBuzzer(7);
    GUIInfo* ui = GetGUI();
    ui->key = k.word;
    ui->step = k.step;
}

void KeyDone(const TakenKey& k)
{
    if (IsRemoteKey(k.word)) {
        const uint32_t ch = GetCHFromMsgRemote(k.word);
        {
            std::lock_guard<std::mutex> lock(s_appliedMutex);
            if (k.remoteSeq > s_remoteApplied[ch])
                s_remoteApplied[ch] = k.remoteSeq;
        }
        s_appliedCond.notify_all();
    }
    if (k.local)
        BoardKeyTaken(static_cast<unsigned>(k.step));
}

uint32_t PopOneKey()
{
    const TakenKey k = TakeOneKey();
    {
        ParamLock guard;
        HandOverKey(k);
    }
    return k.word;
}

void RemoteApplyLoop(bool running)
{
    {
        std::lock_guard<std::mutex> lock(s_appliedMutex);
        s_applyLoop = running;
    }
    s_appliedCond.notify_all();
}

// The changes accepted so far, per channel.
static void AcceptedSoFar(uint64_t want[2])
{
    std::lock_guard<std::mutex> lock(s_queueMutex);
    want[0] = s_remoteAccepted[0];
    want[1] = s_remoteAccepted[1];
}

// With s_appliedMutex held: nothing of want is left to apply.
static bool AppliedUpTo(const uint64_t want[2])
{
    return !s_applyLoop || (s_remoteApplied[0] >= want[0] && s_remoteApplied[1] >= want[1]);
}

bool RemoteChangesApplied()
{
    uint64_t want[2];
    AcceptedSoFar(want);
    std::unique_lock<std::mutex> lock(s_appliedMutex);
    return s_appliedCond.wait_for(lock, std::chrono::milliseconds(kRemoteApplyWaitMs), [&] { return AppliedUpTo(want); });
}

bool RemoteChangesAppliedReleasing()
{
    uint64_t want[2];
    AcceptedSoFar(want);
    {
        std::lock_guard<std::mutex> lock(s_appliedMutex);
        if (AppliedUpTo(want))
            return true;
    }
    if (!param_mutex.HeldByMe())
        return RemoteChangesApplied();
    param_mutex.unlock();
    const bool applied = RemoteChangesApplied();
    param_mutex.lock();
    return applied;
}

void __KeyIRQ(int)
{
    // Signal context: one register read and one write to the pump's pipe.
    const int saved = errno;
    uint8_t c = ReadFPGAByte(KEY_VALUE_ADDR);
    if (s_irqPipe[1] >= 0) {
        ssize_t r = write(s_irqPipe[1], &c, 1);
        (void)r;
    }
    errno = saved;
}

static void* KeyPump(void*)
{
    uint8_t c;
    for (;;) {
        ssize_t n = read(s_irqPipe[0], &c, 1);
        if (n == 1)
            AppendFKey(c);
        else if (n < 0 && errno != EINTR)
            break;
        else if (n == 0)
            break;
    }
    return nullptr;
}

void KeyPumpStart()
{
    if (s_irqPipe[0] >= 0)
        return;
    if (pipe(s_irqPipe) != 0)
        return;
    fcntl(s_irqPipe[1], F_SETFL, O_NONBLOCK);
    pthread_t t;
    if (pthread_create(&t, nullptr, KeyPump, nullptr) == 0)
        pthread_detach(t);
}

void SetKeyLocalTimer(uint32_t time)
{
    KeyLocalTimer = time;
}

void AddKeyLocalTimer(uint32_t time)
{
    const uint32_t now = KeyLocalTimer;
    if (now != 0 && now != kLockForever)
        KeyLocalTimer = GetTimems() + time;
}

int SetRealKeyLock(uint32_t realkey, uint8_t lock)
{
    int found = 0;
    std::lock_guard<std::mutex> guard(s_lockMutex);
    for (KeyLockMap& k : InfoKeyMap) {
        if (realkey == KeyNULL || static_cast<uint32_t>(k.key) == realkey) {
            k.Lock = lock;
            found = 1;
            if (realkey != KeyNULL)
                break;
        }
    }
    return found;
}

// With s_lockMutex held.
static int AllKeysLocked()
{
    for (const KeyLockMap& k : InfoKeyMap)
        if (!k.Lock)
            return 0;
    return 1;
}

int IsLockAllKey()
{
    std::lock_guard<std::mutex> lock(s_lockMutex);
    return AllKeysLocked();
}

int GetRealKeyLock(uint32_t realkey)
{
    if (!LockInForce())
        return 0;
    if (realkey == KeyNULL)
        return IsLockAllKey();
    std::lock_guard<std::mutex> guard(s_lockMutex);
    for (const KeyLockMap& k : InfoKeyMap)
        if (static_cast<uint32_t>(k.key) == (realkey & 0xFF))
            return k.Lock;
    return 0;
}

int GetRealKeyLockAll(uint8_t* buffer, size_t size)
{
    std::memset(buffer, 0, size);
    if (!LockInForce())
        return 0;
    std::lock_guard<std::mutex> lock(s_lockMutex);
    for (int i = 0; i < InfoKeyMapSize && static_cast<size_t>(i) < size * 8; ++i)
        if (InfoKeyMap[i].Lock)
            buffer[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return 1;
}

int ScpiGetRealKeyLockAll(uint8_t* buffer, size_t size)
{
    std::memset(buffer, 0, size);
    if (!LockInForce())
        return 0;
    std::lock_guard<std::mutex> lock(s_lockMutex);
    for (int i = 0; i < InfoKeyMapSize && static_cast<size_t>(i) < size; ++i)
        buffer[i] = InfoKeyMap[i].Lock;
    return 1;
}

int GetKeyLockType()
{
    if (!LockInForce())
        return eKLT_NONE;
    const bool all = IsLockAllKey();
    const bool forever = KeyLocalTimer == kLockForever;
    if (forever)
        return all ? eKLT_LOCK : eKLT_LOCKH;
    return all ? eKLT_LOCKT : eKLT_LOCKHT;
}

int GetKeysStatus(uint8_t* buffer, uint32_t key)
{
    switch (key) {
    case KeyCH1:
    case KeyCH2: {
        const CH_ID ch = key == KeyCH1 ? CH1 : CH2;
        *buffer = static_cast<uint8_t>((GetChOnOff(ch) ? 1 : 0) | (GetChSYNC_OnOffInv(ch) ? 2 : 0));
        return *buffer != 0;
    }
    case KeyTrigger:
        *buffer = (IsManualTrig(CH1) || IsManualTrig(CH2)) ? 1 : 0;
        return *buffer;
    default:
        *buffer = 0;
        return 0;
    }
}

uint32_t GetKeyAllLedStatus()
{
    uint32_t bits = 0;
    if (GetChOnOff(CH1))
        bits |= 1;
    if (GetChOnOff(CH2))
        bits |= 2;
    if (IsManualTrig(CH1) || IsManualTrig(CH2))
        bits |= 4;
    return bits;
}

uint32_t AddCHToMsgRemote(uint32_t ch, uint32_t msg) { return msg | (ch & 7) << 8; }
uint32_t GetCHFromMsgRemote(uint32_t msg) { return (msg >> 8) & 7; }
uint32_t GetKeyMsgFromRemoteMsg(uint32_t msg) { return msg & 0xFF; }
