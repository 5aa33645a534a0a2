// Budgets of the folders peers upload files into: each holds at most a
// number of files and of bytes, the files already there and the uploads
// under way together. An upload takes its share when it is announced (a
// PC-link file, an SCPI wave once its data comes) and holds it until it
// ends, so uploads announced at once over several transports never pass the
// cap together; one beyond it is refused before a byte is written.
//
// The files there are counted afresh at each reservation (regular files;
// temporary names, which only uploads under way and cut writes hold, are
// left to the reservations that stand for them).
#pragma once

#include <string>

// What the built-in library holds at most, PC-link uploads included, and
// the folder of SCPI waves as much (README).
#define ARB_LIB_MAX_FILES 128u
#define ARB_LIB_MAX_BYTES (128ull << 20)
#define REMOTE_WAVE_MAX_FILES 128u
#define REMOTE_WAVE_MAX_BYTES (128ull << 20)

struct UploadCap {
    const char* dir;  // ending in "/"
    unsigned files;
    unsigned long long bytes;
};

// The built-in wave library (PC-link uploads) and the SCPI waves' folder.
extern const UploadCap kLibraryUploadCap;
extern const UploadCap kRemoteWaveUploadCap;

// One upload's share of its folder's budget; released when it ends (or is
// destroyed). Not shared between threads: each transport holds its own.
class UploadReservation {
public:
    UploadReservation() = default;
    ~UploadReservation() { Release(); }
    UploadReservation(const UploadReservation&) = delete;
    UploadReservation& operator=(const UploadReservation&) = delete;

    // Takes the share of one file `name` (a plain name in cap.dir) of
    // `bytes`: a file of that name already there is counted as replaced.
    // Releases what it held first; false, holding nothing, when the share
    // does not fit.
    bool Take(const UploadCap& cap, const std::string& name, unsigned long long bytes);
    void Release();
    bool Held() const { return id_ != 0; }

private:
    unsigned long long id_ = 0;
};

// Uploads holding a share of the folder now (tests).
unsigned UploadReservations(const UploadCap& cap);
