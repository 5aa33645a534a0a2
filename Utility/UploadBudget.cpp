// Upload budgets (see UploadBudget.h): one table of the shares held, under
// one lock, for every folder and transport.
#include "Utility/UploadBudget.h"

#include "BaseWave/ArbFile.h"
#include "Utility/StorageMedia.h"
#include "platform/Log.h"
#include "platform/MediaFs.h"

#include <map>
#include <mutex>

const UploadCap kLibraryUploadCap = {DIR_LOCAL, ARB_LIB_MAX_FILES, ARB_LIB_MAX_BYTES};
const UploadCap kRemoteWaveUploadCap = {ARB_REMOTE_DIR, REMOTE_WAVE_MAX_FILES, REMOTE_WAVE_MAX_BYTES};

namespace {
struct Share {
    std::string dir, name;
    unsigned long long bytes;
};
}  // namespace

static std::mutex s_mutex;
// A share stays here until its holder calls Release, so the sums in Take see uploads whose files
// are not yet in the folder.
static std::map<unsigned long long, Share> s_shares;  // by reservation id
static unsigned long long s_nextId = 1;

bool UploadReservation::Take(const UploadCap& cap, const std::string& name, unsigned long long bytes)
{
    // Must come before the lock: Release takes s_mutex itself, and std::mutex is not recursive. It
    // also keeps this object's old share out of the sums below.
    Release();
    std::lock_guard<std::mutex> lock(s_mutex);
    unsigned long long files = 0, used = 0;
    ForEachDirEntry(cap.dir, [&](const std::string&, const char* entry, const struct stat& st) {
        if (!S_ISREG(st.st_mode) || IsMediumTempName(entry))
            return;
        if (name == entry)
            return;  // replaced: its place is the upload's
        ++files;
        used += static_cast<unsigned long long>(st.st_size);
    });
    // Shares count even under the same name, so two uploads of one file take two places.
    for (const auto& s : s_shares)
        if (s.second.dir == cap.dir) {
            ++files;
            used += s.second.bytes;
        }
    // The middle test keeps cap.bytes - used from wrapping below zero. With 100 MiB used of 128,
    // an upload of 28 MiB still fits; with 128 files of 128 held, any new name is refused.
    if (files + 1 > cap.files || used > cap.bytes || bytes > cap.bytes - used) {
        LOG_ERROR(kLogFile, "%s is full: %llu files of %llu bytes held or under way (at most %u of %llu)\n",
                  cap.dir, files, used, cap.files, cap.bytes);
        return false;
    }
    id_ = s_nextId++;
    s_shares[id_] = Share{cap.dir, name, bytes};
    return true;
}

void UploadReservation::Release()
{
    // Id 0 means nothing is held, so repeated calls and the destructor do nothing more.
    if (!id_)
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_shares.erase(id_);
    id_ = 0;
}

unsigned UploadReservations(const UploadCap& cap)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    unsigned n = 0;
    for (const auto& s : s_shares)
        n += s.second.dir == cap.dir ? 1 : 0;
    return n;
}
