// Update packages: signature check, archive member check in pieces, the
// verified copies in the work folder, installation.
#include "Utility/UpdatePackage.h"

#include "platform/Log.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#define TAR_BLOCK 512
#define WORK_COPY UPDATE_WORK_DIR "package"
#define WORK_EXTRACT UPDATE_WORK_DIR "files/"

static bool Refuse(std::string* why, const std::string& reason)
{
    *why = reason;
    return false;
}

// ---- Files ----

// n bytes at offset `at` of fd, retrying short reads; false at an early end.
static bool ReadFullyAt(int fd, uint8_t* buf, size_t n, uint64_t at)
{
    while (n) {
        const ssize_t r = pread(fd, buf, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        buf += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

// A package or its signature, opened through the medium it lies on: a
// regular file only, no link followed, no wait on a FIFO or device (a name
// listed may have become one since). The descriptor, or -1 with why set.
static int OpenPackageFile(const char* path, std::string* why)
{
    const int fd = MediumOpen(MediumOf(path).c_str(), path, O_RDONLY);
    if (fd < 0)
        *why = errno == EINVAL || errno == ELOOP ? "not a regular file" : "not readable";
    return fd;
}

static bool ReadAll(const char* path, size_t limit, std::vector<uint8_t>* out, std::string* why)
{
    const int fd = OpenPackageFile(path, why);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > limit) {
        *why = "too large";
        close(fd);
        return false;
    }
    out->resize(static_cast<size_t>(st.st_size));
    uint8_t extra = 0;
    const bool whole = ReadFullyAt(fd, out->data(), out->size(), 0) &&
                       pread(fd, &extra, 1, static_cast<off_t>(out->size())) == 0;
    close(fd);
    if (!whole) {
        *why = "changed while read";
        return false;
    }
    return true;
}

// ---- Keys and signature ----

static int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static std::vector<std::vector<uint8_t>> TrustedKeys()
{
    std::vector<std::vector<uint8_t>> keys;
    FILE* f = BoardFopen(UPDATE_KEYS_FILE, "r");
    if (!f)
        return keys;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '#')
            continue;
        std::vector<uint8_t> key;
        for (; HexDigit(p[0]) >= 0 && HexDigit(p[1]) >= 0; p += 2)
            key.push_back(static_cast<uint8_t>(HexDigit(p[0]) << 4 | HexDigit(p[1])));
        if (key.size() == crypto_sign_PUBLICKEYBYTES)
            keys.push_back(key);
    }
    std::fclose(f);
    return keys;
}

// ---- Signature over a stream ----
//
// crypto_sign_verify_detached needs the whole message in memory. The same
// check from its parts: S canonical (below the group order L), R and the key
// valid points, h = SHA-512(R || A || M) reduced mod L, and [S]B = R + [h]A.

#define SIG_PIECE 0x10000

// Whether the 32-byte little-endian scalar is below the group order.
static bool ScalarCanonical(const uint8_t* s)
{
    uint8_t wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    std::memcpy(wide, s, crypto_core_ed25519_SCALARBYTES);
    uint8_t reduced[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    return std::memcmp(reduced, s, sizeof reduced) == 0;
}

// [S]B == R + [h]A for one key, h from its finished hash state.
static bool SignatureHolds(const uint8_t* sig, const uint8_t* key, crypto_hash_sha512_state* st)
{
    uint8_t h[crypto_hash_sha512_BYTES], hr[crypto_core_ed25519_SCALARBYTES];
    crypto_hash_sha512_final(st, h);
    crypto_core_ed25519_scalar_reduce(hr, h);
    uint8_t sB[crypto_core_ed25519_BYTES], hA[crypto_core_ed25519_BYTES], sum[crypto_core_ed25519_BYTES];
    return crypto_scalarmult_ed25519_base_noclamp(sB, sig + 32) == 0 &&
           crypto_scalarmult_ed25519_noclamp(hA, hr, key) == 0 && crypto_core_ed25519_add(sum, sig, hA) == 0 &&
           sodium_memcmp(sum, sB, sizeof sum) == 0;
}

bool VerifyUpdateSignature(const uint8_t* sig, uint64_t len, const std::function<bool(uint8_t*, size_t)>& read,
                           std::string* why)
{
    if (sodium_init() < 0)
        return Refuse(why, "no signature library");
    std::vector<std::vector<uint8_t>> keys = TrustedKeys();
    if (keys.empty())
        return Refuse(why, "no trusted update key installed (" UPDATE_KEYS_FILE "; see tools/sign-update)");
    if (!ScalarCanonical(sig + 32) || !crypto_core_ed25519_is_valid_point(sig))
        return Refuse(why, "signature does not match a trusted key");
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const std::vector<uint8_t>& k) { return !crypto_core_ed25519_is_valid_point(k.data()); }),
               keys.end());
    std::vector<crypto_hash_sha512_state> states(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        crypto_hash_sha512_init(&states[k]);
        crypto_hash_sha512_update(&states[k], sig, 32);
        crypto_hash_sha512_update(&states[k], keys[k].data(), keys[k].size());
    }
    std::vector<uint8_t> piece(SIG_PIECE);
    for (uint64_t done = 0; done < len;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), len - done));
        if (!read(piece.data(), n))
            return Refuse(why, "not readable");
        for (crypto_hash_sha512_state& st : states)
            crypto_hash_sha512_update(&st, piece.data(), n);
        done += n;
    }
    for (size_t k = 0; k < keys.size(); ++k)
        if (SignatureHolds(sig, keys[k].data(), &states[k]))
            return true;
    return Refuse(why, "signature does not match a trusted key");
}

bool VerifyUpdateSignatureFd(int fd, const uint8_t* sig, uint64_t len, std::string* why)
{
    uint64_t at = 0;
    return VerifyUpdateSignature(sig, len,
                                 [&](uint8_t* buf, size_t n) {
                                     const bool ok = ReadFullyAt(fd, buf, n, at);
                                     at += n;
                                     return ok;
                                 },
                                 why);
}

// ---- Archive members ----
//
// The check reads an archive as GNU tar reads it, or refuses it: only
// regular files and directories; every numeric field canonical octal;
// extension headers (pax 'x', GNU long name 'L') parsed whole, with only the
// records that name or size a member; nothing but zeros after the end
// blocks and nothing after the gzip stream. A member the two could read
// differently is thus never let through.

// Offsets of the ustar header.
#define TAR_NAME 0
#define TAR_MODE 100
#define TAR_UID 108
#define TAR_GID 116
#define TAR_SIZE 124
#define TAR_MTIME 136
#define TAR_CHKSUM 148
#define TAR_TYPE 156
#define TAR_LINK 157
#define TAR_MAGIC 257
#define TAR_DEVMAJOR 329
#define TAR_DEVMINOR 337
#define TAR_PREFIX 345
#define TAR_EXT_MAX 0x10000  // an extension header's data

// A numeric field: spaces, octal digits, then only NULs and spaces. An
// all-NUL field only where allowed (device numbers of other members).
static bool OctalField(const char* f, size_t len, uint64_t* v, bool emptyOk = false)
{
    size_t i = 0;
    while (i < len && f[i] == ' ')
        ++i;
    uint64_t x = 0;
    size_t digits = 0;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) {
        if (x >> 60)
            return false;
        x = x << 3 | static_cast<uint64_t>(f[i] - '0');
    }
    for (; i < len; ++i)
        if (f[i] != ' ' && f[i] != '\0')
            return false;
    if (!digits) {
        for (size_t k = 0; k < len; ++k)
            if (f[k])
                return false;
        if (!emptyOk)
            return false;
    }
    *v = x;
    return true;
}

static std::string Field(const char* p, size_t len) { return std::string(p, strnlen(p, len)); }

// A member path that stays below the extraction directory.
static bool PlainMemberPath(std::string path)
{
    if (path.empty() || path[0] == '/')
        return false;
    while (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    if (path.empty() || path == ".")
        return true;  // the archive's own top directory
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

static std::string Normalised(std::string path)
{
    while (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    return path;
}

// Pax records "LEN key=value\n", each whole; only path, size and the plain
// metadata a member may carry. false for anything else.
static bool PaxRecords(const std::string& data, std::string* path, uint64_t* size, bool* sized)
{
    static const char* const kHarmless[] = {"mtime", "atime", "ctime", "uid", "gid", "uname", "gname"};
    size_t pos = 0;
    while (pos < data.size()) {
        size_t len = 0, i = pos;
        for (; i < data.size() && data[i] >= '0' && data[i] <= '9' && i - pos < 8; ++i)
            len = len * 10 + static_cast<size_t>(data[i] - '0');
        if (i == pos || i >= data.size() || data[i] != ' ' || len < i - pos + 4 || pos + len > data.size() ||
            data[pos + len - 1] != '\n')
            return false;
        const std::string rec = data.substr(i + 1, pos + len - i - 2);
        const size_t eq = rec.find('=');
        if (eq == std::string::npos || eq == 0)
            return false;
        const std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
        if (key == "path") {
            // An empty path, or one cut short by a NUL, tar reads as another name.
            if (value.empty() || value.find('\0') != std::string::npos)
                return false;
            *path = value;
        } else if (key == "size") {
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            *size = std::stoull(value);
            *sized = true;
        } else {
            bool known = false;
            for (const char* k : kHarmless)
                known = known || key == k;
            if (!known)
                return false;
        }
        pos += len;
    }
    return true;
}

#define UNPACK_PIECE 0x10000

// The unpacked bytes of a gzip stream of len bytes read in pieces, at most
// UPDATE_MAX_UNPACKED of them; the stream must end where the input does.
class Unpacker {
public:
    Unpacker(uint64_t len, const std::function<bool(uint8_t*, size_t)>& read, std::string* why)
        : left_(len), read_(read), why_(why), in_(UNPACK_PIECE)
    {
        std::memset(&z_, 0, sizeof z_);
        started_ = inflateInit2(&z_, 15 + 16) == Z_OK;  // gzip only
    }
    ~Unpacker()
    {
        if (started_)
            inflateEnd(&z_);
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    // The next n bytes into buf; *got below n only where the stream ended.
    // False with why set when the input is refused.
    bool Take(uint8_t* buf, size_t n, size_t* got)
    {
        *got = 0;
        if (!started_)
            return Refuse(why_, "no decompressor");
        while (*got < n && !ended_) {
            if (z_.avail_in == 0 && left_ > 0) {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(in_.size(), left_));
                if (!read_(in_.data(), k))
                    return Refuse(why_, "not readable");
                left_ -= k;
                z_.next_in = in_.data();
                z_.avail_in = static_cast<uInt>(k);
            }
            z_.next_out = buf + *got;
            z_.avail_out = static_cast<uInt>(n - *got);
            const int r = inflate(&z_, Z_NO_FLUSH);
            const size_t made = n - *got - z_.avail_out;
            *got += made;
            total_ += made;
            if (total_ > UPDATE_MAX_UNPACKED)
                return Refuse(why_, "unpacks too large");
            if (r == Z_STREAM_END) {
                ended_ = true;
                // gzip would go on with a second stream; tar would see its members.
                if (z_.avail_in != 0 || left_ != 0)
                    return Refuse(why_, "data after the gzip stream");
            } else if ((r != Z_OK && r != Z_BUF_ERROR) || (z_.avail_in == 0 && left_ == 0 && z_.avail_out != 0)) {
                return Refuse(why_, "not a gzip archive");  // damaged, or cut short
            }
        }
        return true;
    }
    // Bytes unpacked so far.
    uint64_t Total() const { return total_; }

private:
    z_stream z_;
    bool started_ = false, ended_ = false;
    uint64_t left_, total_ = 0;
    const std::function<bool(uint8_t*, size_t)>& read_;
    std::string* why_;
    std::vector<uint8_t> in_;
};

bool CheckUpdateArchive(uint64_t len, const std::function<bool(uint8_t*, size_t)>& read, std::string* why,
                        std::vector<std::string>* members)
{
    if (members)
        members->clear();
    Unpacker tar(len, read, why);
    std::vector<uint8_t> piece(UNPACK_PIECE);
    bool script = false, ended = false;
    bool pending = false;  // an extension header waits for its member
    std::string longName, paxPath;
    uint64_t paxSize = 0;
    bool paxSized = false;
    for (;;) {
        char h[TAR_BLOCK];
        size_t got = 0;
        if (!tar.Take(reinterpret_cast<uint8_t*>(h), TAR_BLOCK, &got))
            return false;
        if (got < TAR_BLOCK)
            break;
        bool zero = true;
        for (int i = 0; i < TAR_BLOCK && zero; ++i)
            zero = h[i] == 0;
        if (zero) {
            ended = true;
            break;
        }
        uint64_t chksum = 0, size = 0, n = 0;
        if (!OctalField(h + TAR_CHKSUM, 8, &chksum))
            return Refuse(why, "damaged archive");
        unsigned sum = 0;
        for (int i = 0; i < TAR_BLOCK; ++i)
            sum += (i >= TAR_CHKSUM && i < TAR_CHKSUM + 8) ? ' ' : static_cast<unsigned char>(h[i]);
        if (sum != chksum)
            return Refuse(why, "damaged archive");
        const bool posix = std::memcmp(h + TAR_MAGIC, "ustar\0" "00", 8) == 0;
        const bool gnu = std::memcmp(h + TAR_MAGIC, "ustar  \0", 8) == 0;
        if (!posix && !gnu)
            return Refuse(why, "not a ustar or GNU archive");
        if (!OctalField(h + TAR_MODE, 8, &n) || !OctalField(h + TAR_UID, 8, &n) ||
            !OctalField(h + TAR_GID, 8, &n) || !OctalField(h + TAR_SIZE, 12, &size) ||
            !OctalField(h + TAR_MTIME, 12, &n) || !OctalField(h + TAR_DEVMAJOR, 8, &n, true) ||
            !OctalField(h + TAR_DEVMINOR, 8, &n, true))
            return Refuse(why, "a numeric field that is not plain octal");
        if (gnu)
            for (int i = TAR_PREFIX; i < TAR_BLOCK; ++i)
                if (h[i])
                    return Refuse(why, "GNU extension fields");  // times, sparse maps
        const char type = h[TAR_TYPE];
        if (paxSized && type != 'x' && type != 'L')
            size = paxSize;
        const bool extension = type == 'x' || type == 'L';
        if (extension && size > TAR_EXT_MAX)
            return Refuse(why, "extension header too large");
        // Data and padding: a member that ends beyond the bound unpacks too
        // large, or is cut short; either is refused before its data is read.
        const uint64_t padded = (size + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK;
        if (padded > UPDATE_MAX_UNPACKED - std::min<uint64_t>(tar.Total(), UPDATE_MAX_UNPACKED))
            return Refuse(why, "unpacks too large");
        if (extension) {
            std::string data(static_cast<size_t>(padded), '\0');
            if (!tar.Take(reinterpret_cast<uint8_t*>(&data[0]), data.size(), &got))
                return false;
            if (got < size)
                return Refuse(why, "truncated archive");
            data.resize(static_cast<size_t>(size));
            if (type == 'L') {
                // Read up to its first NUL: one that starts there is empty.
                if (!longName.empty() || Field(data.c_str(), data.size()).empty())
                    return Refuse(why, "a GNU long name it cannot read");
                longName = Field(data.c_str(), data.size());
            } else if (paxSized || !paxPath.empty() || !PaxRecords(data, &paxPath, &paxSize, &paxSized)) {
                return Refuse(why, "an extension header it cannot read");
            }
            if (got < padded)
                return Refuse(why, "truncated archive");  // cut in its padding
            pending = true;
            continue;
        }
        if (type != '0' && type != '\0' && type != '5')
            return Refuse(why, "a member that is not a file or a folder: " + Field(h, 100));
        std::string name = Field(h + TAR_NAME, 100);
        if (posix && h[TAR_PREFIX])
            name = Field(h + TAR_PREFIX, 155) + "/" + name;
        if (!longName.empty())
            name = longName;
        if (!paxPath.empty())
            name = paxPath;
        longName.clear();
        paxPath.clear();
        paxSized = false;
        pending = false;
        if (!PlainMemberPath(name))
            return Refuse(why, "member leaves the archive: " + name);
        if (type == '5' && size != 0)
            return Refuse(why, "a folder with data: " + name);
        if (type != '5' && Normalised(name) == UPDATE_SCRIPT)
            script = true;
        if (members)
            members->push_back(Normalised(name));
        uint64_t skipped = 0;
        for (; skipped < padded; skipped += got) {
            if (!tar.Take(piece.data(), static_cast<size_t>(std::min<uint64_t>(piece.size(), padded - skipped)), &got))
                return false;
            if (got == 0)
                break;
        }
        if (skipped < padded)
            return Refuse(why, "truncated archive");
    }
    if (!ended || pending)
        return Refuse(why, "truncated archive");
    for (size_t got = piece.size(); got == piece.size();) {
        if (!tar.Take(piece.data(), piece.size(), &got))
            return false;
        for (size_t i = 0; i < got; ++i)
            if (piece[i])
                return Refuse(why, "data after the end of the archive");
    }
    if (!script)
        return Refuse(why, "no " UPDATE_SCRIPT);
    return true;
}

// ---- Work folder ----
//
// Each verified package has a copy of its own in the work folder (the
// folder is made by the first and removed with the last); installations
// extract there one at a time.

static std::mutex s_installMutex;
static unsigned s_copies;    // copies claimed and not yet dropped
static unsigned s_lastCopy;  // number of the last copy claimed

// A name for a new copy in the work folder; false when there is no folder.
static bool ClaimCopy(std::string* copy)
{
    const std::lock_guard<std::mutex> folder(s_installMutex);
    if (s_copies == 0) {
        struct stat st;
        if (BoardLstat(UPDATE_WORK_DIR, &st) == 0)  // an earlier installation's
            SystemPrintf("rm -rf %s", ShellQuote(UPDATE_WORK_DIR).c_str());
        BoardMkdir("/MyTemp", 0700);
        if (BoardMkdir(UPDATE_WORK_DIR, 0700) != 0)
            return false;
    }
    ++s_copies;
    *copy = WORK_COPY + std::to_string(++s_lastCopy);
    return true;
}

// Removes a copy (absent when it was refused), and the folder with the last.
static void DropCopy(const std::string& copy)
{
    const std::lock_guard<std::mutex> folder(s_installMutex);
    MediumRemove(UPDATE_WORK_DIR, copy.c_str());
    if (--s_copies == 0 && BoardRmdir(UPDATE_WORK_DIR) != 0 && errno != ENOENT)
        SystemPrintf("rm -rf %s", ShellQuote(UPDATE_WORK_DIR).c_str());  // an extraction in it
}

UpdatePackage::~UpdatePackage()
{
    if (!copy.empty())
        DropCopy(copy);
}

// ---- Verification ----

// The copy of the len signed bytes of fd (checked from the file already)
// in the work folder, kept in pkg when the bytes copied carry the signature
// again and, for an archive, its members pass.
static bool KeepVerifiedCopy(int fd, uint64_t len, const uint8_t* sig, UpdatePackage* pkg)
{
    std::string copy;
    if (!ClaimCopy(&copy))
        return Refuse(&pkg->why, "no work folder " UPDATE_WORK_DIR);
    bool room = true;
    const int written = MediumWriteWhole(
        UPDATE_WORK_DIR, copy.c_str(),
        [&](const MediumWriter& write) {
            uint64_t at = 0;
            uint8_t extra = 0;
            return VerifyUpdateSignature(sig, len,
                                         [&](uint8_t* buf, size_t n) {
                                             if (!ReadFullyAt(fd, buf, n, at))
                                                 return false;
                                             at += n;
                                             return room = write(buf, n);
                                         },
                                         &pkg->why) &&
                   (pread(fd, &extra, 1, static_cast<off_t>(len)) == 0 || Refuse(&pkg->why, "changed while read"));
        },
        MediumWriteMode::New, nullptr,
        [&](const std::string& temp) {
            if (!pkg->isArchive)
                return true;
            const int in = MediumOpen(UPDATE_WORK_DIR, temp.c_str(), O_RDONLY);
            if (in < 0)
                return Refuse(&pkg->why, "copy not readable");
            uint64_t at = 0;
            const bool good = CheckUpdateArchive(len,
                                                 [&](uint8_t* buf, size_t n) {
                                                     const bool ok = ReadFullyAt(in, buf, n, at);
                                                     at += n;
                                                     return ok;
                                                 },
                                                 &pkg->why);
            close(in);
            return good;
        });
    if (written != 0) {
        if (!room || pkg->why.empty())
            pkg->why = "cannot copy it to " UPDATE_WORK_DIR;
        DropCopy(copy);
        return false;
    }
    pkg->copy = copy;
    return true;
}

bool VerifyUpdatePackage(const char* fullname, UpdatePackage* pkg)
{
    if (!pkg->copy.empty())
        DropCopy(pkg->copy);
    pkg->copy.clear();
    pkg->why.clear();
    pkg->isArchive = std::strstr(fullname, ".bin") != nullptr;
    if (sodium_init() < 0) {
        pkg->why = "no signature library";
        return false;
    }
    if (TrustedKeys().empty())
        return Refuse(&pkg->why, "no trusted update key installed (" UPDATE_KEYS_FILE "; see tools/sign-update)");
    std::vector<uint8_t> sig;
    const std::string sigName = std::string(fullname) + UPDATE_SIG_EXT;
    if (!ReadAll(sigName.c_str(), crypto_sign_BYTES, &sig, &pkg->why) ||
        sig.size() != crypto_sign_BYTES) {
        pkg->why = "no signature " + sigName;
        return false;
    }
    // The signature from the file in pieces first: a package no trusted key
    // signed is never copied.
    const int fd = OpenPackageFile(fullname, &pkg->why);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) > UPDATE_MAX_BYTES) {
        pkg->why = "not a regular file of at most " + std::to_string(UPDATE_MAX_BYTES) + " bytes";
        close(fd);
        return false;
    }
    const uint64_t len = static_cast<uint64_t>(st.st_size);
    // The bytes kept are checked again as they are copied: the file may
    // have changed since.
    const bool ok = VerifyUpdateSignatureFd(fd, sig.data(), len, &pkg->why) &&
                    KeepVerifiedCopy(fd, len, sig.data(), pkg);
    close(fd);
    return ok;
}

// ---- Installation ----

int updateAppEixt(const char* fullname, const UpdatePackage& pkg)
{
    const std::lock_guard<std::mutex> installing(s_installMutex);
    char dir[256];
    if (std::strlen(fullname) >= sizeof dir - 2)
        return 0;
    GetFileDir(fullname, dir);
    SystemPrintf("ls -l %s", ShellQuote(dir).c_str());
    if (!pkg.isArchive || pkg.copy.empty())
        return 0;
    const std::string extract = ShellQuote(WORK_EXTRACT);
    struct stat st;
    if (BoardLstat(WORK_EXTRACT, &st) == 0)  // another package's
        SystemPrintf("rm -rf %s", extract.c_str());
    SystemPrintf("mkdir %s", extract.c_str());
    SystemPrintf("tar -xzvf %s -C%s", ShellQuote(pkg.copy.c_str()).c_str(), extract.c_str());
    SystemPrintf("sync");
    if (BoardStat(WORK_EXTRACT UPDATE_SCRIPT, &st) == 0 && S_ISREG(st.st_mode)) {
        LOG_INFO(kLogFile, "***********upgrade*************\n");
        SystemPrintf("/bin/sh %s", ShellQuote(WORK_EXTRACT UPDATE_SCRIPT).c_str());
        SystemPrintf("reboot");
        return 1;
    }
    SystemPrintf("rm -r %s", extract.c_str());
    SystemPrintf("sync");
    SystemPrintf("sync");
    return 0;
}

int RunUpdateScript(const UpdatePackage& pkg)
{
    const std::lock_guard<std::mutex> installing(s_installMutex);
    if (pkg.isArchive || pkg.copy.empty())
        return 0;
    SystemPrintf("sh %s", ShellQuote(pkg.copy.c_str()).c_str());
    return 1;
}

int GetFileDir(const char* fullname, char* dir)
{
    const char* last = nullptr;
    for (const char* p = fullname + (fullname[0] ? 1 : 0); *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p;
    if (!last) {
        std::strcpy(dir, "./");
        return 1;
    }
    const size_t n = static_cast<size_t>(last - fullname) + 1;
    std::memcpy(dir, fullname, n);
    dir[n] = '\0';
    return 1;
}
