// SCPI message adapter and command thread: where the transports meet the
// parser.
//
// A transport (the USBTMC thread) hands each received message to
// scpi_msg_cmd_write, which copies it to the heap and posts a record on the
// personality's System V message queue. The command thread scpiHandleThread
// takes the records one at a time and, holding param_mutex, runs the parser
// on them, or hands the message unparsed to the consumer of a block write
// when the previous command armed one (wfile_flag). What the handlers reply
// collects in the response buffer g_scpi_msg; the response state tells the
// transport whether the reply is complete.
//
// The queue is private to the process (created anew at each start, mode
// 0600), and a record is taken only when it is one this process posted and
// has not yet taken: nothing from outside reaches the heap release.
//
// A message is posted as the peer sent it. The command thread runs it as a
// command line (without the zero bytes a host may end it with, a line end
// added when it has none), or, when the previous command armed an upload,
// hands it to the upload's consumer: a definite-length block without its
// header, or else the bytes as they are.
//
// Replies belong to the peer that sent the message. USBTMC's go to
// g_scpi_msg (its transport writes them to the device from there); a peer
// of its own (a VXI-11 link) posts with a ScpiReplySink, which takes the
// replies of its messages and nothing else. An upload armed by one peer's
// command takes that peer's next message; other peers' messages run as
// commands meanwhile.
#pragma once

#include "Communication/CommThreadMng.h"
#include "platform/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#define SCPI_TX_BUF_SIZE (1280 * 800 * 4 + 1024)
// The largest message a transport takes: the largest upload, a wave file of
// 16,777,216 plain samples with its header, as a definite-length block.
#define SCPI_MESSAGE_MAX (2u * 16777216u + 4096u)
#define SCPI_TX_MARGIN 12  // room for a USBTMC bulk-IN header before the reply

// One queued message: the text length (the queue's type field, above 0) and
// the heap copy of the text.
struct scpi_msg_t {
    long msgSrc;
    char* mtext;
};

struct SCPI_TX_CFG_t {
    char txBufMargin[SCPI_TX_MARGIN];
    // The reply, and room for the alignment bytes a transfer may carry after it.
    char txBuf[SCPI_TX_BUF_SIZE + 4];
    std::atomic<int> txHead;  // first byte not yet sent
    std::atomic<int> txTail;  // one past the last byte written
};
extern SCPI_TX_CFG_t g_scpi_msg;

// Raw-payload mode: the next message is a block for the named consumer.
enum WF_type {
    WF_None = 0, WF_Cal = 1, WF_ModArb = 2, WF_BaseArb = 3, WF_LIST = 4, WF_CONFIG = 5,
    WF_DIGITALDATA = 6,
};
extern std::atomic<int> wfile_flag;
extern int Writech;
extern char WriteName[128];

// Interface status bits.
enum SCPI_DEVICE_STATUS { SCPI_LXI_ID = 0, SCPI_TMC_ID = 1, SCPI_RS232_ID = 2, SCPI_GPIB_ID = 3, SCPI_MAX_ID = 4 };
int scpi_device_set(int id);
int scpi_device_clr(int id);
int scpi_device_status(int id);

// Prints LZO's version line and initialises it: 0, or 3 when that fails.
int miniCompress_init();
// Command thread: a wave upload to be armed takes its share of the SCPI
// waves' folder (Utility/UploadBudget.h), held until its data came or it
// was disarmed; false when the folder is full.
bool ScpiArmWaveShare(const char* name);
// Initialises LZO, keeps the queue id and starts the transport and command
// threads. Returns 0.
int scpi_adpt_init(int msgid);
// Initialises the parser context; parent is the dispatcher's holder.
void scpiInit(void* parent);

// What ScpiReplySink::Begin tells the command thread.
struct ScpiBegin {
    bool run;           // false: the peer cleared the message since it posted it
    bool cancelUpload;  // the peer cleared: an upload it armed is cancelled
};

// The reply side of one peer with its own replies. The command thread calls
// Begin, Append (the reply, in pieces) and End for each message of the peer
// in the order posted, Begin and End also for a message dropped unrun; a
// message that runs engages the front-panel lock of SCPI first.
// Append comes while the command thread holds param_mutex: a sink never
// takes param_mutex.
class ScpiReplySink {
public:
    ScpiReplySink();
    virtual ~ScpiReplySink() = default;
    virtual ScpiBegin Begin() = 0;
    virtual void Append(const char* bytes, size_t length) = 0;
    // True when the peer has gone and nothing of it is queued any more.
    virtual bool End() = 0;
    uint64_t Id() const { return id_; }

private:
    uint64_t id_;  // never 0 (USBTMC's)
};

// Posting and receiving messages: 0 posted, -1 not (no memory, empty text,
// queue refused). scpi_msg_cmd_write posts for USBTMC, scpi_msg_cmd_post
// for the sink's peer (without waiting for other messages).
// scpi_msg_cmd_read blocks for the next valid record and gives its sink
// (null for USBTMC).
int scpi_msg_cmd_write(const char* text, int length);
int scpi_msg_cmd_post(const std::shared_ptr<ScpiReplySink>& sink, const char* text, int length);
// The same with a text already on the heap (malloc'd), which the queue takes
// over without a copy (freed when it is not posted).
int scpi_msg_cmd_post_heap(const std::shared_ptr<ScpiReplySink>& sink, char* text, int length);
int scpi_msg_cmd_read(scpi_msg_t* record, std::shared_ptr<ScpiReplySink>* sink = nullptr);
// For USBTMC, in the order of its messages: a message refused as it came
// (the command thread queues error for it; an armed upload takes it as its
// data, refused), and the wake-up "send_quit" the transport posts as it
// ends (never run).
int scpi_msg_cmd_refused(int error);
// The same for the sink's peer, in the order of its messages.
int scpi_msg_cmd_post_refused(const std::shared_ptr<ScpiReplySink>& sink, int error);
int scpi_msg_cmd_quit();
// Waits until USBTMC's messages still held (posted, not yet done) leave room
// for length more bytes within SCPI_MESSAGE_MAX, or none is held, or the
// transport is to stop: what a host can queue is about one message at the
// largest.
void scpi_msg_cmd_room(size_t length);
// Threads waiting in scpi_msg_cmd_room.
int ScpiRoomWaiters();
// USBTMC's link was reset or a new host comes: the unread reply goes, and so
// do the replies of the earlier host's messages still queued or running; an
// upload that host armed is cancelled.
void ScpiUsbtmcHostReset();

// The IEEE 488.2 status byte (taken under param_mutex).
int ScpiStatusByte();

// Response state of USBTMC's messages: -1 while one posted is still to be
// executed or is executing, 0 once every one has been.
void scpi_muti_write_flg_set();
void scpi_muti_write_flg_clr();
int scpi_msg_reponse_load_finished();
// Waits at most ms for the state to become 0; returns the state.
int scpi_msg_reponse_wait(int ms);

// Response buffer (USBTMC's). scpi_msg_reponse_write appends to the reply of
// the message being executed: on the command thread while a sink's message
// runs, to that sink.
int scpi_msg_reponse_write(const char* bytes, size_t length);
int scpi_msg_reponse_avail_len();
void scpi_msg_reponse_buf_clear();
// The first unsent byte; holds the buffer's lock until scpi_msg_tx_read_end,
// which advances the read position by count. Taken as one scope through
// ScpiTxRead.
char* scpi_msg_tx_read_start();
void scpi_msg_tx_read_end(int count);

// The unsent reply under the buffer's lock, from construction to the end of
// the scope, which advances the read position by what consume() was given.
class ScpiTxRead {
public:
    ScpiTxRead() : data_(scpi_msg_tx_read_start()) {}
    ~ScpiTxRead() { scpi_msg_tx_read_end(consumed_); }
    ScpiTxRead(const ScpiTxRead&) = delete;
    ScpiTxRead& operator=(const ScpiTxRead&) = delete;
    const char* data() const { return data_; }
    void consume(int count) { consumed_ = count; }

private:
    const char* data_;
    int consumed_ = 0;
};

// Calibration payload: 1 loaded, 0 not.
int ScpiRecvCalFile(const uint8_t* bytes, int length);

void* scpiHandleThread(void* arg);
// Follows the LAN carrier into the LXI status bit while the personality runs.
void* scpi_hot_plug_thread(void* arg);

// What the USBTMC transport posts as it ends, to wake the command thread.
#define SCPI_QUIT_TEXT "send_quit"

// The start and stop of the personality's threads (CommThreadMng.h does the
// rest). scpi_adpt_init starts the USBTMC transport, the hot-plug and the
// command thread; a thread that cannot be started counts the end latch down
// at once. After the run flags are cleared, ScpiAdapterStopping wakes the
// command thread when no transport will; after the latch, ScpiAdapterStopped
// joins the threads, removes the queue and frees what it still holds.
void ScpiAdapterStopping();
void ScpiAdapterStopped();

// Id of the personality's queue (-1 while stopped).
int scpi_msg_queue_id();
// Queue messages still held (posted and not yet taken): for leak checks.
size_t ScpiPendingRecords();
// How often the command thread has found the device node missing (it holds
// its messages until the node is back).
long ScpiMissingNodeLooks();
// Power-up state: the personality stopped, buffers and modes cleared.
void ScpiAdapterReset();

// Log lines of the communication code, with their function and line
// (platform/Log.h).
#define SCPI_INFO(fmt, ...) LOG_INFO(kLogScpi, "[scpi-INFO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)
#define SCPI_ERRO(fmt, ...) LOG_ERROR(kLogScpi, "[scpi-ERRO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)
#define USBTMC_INFO(fmt, ...) LOG_INFO(kLogUsbtmc, "[usbtmc-INFO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)
#define USBTMC_ERRO(fmt, ...) \
    LOG_ERROR(kLogUsbtmc, "[usbtmc-ERRO] f:%s,l:%d," fmt, __func__, __LINE__, ##__VA_ARGS__)
