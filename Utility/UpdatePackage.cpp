// Update packages: signature check, archive member check, installation.
#include "Utility/UpdatePackage.h"

#include "Utility/FileBrowser.h"
#include "Utility/SystemPrintf.h"
#include "platform/BoardFs.h"

#include <sodium.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#define TAR_BLOCK 512
#define WORK_PACKAGE UPDATE_WORK_DIR "package"
#define WORK_EXTRACT UPDATE_WORK_DIR "files/"

// ---- Files ----

static bool ReadAll(const char* path, size_t limit, std::vector<uint8_t>* out, std::string* why)
{
    struct stat st;
    if (BoardStat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a readable file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > limit) {
        *why = "too large";
        return false;
    }
    FILE* f = BoardFopen(path, "rb");
    if (!f) {
        *why = "not readable";
        return false;
    }
    out->resize(static_cast<size_t>(st.st_size));
    const size_t n = out->empty() ? 0 : std::fread(out->data(), 1, out->size(), f);
    const bool atEnd = std::fgetc(f) == EOF;
    std::fclose(f);
    if (n != out->size() || !atEnd) {
        *why = "changed while read";
        return false;
    }
    return true;
}

static bool WriteAll(const char* path, const std::vector<uint8_t>& data)
{
    FILE* f = BoardFopen(path, "wb");
    if (!f)
        return false;
    const size_t n = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
    return std::fclose(f) == 0 && n == data.size();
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

// ---- Archive members ----

static uint64_t TarNumber(const char* field, size_t len)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
    uint64_t v = 0;
    if (p[0] & 0x80) {  // base-256
        for (size_t i = 1; i < len; ++i)
            v = v << 8 | p[i];
        return v;
    }
    for (size_t i = 0; i < len && p[i]; ++i) {
        if (p[i] == ' ')
            continue;
        if (p[i] < '0' || p[i] > '7')
            break;
        v = v << 3 | (p[i] - '0');
    }
    return v;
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

// Pax records "LEN key=value\n": the path and linkpath they set.
static void PaxRecords(const std::string& data, std::string* path, std::string* link)
{
    size_t pos = 0;
    while (pos < data.size()) {
        size_t sp = data.find(' ', pos);
        if (sp == std::string::npos)
            break;
        const size_t len = std::strtoul(data.c_str() + pos, nullptr, 10);
        if (len == 0 || pos + len > data.size())
            break;
        const std::string rec = data.substr(sp + 1, pos + len - sp - 2);
        if (rec.compare(0, 5, "path=") == 0)
            *path = rec.substr(5);
        else if (rec.compare(0, 9, "linkpath=") == 0)
            *link = rec.substr(9);
        pos += len;
    }
}

static bool Gunzip(const std::vector<uint8_t>& gz, std::vector<uint8_t>* out, std::string* why)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        *why = "no decompressor";
        return false;
    }
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = static_cast<uInt>(gz.size());
    out->clear();
    int r = Z_OK;
    uint8_t chunk[1 << 16];
    while (r == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END)
            break;
        out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out->size() > UPDATE_MAX_UNPACKED) {
            inflateEnd(&z);
            *why = "unpacks too large";
            return false;
        }
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        *why = "not a gzip archive";
        return false;
    }
    return true;
}

bool CheckUpdateArchive(const std::vector<uint8_t>& gz, std::string* why)
{
    std::vector<uint8_t> tar;
    if (!Gunzip(gz, &tar, why))
        return false;
    bool script = false, ended = false;
    std::string longName, longLink, paxPath, paxLink;
    for (size_t pos = 0; pos + TAR_BLOCK <= tar.size();) {
        const char* h = reinterpret_cast<const char*>(tar.data() + pos);
        bool zero = true;
        for (int i = 0; i < TAR_BLOCK && zero; ++i)
            zero = h[i] == 0;
        if (zero) {
            ended = true;
            break;
        }
        unsigned sum = 0;
        for (int i = 0; i < TAR_BLOCK; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        if (sum != TarNumber(h + 148, 8)) {
            *why = "damaged archive";
            return false;
        }
        const uint64_t size = TarNumber(h + 124, 12);
        const size_t dataPos = pos + TAR_BLOCK;
        if (size > tar.size() - dataPos) {
            *why = "truncated archive";
            return false;
        }
        const std::string data(reinterpret_cast<const char*>(tar.data() + dataPos),
                               static_cast<size_t>(size));
        pos = dataPos + static_cast<size_t>((size + TAR_BLOCK - 1) / TAR_BLOCK * TAR_BLOCK);
        const char type = h[156];
        if (type == 'L' || type == 'K') {
            (type == 'L' ? longName : longLink) = Field(data.c_str(), data.size());
            continue;
        }
        if (type == 'x') {
            PaxRecords(data, &paxPath, &paxLink);
            continue;
        }
        if (type == 'g')
            continue;
        std::string name = Field(h, 100);
        if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345])
            name = Field(h + 345, 155) + "/" + name;
        std::string link = Field(h + 157, 100);
        if (!longName.empty())
            name = longName;
        if (!paxPath.empty())
            name = paxPath;
        if (!longLink.empty())
            link = longLink;
        if (!paxLink.empty())
            link = paxLink;
        longName.clear();
        longLink.clear();
        paxPath.clear();
        paxLink.clear();
        if (!PlainMemberPath(name)) {
            *why = "member leaves the archive: " + name;
            return false;
        }
        switch (type) {
        case '0':
        case '\0':
        case '7':
            if (Normalised(name) == UPDATE_SCRIPT)
                script = true;
            break;
        case '5':
            break;
        case '1':  // hard link: to another member
            if (!PlainMemberPath(link)) {
                *why = "link leaves the archive: " + name;
                return false;
            }
            break;
        case '2':  // symbolic link: relative and downwards only
            if (link.empty() || link[0] == '/' || !PlainMemberPath(link) ||
                link.find("..") != std::string::npos) {
                *why = "link leaves the archive: " + name;
                return false;
            }
            break;
        default:
            *why = "unsupported member: " + name;
            return false;
        }
    }
    if (!ended) {
        *why = "truncated archive";
        return false;
    }
    if (!script) {
        *why = "no " UPDATE_SCRIPT;
        return false;
    }
    return true;
}

// ---- Verification ----

bool VerifyUpdatePackage(const char* fullname, UpdatePackage* pkg)
{
    pkg->data.clear();
    pkg->why.clear();
    pkg->isArchive = std::strstr(fullname, ".bin") != nullptr;
    if (sodium_init() < 0) {
        pkg->why = "no signature library";
        return false;
    }
    const std::vector<std::vector<uint8_t>> keys = TrustedKeys();
    if (keys.empty()) {
        pkg->why = "no trusted update key installed (" UPDATE_KEYS_FILE "; see tools/sign-update)";
        return false;
    }
    std::vector<uint8_t> sig;
    const std::string sigName = std::string(fullname) + UPDATE_SIG_EXT;
    if (!ReadAll(sigName.c_str(), crypto_sign_BYTES, &sig, &pkg->why) ||
        sig.size() != crypto_sign_BYTES) {
        pkg->why = "no signature " + sigName;
        return false;
    }
    if (!ReadAll(fullname, UPDATE_MAX_BYTES, &pkg->data, &pkg->why))
        return false;
    bool good = false;
    for (const auto& key : keys)
        good = good || crypto_sign_verify_detached(sig.data(), pkg->data.data(), pkg->data.size(),
                                                   key.data()) == 0;
    if (!good) {
        pkg->why = "signature does not match a trusted key";
        pkg->data.clear();
        return false;
    }
    if (pkg->isArchive && !CheckUpdateArchive(pkg->data, &pkg->why)) {
        pkg->data.clear();
        return false;
    }
    return true;
}

// ---- Installation ----

static bool PrepareWorkCopy(const UpdatePackage& pkg)
{
    SystemPrintf("rm -rf %s", ShellQuote(UPDATE_WORK_DIR).c_str());
    BoardMkdir("/MyTemp", 0700);
    if (BoardMkdir(UPDATE_WORK_DIR, 0700) != 0)
        return false;
    return WriteAll(WORK_PACKAGE, pkg.data);
}

int updateAppEixt(const char* fullname, const UpdatePackage& pkg)
{
    char dir[256];
    if (std::strlen(fullname) >= sizeof dir - 2)
        return 0;
    GetFileDir(fullname, dir);
    SystemPrintf("ls -l %s", ShellQuote(dir).c_str());
    if (!pkg.isArchive || pkg.data.empty() || !PrepareWorkCopy(pkg))
        return 0;
    const std::string extract = ShellQuote(WORK_EXTRACT);
    SystemPrintf("mkdir %s", extract.c_str());
    SystemPrintf("tar -xzvf %s -C%s", ShellQuote(WORK_PACKAGE).c_str(), extract.c_str());
    SystemPrintf("sync");
    struct stat st;
    if (BoardStat(WORK_EXTRACT UPDATE_SCRIPT, &st) == 0 && S_ISREG(st.st_mode)) {
        std::printf("***********upgrade*************\n");
        SystemPrintf("/bin/sh %s", ShellQuote(WORK_EXTRACT UPDATE_SCRIPT).c_str());
        SystemPrintf("reboot");
        return 1;
    }
    SystemPrintf("rm -r %s", ShellQuote(UPDATE_WORK_DIR).c_str());
    SystemPrintf("sync");
    SystemPrintf("sync");
    return 0;
}

int RunUpdateScript(const UpdatePackage& pkg)
{
    if (pkg.isArchive || !PrepareWorkCopy(pkg))
        return 0;
    SystemPrintf("sh %s", ShellQuote(WORK_PACKAGE).c_str());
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
