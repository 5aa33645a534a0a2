// Arbitrary-waveform files: the ".bsv" (plain 16-bit or run-length) and
// ".csv" formats, their header, the readers that stream a file through one
// 2 MiB block into a channel's 8192-sample base table (or 2048-sample
// modulation table) and the DDR point memory, the 128-point thumbnail, the
// per-channel file state MuxArbFiles, and the load of a file sent by a peer.
//
// A load streams: one block buffer, a 12 KiB run-length read buffer and the
// tables resampled block by block while the DDR memory is written, so any
// file up to the DDR capacity loads with fixed buffers. A refused file
// changes nothing: the file is checked to the end (header, data length,
// run-length records, CSV lines) before the DDR memory is opened, and the
// channel's tables, name and validity flag change only after a good load.
//
// Every entry point runs under param_mutex; the working buffers exist once,
// so one load (or thumbnail) at a time.
#pragma once

#include "App/OptInfo.h"
#include "App/SampleBuff.h"
#include "App/SysParam.h"

#include <cstdint>
#include <cstdio>
#include <functional>

#define ARB_DIR_DEFAULT "./arbdir/AbsSine.bsv"
#define DIR_LOCAL "/home/ArbWaveLib/"
#define ARB_REMOTE_DIR "/home/ArbWaveTmp/"
// A channel's file name: any path a medium listing gives (see
// Utility/StorageMedia.h), whole.
#define ARB_NAME_SIZE 1024
// A remote file name must leave room for ARB_REMOTE_DIR in a name buffer.
#define ARB_REMOTE_NAME_MAX 114
#define ARB_EXT_BSV ".bsv"
#define ARB_EXT_CSV ".csv"
#define ARB_THUMB_POINTS 128
#define ARB_THUMB_SIZE 132
// Block buffer: 1 Mi points (2 MiB).
#define FILE_BUFF_SIZE 1048576
// Waves longer than one block need the fixed range MIN ... MAX.
#define ARB_ONE_BLOCK_POINTS 1048576
#define ARB_DDR_POINTS 16777216
#define ARB_MIN_POINTS 9
#define ARB_DEFAULT_LIMIT 524288.0

struct cstArbParam {
    double Fre, Vpp, Offset, Low, High, Max, Min, fMax, fMin;
    int32_t ZIP;
    int32_t AvalidLimit;
    double SampleRate;
    int32_t PointNumTotal;
    int32_t PointNumDDR;
    int32_t PointWriteDDR;
    int32_t ReadPointNum;
    int32_t BuffAvailSize;
    int32_t iBArb;
    int32_t iMArb;
    int32_t iData;
};

// One run-length record: Count copies of Value.
#pragma pack(push, 1)
struct DataLog {
    uint16_t Value;
    uint8_t Count;
};
#pragma pack(pop)
static_assert(sizeof(DataLog) == 3, "run-length records are 3 bytes in the file");

struct structArbFiles {
    int32_t medium;        // 2: library and internal, 3: with the USB disk
    int32_t mediumIndex;   // highlighted medium
    int32_t selectmedium;  // -1 medium list shown, 0 file list shown
    uint32_t total;
    uint32_t select;
    int32_t selectbak;
    int32_t bufferSize;
    int32_t NameSize;
    int32_t BaseWavePiont;
    char BaseArbName[ARB_NAME_SIZE];
    char ModeArbName[ARB_NAME_SIZE];
    char DModeName[ARB_NAME_SIZE];
    DisData Thumbnail[ARB_THUMB_SIZE];
    DACDATA BaseWave[8192];
    DACDATA ModeWave[128];
    char** NameFull;
    char* namebuffer;
};

extern structArbFiles MuxArbFiles[2];

// Loads a file into the channel's base (IsMod 0) or modulating (1) wave.
// Every file of these readers is opened through its medium (MediumOf):
// a link, a FIFO or a device there is not opened, and nothing waits.
// OptErrFile when it cannot be opened or its data is bad (then the tip
// "File invalid!" shows and nothing changed); OptOK after a good load. The
// caller names the file in MuxArbFiles after success.
OPT_INFO LoadArbFile(CH_ID ch, const char* file, int IsMod);
// Whether a wave's file is read as CSV: its name holds ".csv" or ".CSV"
// (any other is read as binary). Every entry point chooses the reader by it.
bool ArbNameIsCsv(const char* name);
// A name a peer may give a wave: a plain file name of at most
// ARB_REMOTE_NAME_MAX characters ending in ".bsv" (either case), ".csv" or
// ".CSV".
bool IsRemoteArbName(const char* name);
// Stores a peer's file as ARB_REMOTE_DIR + pfile and loads it with the
// reader its name chooses (ArbNameIsCsv); the file replaces one of that
// name, and the name becomes the channel's file, only when the load
// succeeded. OptErrFile for a name IsRemoteArbName refuses, a byte count
// beyond the free space or the folder's budget (kRemoteWaveUploadCap,
// Utility/UploadBudget.h) or a file that cannot be written; OptInvalid for
// data the reader refuses. A refused file leaves the previous one, the wave
// and no half file.
OPT_INFO RemoteLoadArbFile(CH_ID ch, const char* pfile, const char* buf, long len, int IsMod);

// Header of a wave from any source: its lines one at a time (at most
// size - 1 characters each, a longer line read as several, as fgets reads
// them; false at the end of what the source holds), then the bytes of the
// data section behind it (-1 unknown: refused). The rules are those of the
// file format; an entry point with a rule of its own sets it here.
struct ArbHeadSource {
    std::function<bool(char* line, int size)> line;
    std::function<long long()> dataBytes;
    bool csv = false;            // CSV text: the range may be any finite numbers
    bool csvNeedsRange = false;  // the PC link: a CSV wave gives both MAX: and MIN:
};
// 1 valid (the source left at the data section), 0 invalid. MAX: and MIN:
// are checked where they are used: a wave of more than one block is scaled
// from them, so they must be finite, inside the 16-bit sample range (whole
// numbers for binary samples; for CSV values a span above 0 in single
// precision) and MAX: above MIN:.
int ReadArbHead(const ArbHeadSource& src, cstArbParam* pParam);
// The header of a binary (".bsv") file: 1 valid (file left at the data
// section), 0 invalid.
int LoadArbHead(FILE* fp, cstArbParam* pParam);
// Readers: the points processed, 0 when the file was refused.
int LoadArbFileData(FILE* fp, CH_ID ch, cstArbParam* pParam, DACDATA* fpgawave, int IsMod);
int LoadArbFileDataCSV(FILE* fp, CH_ID ch, cstArbParam* pParam, DACDATA* fpgawave, int IsMod);
// Block engine over size bytes of 16-bit samples: the points still owed, 0
// once all arrived, -1 for a negative size or size + N not positive.
int LoadArbDataOneFrame(const char* buff, int size, CH_ID ch, cstArbParam* pParam,
                        DACDATA* fpgawave, int IsMod);
// Samples are scaled and sent a block of at most this many bytes at a time.
#define ARB_BLOCK_BYTES (FILE_BUFF_SIZE * 2)
// Bytes of samples the wave still owes the engine.
long long ArbOwedBytes(const cstArbParam* pParam);
// Bytes that complete the block being collected (a whole block when none
// is; 0 once all points arrived).
int ArbBlockRemain(const cstArbParam* pParam);
// A whole block (ArbBlockRemain bytes while none is being collected) taken
// where it lies, scaled in place: the same as passing it to
// LoadArbDataOneFrame, without the copy. The points still owed, -1 when a
// block is being collected.
int LoadArbBlockInPlace(DACDATA* block, CH_ID ch, cstArbParam* pParam, DACDATA* fpgawave, int IsMod);
// The value a CSV line (its first len characters) is loaded as: the
// decimal number it starts with, 0 when it starts with none ("inf" and
// "nan" are none); never beyond the largest magnitude a sample is scaled
// from, so always finite.
float ArbCsvValue(const char* line, size_t len);

// The CSV data section of one load, in runs of values: with the fixed range
// (AvalidLimit) each value is scaled from MIN ... MAX and clamped to it as
// it comes, and the samples go to the block engine a block at a time;
// without it the values (at most one block, up to the end of the data) are
// collected and scaled by their own extremes at the end. Both readers of a
// CSV wave (the file loader and the PC link) load it through this.
class ArbCsvLoad {
public:
    // p is a valid CSV header; openDdr: the DDR memory of a base wave is
    // opened before the first samples go to it.
    void Begin(CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod, bool openDdr);
    // Where the next values go, and how many may (*n, at least 1 while
    // values are wanted).
    float* Room(int* n);
    // n values were put at Room: more than 0 while values are wanted, 0
    // when no more are (call End), -1 when the engine refused.
    int Took(int n);
    // The end of the data: 0 when the wave is complete (every point of the
    // header went to the engine), -1 when it is not.
    int End();
    // Whether the DDR memory was opened (by this load, with openDdr).
    bool DdrOpened() const { return ddrOpened_; }

private:
    void Send(int len);
    CH_ID ch_ = CH1;
    cstArbParam* p_ = nullptr;
    DACDATA* table_ = nullptr;
    int isMod_ = 0;
    bool openDdr_ = false, ddrOpened_ = false;
    float mid_ = 0, span_ = 1;
    int k_ = 0;              // values in the block being collected
    long long taken_ = 0;    // values taken
    int result_ = 1;         // the engine's last result
};

// The table of a finished load scaled by the rule its DDR memory was: a
// wave scaled by its own extremes fills the DAC range in the table too, one
// scaled from the fixed range keeps that scale (so DDS and point-by-point
// play give one level).
void ArbScaleTable(const cstArbParam* p, DACDATA* table, int len);
// Installs a loaded table (size samples) as the channel's arbitrary source,
// its preview, and marks it valid; filePiont is the DDR point count.
void UpdateArbWaveBuff(CH_ID ch, int IsMod, int filePiont, DACDATA* data, int size);

// Digital-modulation data: every "0" or "1" of a text file is one bit,
// streamed into the channel's DDR memory 32 bits a word. The bits written,
// 0 (with the tip "File invalid!") below 128, OptErrFile when unopenable.
int LoadArbFileDataTxt(const char* filename, CH_ID ch);

// Hexadecimal text of a plain ".bsv" file of at most ARB_TXT_MAX_POINTS
// points: each sample scaled to -WAVE_AMP ... WAVE_AMP as "%04X" CR LF, into
// arbname + ".txt" (replaced whole). OptErrFile for a file that is not such
// a wave or a text that cannot be written.
#define ARB_TXT_MAX_POINTS 131072
OPT_INFO MakeTxtArbData(const char* arbname);

// Thumbnail of a file into MuxArbFiles[ch].Thumbnail without loading it
// (flat when the file cannot be read).
void GetArbThumbnail(CH_ID ch, const char* arbname);

char* GetCurArbDir(CH_ID ch, int Ismod);
int GetArbPoint(CH_ID ch);
void SetArbWavePiont(CH_ID ch, int Ismod, int wavePiont);
// A name that is not one of the listed paths becomes the first listed path
// (nothing when the list is empty).
void CheckArbFileDir(CH_ID ch, char* filedir);
void CleanSysMuxArbFiles();

// Header-line readers shared with the identity file and the PC link.
int GetValueFromFileInt(const char* buff, const char* matching, int* value);
int GetValueFromFileDouble(const char* buff, const char* matching, double* value);
void clearStrEnd(char* str);
unsigned GetMaxBinBit(unsigned v);

// Power-up state: default names, empty lists, no points.
void ArbFileReset();
