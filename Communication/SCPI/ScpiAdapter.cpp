// SCPI message adapter, command thread and the start and stop of the USBTMC
// personality.
//
// Threads: the USBTMC transport posts messages and reads replies; the
// command thread executes messages and writes replies. s_txMutex guards the
// response buffer (the transport holds it across its device write);
// s_stateMutex guards the count of USBTMC's messages posted and not yet
// executed (the response state) and the table of records in flight with
// their sinks. param_mutex is held by the command thread around the parser
// and the block consumers, and so while a sink takes a reply. The sink of
// the message running and the owner of an armed upload are the command
// thread's own. USBTMC's host session (bumped at each link reset) is
// changed and checked under s_txMutex, so that no reply of an earlier
// host's message lands in the buffer after the reset.
#include "Communication/SCPI/ScpiAdapter.h"

#include "App/Fifo.h"
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/SysParamSave.h"
#include "Communication/SCPI/ScpiParser.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "BaseWave/ArbFile.h"
#include "Communication/USBTMC/Usbtmc.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "Utility/UploadBudget.h"
#include "platform/CountedMutex.h"
#include "platform/ParamMutex.h"
#include "platform/GadgetDevice.h"
#include "platform/PowerUpRegistry.h"
#include "platform/SystemPrintf.h"

#include <lzo/lzo1x.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>
#include <unordered_map>

SCPI_TX_CFG_t g_scpi_msg;
std::atomic<int> wfile_flag{WF_None};
int Writech = 0;
char WriteName[128] = "";

static const int kPostWaitMs = 1000;     // a poster waits this long for the previous message
static const int kNodePollMs = 20;       // re-test of a missing device node

static const uint64_t kUsbtmcOrigin = 0;

static std::mutex s_txMutex;
static std::mutex s_stateMutex;
static std::condition_variable s_stateCond;
static int s_unfinished = 0;  // USBTMC's messages posted and not yet executed
static size_t s_usbtmcBytes = 0;  // and their bytes, until freed
namespace {
// What a record is besides its text.
enum RecordKind { R_Message, R_Refused, R_Quit };
struct InFlight {
    long length;
    std::shared_ptr<ScpiReplySink> sink;  // null: USBTMC's
    uint64_t session = 0;                 // USBTMC's host session at posting
    RecordKind kind = R_Message;
    int error = 0;                        // R_Refused: the error to queue
};
}  // namespace
// Records posted and not yet taken.
static std::unordered_map<const char*, InFlight> s_inFlight;
static std::atomic<uint64_t> s_nextOrigin{kUsbtmcOrigin + 1};
// Command thread: the sink of the message running, and whose message armed
// the upload wfile_flag names.
static thread_local ScpiReplySink* t_sink = nullptr;
// Command thread: the host session of the USBTMC message running.
static thread_local bool t_usbtmcRunning = false;
static thread_local uint64_t t_usbtmcSession = 0;
static std::atomic<uint64_t> s_uploadOrigin{kUsbtmcOrigin};
static uint64_t s_uploadSession = 0;  // USBTMC's upload: the session that armed it
static std::atomic<uint64_t> s_usbtmcSession{0};
// Command thread: the share of the SCPI waves' folder an armed wave upload
// holds from WARB until its data came or it was disarmed.
static UploadReservation s_waveShare;
// Command thread: the message running has replied.
static thread_local bool t_replied = false;
static std::atomic<int> s_deviceStatus{0};
static std::atomic<int> s_msgid{-1};
static std::atomic<int> s_roomWaiters{0};
static std::atomic<long> s_missingNodeLooks{0};

// The personality's threads, joined once each has counted the latch down.
enum { T_Usbtmc, T_HotPlug, T_Handle, T_Count };
static pthread_t s_tids[T_Count];
static bool s_started[T_Count];

static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

ScpiReplySink::ScpiReplySink() : id_(s_nextOrigin++) {}

// ---- Interface status bits --------------------------------------------------

int scpi_device_set(int id)
{
    if (id < 0 || id > SCPI_MAX_ID)
        return -1;
    s_deviceStatus |= 1 << id;
    return 0;
}

int scpi_device_clr(int id)
{
    if (id < 0 || id > SCPI_MAX_ID)
        return -2;
    const int left = s_deviceStatus &= ~(1 << id);
    return left == 0 ? -1 : 0;
}

int scpi_device_status(int id)
{
    if (id < 0 || id > SCPI_MAX_ID)
        return -1;
    return (s_deviceStatus >> id) & 1 ? 0 : -1;
}

// ---- Start-up ---------------------------------------------------------------

int miniCompress_init()
{
    SCPI_INFO("\nLZO real-time data compression library (v%s, %s).\n\r\n", lzo_version_string(), lzo_version_date());
    if (lzo_init() != LZO_E_OK) {
        SCPI_ERRO("internal error - lzo_init() failed !!!\n\r\n");
        SCPI_ERRO("(this usually indicates a compiler bug - try recompiling\nwithout optimizations, and enable '-DLZO_DEBUG' for diagnostics)\n\r\n");
        return 3;
    }
    return 0;
}

void scpiInit(void* parent)
{
    SCPI_Init(&scpi_context);
    scpi_context.parent = parent;
}

int scpi_adpt_init(int msgid)
{
    miniCompress_init();
    s_msgid = msgid;
    static const struct {
        void* (*body)(void*);
        const char* name;
    } kThreads[T_Count] = {
        {usbtmcThread, "usbtmcThread"},
        {scpi_hot_plug_thread, "scpi_hot_plug_thread"},
        {scpiHandleThread, "scpiHandleThread"},
    };
    for (int t = 0; t < T_Count; ++t) {
        const int r = pthread_create(&s_tids[t], nullptr, kThreads[t].body, nullptr);
        s_started[t] = r == 0;
        if (r != 0) {
            LOG_ERROR(kLogScpi, "[usb-ERRO]:%s create error,retValue=%d", kThreads[t].name, r);
            scpi_count_down();  // the stop must not wait for it
        }
    }
    return 0;
}

void ScpiAdapterStopping()
{
    // The transport posts "send_quit" as it ends; without it nothing would
    // wake the command thread.
    if (!s_started[T_Usbtmc] && s_started[T_Handle])
        scpi_msg_cmd_quit();
}

void ScpiAdapterStopped()
{
    for (int t = 0; t < T_Count; ++t)
        if (s_started[t])
            pthread_join(s_tids[t], nullptr);
    std::memset(s_started, 0, sizeof s_started);
    if (s_msgid >= 0)
        msgctl(s_msgid, IPC_RMID, nullptr);
    s_msgid = -1;
    // Records the command thread never took: their peers see them end unrun.
    std::unordered_map<const char*, InFlight> left;
    {
        std::lock_guard<std::mutex> lock(s_stateMutex);
        left.swap(s_inFlight);
        s_unfinished = 0;
        s_usbtmcBytes = 0;
    }
    for (auto& e : left) {
        std::free(const_cast<char*>(e.first));
        if (e.second.sink) {
            e.second.sink->Begin();
            e.second.sink->End();
        }
    }
    scpi_context.parent = nullptr;
}

// ---- Queue ------------------------------------------------------------------

void scpi_muti_write_flg_set()
{
    std::lock_guard<std::mutex> lock(s_stateMutex);
    ++s_unfinished;
}

void scpi_muti_write_flg_clr()
{
    std::lock_guard<std::mutex> lock(s_stateMutex);
    if (s_unfinished > 0)
        --s_unfinished;
    s_stateCond.notify_all();
}

int scpi_msg_reponse_load_finished()
{
    std::lock_guard<std::mutex> lock(s_stateMutex);
    return s_unfinished > 0 ? -1 : 0;
}

int scpi_msg_reponse_wait(int ms)
{
    std::unique_lock<std::mutex> lock(s_stateMutex);
    s_stateCond.wait_for(lock, std::chrono::milliseconds(ms), [] { return s_unfinished == 0; });
    return s_unfinished > 0 ? -1 : 0;
}

// Posts the heap text copy (malloc'd), which the queue owns from here on:
// freed here when it is not posted.
static int PostHeap(const std::shared_ptr<ScpiReplySink>& sink, char* copy, int length, RecordKind kind, int error)
{
    if (!copy || length <= 0) {
        SCPI_ERRO("SCPI msgsnd failed,retValue=%d\r\n", -1);
        std::free(copy);
        return -1;
    }
    // USBTMC gives its previous message about a second; its reply buffer is
    // emptied by the command thread when it starts this one, never under a
    // running one.
    if (!sink)
        scpi_msg_reponse_wait(kPostWaitMs);
    scpi_msg_t rec{length, copy};
    {
        std::lock_guard<std::mutex> lock(s_stateMutex);
        s_inFlight[copy] = InFlight{length, sink, s_usbtmcSession, kind, error};
        if (!sink) {
            ++s_unfinished;
            s_usbtmcBytes += static_cast<size_t>(length);
        }
    }
    const int r = msgsnd(s_msgid, &rec, sizeof rec.mtext, IPC_NOWAIT);
    if (r != 0) {
        SCPI_ERRO("SCPI msgsnd failed,retValue=%d\r\n", r);
        {
            std::lock_guard<std::mutex> lock(s_stateMutex);
            s_inFlight.erase(copy);
            if (!sink)
                s_usbtmcBytes -= static_cast<size_t>(length);
        }
        if (!sink)
            scpi_muti_write_flg_clr();
        std::free(copy);
        return -1;
    }
    return 0;
}

static int Post(const std::shared_ptr<ScpiReplySink>& sink, const char* text, int length,
                RecordKind kind = R_Message, int error = 0)
{
    if (!text || length <= 0) {
        SCPI_ERRO("SCPI msgsnd failed,retValue=%d\r\n", -1);
        return -1;
    }
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
    if (!copy)
        return -1;
    std::memcpy(copy, text, static_cast<size_t>(length));
    return PostHeap(sink, copy, length, kind, error);
}

int scpi_msg_cmd_write(const char* text, int length) { return Post(nullptr, text, length); }

int scpi_msg_cmd_refused(int error) { return Post(nullptr, "\n", 1, R_Refused, error); }

int scpi_msg_cmd_quit()
{
    return Post(nullptr, SCPI_QUIT_TEXT, static_cast<int>(sizeof SCPI_QUIT_TEXT - 1), R_Quit);
}

void scpi_msg_cmd_room(size_t length)
{
    std::unique_lock<std::mutex> lock(s_stateMutex);
    const WaiterCount waiting(s_roomWaiters);
    while (s_usbtmcBytes > 0 && s_usbtmcBytes + length > SCPI_MESSAGE_MAX && get_usbTmc_status())
        s_stateCond.wait_for(lock, std::chrono::milliseconds(kNodePollMs));
}

int ScpiRoomWaiters()
{
    return s_roomWaiters;
}

void ScpiUsbtmcHostReset()
{
    {
        std::lock_guard<std::mutex> lock(s_txMutex);
        ++s_usbtmcSession;
        g_scpi_msg.txHead = 0;
        g_scpi_msg.txTail = 0;
    }
    if (s_uploadOrigin == kUsbtmcOrigin)
        wfile_flag = WF_None;
}

int scpi_msg_cmd_post(const std::shared_ptr<ScpiReplySink>& sink, const char* text, int length)
{
    return sink ? Post(sink, text, length) : -1;
}

int scpi_msg_cmd_post_heap(const std::shared_ptr<ScpiReplySink>& sink, char* text, int length)
{
    if (!sink) {
        std::free(text);
        return -1;
    }
    return PostHeap(sink, text, length, R_Message, 0);
}

int scpi_msg_cmd_post_refused(const std::shared_ptr<ScpiReplySink>& sink, int error)
{
    return sink ? Post(sink, "\n", 1, R_Refused, error) : -1;
}

int ScpiStatusByte()
{
    ParamLock guard;
    return SCPI_RegGet(&scpi_context, SCPI_REG_STB) & 0xFF;
}

// The next valid record and what it carries besides its text.
static int Take(scpi_msg_t* record, InFlight* info)
{
    for (;;) {
        scpi_msg_t rec{};
        if (msgrcv(s_msgid, &rec, sizeof rec.mtext, 0, 0) < 0) {
            if (errno == EINTR)
                continue;
            return -1;  // the queue is gone
        }
        std::lock_guard<std::mutex> lock(s_stateMutex);
        auto it = s_inFlight.find(rec.mtext);
        if (it == s_inFlight.end() || it->second.length != rec.msgSrc) {
            SCPI_ERRO("foreign scpi record ignored\r\n");
            continue;
        }
        *info = std::move(it->second);
        s_inFlight.erase(it);
        *record = rec;
        return 0;
    }
}

int scpi_msg_cmd_read(scpi_msg_t* record, std::shared_ptr<ScpiReplySink>* sink)
{
    InFlight info;
    const int r = Take(record, &info);
    if (r == 0 && sink)
        *sink = std::move(info.sink);
    return r;
}

int scpi_msg_queue_id() { return s_msgid; }

size_t ScpiPendingRecords()
{
    std::lock_guard<std::mutex> lock(s_stateMutex);
    return s_inFlight.size();
}

long ScpiMissingNodeLooks()
{
    return s_missingNodeLooks;
}

// Whether the personality's device node is there; a look that finds it
// missing is counted.
static bool NodeThere()
{
    if (GadgetDevExists(GetUsbName().c_str()))
        return true;
    ++s_missingNodeLooks;
    return false;
}

// ---- Response buffer --------------------------------------------------------

int scpi_msg_reponse_write(const char* bytes, size_t length)
{
    if (!bytes) {
        SCPI_ERRO("buf == null\r\n");
        return -1;
    }
    t_replied = t_replied || length > 0;
    if (t_sink) {
        t_sink->Append(bytes, length);
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_txMutex);
    if (t_usbtmcRunning && t_usbtmcSession != s_usbtmcSession)
        return 0;  // the reply of a host that has gone
    const int tail = g_scpi_msg.txTail;
    long n = static_cast<long>(length);
    if (tail + n > SCPI_TX_BUF_SIZE - 1) {
        n = SCPI_TX_BUF_SIZE - 1 - tail;
        SCPI_ERRO("tx data overflow!!\r\n");
    }
    if (n <= 0) {
        if (length > 0)
            SCPI_ERRO("tx buf error!!\r\n");
        return 0;
    }
    std::memcpy(g_scpi_msg.txBuf + tail, bytes, static_cast<size_t>(n));
    g_scpi_msg.txTail = tail + static_cast<int>(n);
    return 0;
}

int scpi_msg_reponse_avail_len()
{
    const int n = g_scpi_msg.txTail - g_scpi_msg.txHead;
    return n > 0 ? n : 0;
}

void scpi_msg_reponse_buf_clear()
{
    std::lock_guard<std::mutex> lock(s_txMutex);
    g_scpi_msg.txHead = 0;
    g_scpi_msg.txTail = 0;
}

char* scpi_msg_tx_read_start()
{
    s_txMutex.lock();
    return g_scpi_msg.txBuf + g_scpi_msg.txHead;
}

void scpi_msg_tx_read_end(int count)
{
    const int head = g_scpi_msg.txHead + (count > 0 ? count : 0);
    if (head >= g_scpi_msg.txTail) {
        g_scpi_msg.txHead = 0;
        g_scpi_msg.txTail = 0;
    } else {
        g_scpi_msg.txHead = head;
    }
    s_txMutex.unlock();
}

// ---- Command thread ---------------------------------------------------------

bool ScpiArmWaveShare(const char* name)
{
    return s_waveShare.Take(kRemoteWaveUploadCap, name, 0);
}

int ScpiRecvCalFile(const uint8_t* bytes, int length)
{
    if (!bytes || length < 0)
        return 0;
    FifoClear(&USBRxFiFo);
    // The parser reads up to the first zero byte: the text and one zero.
    int ok = 0;
    if (FifoBlank(&USBRxFiFo) > static_cast<uint32_t>(length) &&
        FifoMemWrite(&USBRxFiFo, bytes, static_cast<uint32_t>(length)) == static_cast<uint32_t>(length) &&
        WriteFifoByte(&USBRxFiFo, 0) && LoadCalDataForFIFO(&USBRxFiFo)) {
        SortACCal(CH1);
        SortACCal(CH2);
        ok = 1;
    }
    wfile_flag = WF_None;
    return ok;
}

// A message the previous command armed as a block for its consumer.
static void RawPayload(int kind, const char* bytes, int length)
{
    switch (kind) {
    case WF_Cal: {
        ParamLock guard;
        // The text and the zero behind it must fit the receive buffer.
        if (!ScpiRecvCalFile(reinterpret_cast<const uint8_t*>(bytes), length))
            SCPI_Error(&scpi_context, static_cast<uint32_t>(length) < USBRxFiFo.Size ? SCPI_ERROR_DATA_CORRUPT
                                                                                     : SCPI_ERROR_TOO_MUCH_DATA);
        break;
    }
    case WF_ModArb:
    case WF_BaseArb: {
        SCPI_INFO("wfile_flag:%s\r\n", kind == WF_ModArb ? "WF_ModArb" : "WF_BaseArb");
        ParamLock guard;
        s_waveShare.Release();  // the load takes the share of the bytes that came
        const OPT_INFO r = RemoteLoadArbFile(ChFromIndex(Writech), WriteName, bytes, length, kind == WF_ModArb ? 1 : 0);
        if (r != OptOK)
            SCPI_Error(&scpi_context, r == OptInvalid ? SCPI_ERROR_DATA_CORRUPT : SCPI_ERROR_FILE_NAME_ERROR);
        break;
    }
    case WF_LIST:
        break;
    case WF_CONFIG:
        if (std::strcmp(WriteName, "sysConfigure") == 0) {
            ParamLock guard;
            SetConfig(&scpi_context, bytes, static_cast<unsigned>(length));
        }
        break;
    case WF_DIGITALDATA:
        break;  // accepted without effect
    default:
        SCPI_ERRO("unkown wfile_flag:%d\r\n", kind);
        break;
    }
}

// The message as a command line: without the zero bytes a host may end it
// with, and with a line end (the parser runs only what one closes). line
// has room for SCPI_INPUT_MAX + 1 bytes; a longer text the parser refuses
// anyway is passed as it is.
static const char* CommandLine(const char* text, int* len, char* line)
{
    int n = *len;
    while (n > 0 && text[n - 1] == '\0')
        --n;
    *len = n;
    if ((n > 0 && text[n - 1] == '\n') || n > SCPI_INPUT_MAX)
        return text;
    std::memcpy(line, text, static_cast<size_t>(n));
    line[n] = '\n';
    *len = n + 1;
    return line;
}

// One message of the origin: the data of the upload it armed, or commands.
// An upload another origin armed is set aside while these commands run and
// armed again after, unless they arm one of their own.
static void ExecuteFor(uint64_t origin, const scpi_msg_t* rec, const InFlight& info)
{
    const bool usbtmc = origin == kUsbtmcOrigin;
    const bool staleHost = usbtmc && info.session != s_usbtmcSession;
    int kind = wfile_flag;
    if (kind != WF_None && usbtmc && s_uploadOrigin == kUsbtmcOrigin && s_uploadSession != info.session) {
        // Armed by a host that has gone since: the data was never to come.
        SCPI_ERRO("wfile_flag:%d of an earlier host cancelled\r\n", kind);
        wfile_flag = WF_None;
        kind = WF_None;
    }
    struct {
        int kind = WF_None;
        int ch = 0;
        char name[sizeof WriteName] = "";
    } aside;
    if (kind != WF_None && s_uploadOrigin != origin) {
        aside.kind = kind;
        aside.ch = Writech;
        std::memcpy(aside.name, WriteName, sizeof WriteName);
        wfile_flag = WF_None;
        kind = WF_None;
    }
    auto restoreAside = [&aside] {
        if (aside.kind == WF_None)
            return;
        Writech = aside.ch;
        std::memcpy(WriteName, aside.name, sizeof WriteName);
        wfile_flag = aside.kind;
    };
    if (info.kind == R_Refused) {
        if (kind != WF_None)
            SCPI_ERRO("wfile_flag:%d: its data refused\r\n", kind);
        wfile_flag = WF_None;
        {
            ParamLock guard;
            SCPI_Error(&scpi_context, static_cast<int16_t>(info.error));
        }
        restoreAside();
        return;
    }
    if (kind != WF_None) {
        // The data: a definite-length block without its header, or else the
        // bytes as they came.
        const char* data = rec->mtext;
        size_t length = static_cast<size_t>(rec->msgSrc);
        ScpiPayloadBlock(rec->mtext, length, &data, &length);
        RawPayload(kind, data, static_cast<int>(length));
        wfile_flag = WF_None;
        return;
    }
    char line[SCPI_INPUT_MAX + 1];
    int len = static_cast<int>(rec->msgSrc);
    const char* text = CommandLine(rec->mtext, &len, line);
    {
        ParamLock guard;
        if (usbtmc && !staleHost)
            scpi_msg_reponse_buf_clear();  // an unread earlier reply is gone
        SCPI_Input(&scpi_context, text, len);
    }
    if (wfile_flag != WF_None) {
        if (aside.kind != WF_None)
            SCPI_ERRO("wfile_flag:%d of another peer cancelled by a new upload\r\n", aside.kind);
        if (staleHost) {
            SCPI_ERRO("wfile_flag:%d of an earlier host cancelled\r\n", static_cast<int>(wfile_flag));
            wfile_flag = WF_None;
            return;
        }
        s_uploadOrigin = origin;
        s_uploadSession = info.session;
    } else {
        restoreAside();
    }
}

static void Execute(scpi_msg_t* rec, const InFlight& info)
{
    ScpiReplySink* sink = info.sink.get();
    const uint64_t origin = sink ? sink->Id() : kUsbtmcOrigin;
    bool run = info.kind != R_Quit;
    if (sink) {
        const ScpiBegin b = sink->Begin();
        if (b.cancelUpload && wfile_flag != WF_None && s_uploadOrigin == origin)
            wfile_flag = WF_None;
        run = b.run;
    }
    if (run && sink) {
        // As a USBTMC transfer does when it comes (the sink's peer does not
        // wait for param_mutex to post).
        ParamLock guard;
        if (!IsScpiLockHWKey())
            ScpiLockHWKey(true);
    }
    if (run) {
        t_sink = sink;
        t_usbtmcRunning = !sink;
        t_usbtmcSession = info.session;
        t_replied = false;
        ExecuteFor(origin, rec, info);
        t_sink = nullptr;
        t_usbtmcRunning = false;
        // A reply is given once every change accepted before it is in the
        // registers (the UI loop applies them; param_mutex is not held).
        if (t_replied)
            RemoteChangesApplied();
    }
    std::free(rec->mtext);
    if (wfile_flag != WF_BaseArb && wfile_flag != WF_ModArb)
        s_waveShare.Release();  // the wave upload ended, taken or not
    if (!sink) {
        {
            std::lock_guard<std::mutex> lock(s_stateMutex);
            s_usbtmcBytes -= static_cast<size_t>(rec->msgSrc);
        }
        scpi_muti_write_flg_clr();
        return;
    }
    const bool gone = sink->End();
    // Nothing more will come for an upload of a peer that has gone.
    if (gone && wfile_flag != WF_None && s_uploadOrigin == origin)
        wfile_flag = WF_None;
}

void* scpiHandleThread(void*)
{
    const SettingsThread settings;
    pthread_setname_np(pthread_self(), "scpi_handle");
    SCPI_INFO("scpiHandleThread running\r\n");
    while (get_scpiHandle_status()) {
        if (!NodeThere()) {
            static bool logged = false;
            if (!logged)
                SCPI_INFO("usbtmc dev non-existent\r\n");
            logged = true;
            Sleep(kNodePollMs);
            continue;
        }
        scpi_msg_t rec{};
        InFlight info;
        if (Take(&rec, &info) != 0)
            break;
        if (!rec.mtext) {
            SCPI_ERRO("null scpi cmd\r\n");
            continue;
        }
        // A message taken while the node went away waits for it.
        while (!NodeThere() && get_scpiHandle_status())
            Sleep(kNodePollMs);
        Execute(&rec, info);
    }
    LOG_INFO(kLogScpi, "scpiHandleThread scpi_count_down\r");
    scpi_count_down();
    return nullptr;
}

void ScpiAdapterReset()
{
    s_waveShare.Release();
    scpi_msg_reponse_buf_clear();
    wfile_flag = WF_None;
    s_uploadOrigin = kUsbtmcOrigin;
    s_uploadSession = 0;
    s_usbtmcSession = 0;
    Writech = 0;
    WriteName[0] = '\0';
    s_deviceStatus = 0;
    s_missingNodeLooks = 0;
}
KRV_POWER_UP_RESET(Communication, ScpiAdapterReset);
