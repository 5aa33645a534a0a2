// The generic file list: search, cache, paged keys and drawing.
#include "Utility/FileBrowser.h"

#include "App/Image.h"
#include "App/Text.h"
#include "App/UsbDisk.h"
#include "BaseWave/ArbSelect.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamRow.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"
#include "Utility/StorageMedia.h"
#include "platform/PowerUpRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// Keeps one shared list of file paths, stFiles, which a page fills, picks from and draws.
// UpdateFileName walks the given directories unless CheckSearchFiles finds the same search stored,
// filters the paths and packs them into one buffer with a pointer table. Entries may then be
// replaced or inserted as pointers to UI texts, and the address test in IsFileNameBuffer tells the
// two kinds apart. OnKeySelectFile updates stFiles.select, which OnDrawFile reads. ClearSTFiles
// drops the list together with the stored search, so the next search walks the directories again.
structFiles stFiles;

#define BROWSER_INSET 5
// Row 0 holds the title and row 6 the page line, which leaves rows 1 to 5 for entries; a
// MAXNumLine above 5 would draw over the page line.
#define BROWSER_ROWS 7
#define WARNING_COLOUR 0xF8F800

// Characters refused in a listed path (besides control characters and bytes
// above 0x7E). Characters a shell acts on are listed: a listed path reaches
// a command only quoted (ShellQuote).
static const char kRefused[] = ":*?\"<>|";

bool IsValidListName(const char* path)
{
    // The loop stops at the terminator, so strchr is never asked for a zero byte, which it would
    // find. An empty path passes; a null one must not be given.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
        if (*p < 0x20 || *p > 0x7E || std::strchr(kRefused, *p))
            return false;
    return true;
}

// Splits at white space. A null or blank filter gives no extensions, and UpdateFileName then lists
// nothing.
static std::vector<std::string> Extensions(const char* filter)
{
    std::vector<std::string> out;
    std::istringstream in(filter ? filter : "");
    std::string e;
    while (in >> e)
        out.push_back(e);
    return out;
}

static int DirCount(const char* const* dirs)
{
    int n = 0;
    // The bound is tested first, so a full table of five needs no end mark. An empty entry hides
    // those after it: A, empty, B counts as 1.
    while (dirs && n < FILES_DIRS && dirs[n] && dirs[n][0])
        ++n;
    return n;
}

int CheckSearchFiles(CH_ID, const char* const* dirs, const char* filter)
{
    const int n = DirCount(dirs);
    bool fits = !filter || std::strlen(filter) < FILES_FILTER_SIZE;
    for (int i = 0; i < n; ++i)
        fits = fits && std::strlen(dirs[i]) < FILES_DIR_SIZE;
    bool same = fits && std::strcmp(stFiles.filter, filter ? filter : "") == 0;
    // All five slots are compared, the unused ones against an empty string. With A and B stored, a
    // search of A alone differs at slot 1 and is walked again.
    for (int i = 0; same && i < FILES_DIRS; ++i)
        same = std::strcmp(stFiles.Objdirs[i], i < n ? dirs[i] : "") == 0;
    if (same)
        return 1;
    // A search beyond the fields is never taken for a stored one.
    std::memset(stFiles.Objdirs, 0, sizeof stFiles.Objdirs);
    std::memset(stFiles.filter, 0, sizeof stFiles.filter);
    if (fits) {
        std::snprintf(stFiles.filter, sizeof stFiles.filter, "%s", filter ? filter : "");
        for (int i = 0; i < n; ++i)
            std::snprintf(stFiles.Objdirs[i], FILES_DIR_SIZE, "%s", dirs[i]);
    } else {
        // The marker keeps the cleared record from looking like a search without directories and
        // filter, which would otherwise get 1 and keep the list of the oversized search.
        std::snprintf(stFiles.filter, sizeof stFiles.filter, "%s", "\x01");
    }
    return 0;
}

void UpdateFileName(CH_ID ch, const char* const* dirs, const char* filter)
{
    if (CheckSearchFiles(ch, dirs, filter))
        return;
    // The early return below thus leaves an empty list; the buffers stay allocated for reuse, and
    // select is not touched.
    stFiles.total = 0;
    const int n = DirCount(dirs);
    struct stat st;
    // The first directory decides: without it nothing is listed, whereas a later one that is
    // absent is only skipped.
    if (n == 0 || BoardStat(dirs[0], &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const std::vector<std::string> exts = Extensions(filter);
    const std::string f = filter ? filter : "";
    // Length of the first extension: for ".bin .dat" it is 4, so a path needs at least 5
    // characters.
    const size_t minLen = f.substr(0, f.find(' ')).size();
    std::vector<std::string> names;
    for (int d = 0; d < n; ++d) {
        if (BoardStat(dirs[d], &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        for (const std::string& path : ListMediumFiles(dirs[d], exts, MEDIUM_LIST_DEPTH)) {
            if (path.size() <= minLen || path.find('~') != std::string::npos || !IsValidListName(path.c_str()))
                continue;
            // The listing matched by glob; here the part from the last dot must equal an extension
            // exactly, case included. With ".tar.gz" as the filter, "/a/b.tar.gz" yields ".gz" and
            // is dropped.
            const size_t dot = path.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
            for (const std::string& e : exts)
                if (ext == e) {
                    names.push_back(path);
                    // One match is enough, else a filter naming an extension twice would list the
                    // path twice.
                    break;
                }
        }
    }
    StoreNameList(names, &stFiles.NameFull, &stFiles.namebuffer, &stFiles.bufferSize, &stFiles.NameSize);
    // When an allocation failed the total stays 0, so no reader indexes a missing table.
    stFiles.total = stFiles.NameFull && stFiles.namebuffer ? static_cast<int32_t>(names.size()) : 0;
}

void ClearSTFiles()
{
    // Only the table and the path buffer are owned. UI texts placed in the table belong to their
    // callers and are not freed.
    std::free(stFiles.NameFull);
    std::free(stFiles.namebuffer);
    std::memset(&stFiles, 0, sizeof stFiles);
}

int GetSTFilesTotal() { return stFiles.total; }

bool IsFileNameBuffer(const char* name)
{
    // Decides by address alone: a path lies inside namebuffer, a UI text elsewhere.
    return name && stFiles.namebuffer && name >= stFiles.namebuffer &&
           name < stFiles.namebuffer + stFiles.bufferSize;
}

bool IsNotWcFileName(const char* name) { return IsFileNameBuffer(name); }

const char* GetFileName(CH_ID, int index, int Maxlen, int DisDir)
{
    // An entry holding a UI text gives an empty name, because DirToName would read it as the bytes
    // of a path.
    if (index < 0 || index >= stFiles.total || !IsFileNameBuffer(stFiles.NameFull[index]))
        return "";
    return DirToName(stFiles.NameFull[index], Maxlen, DisDir);
}

char* GetConfigNotUsedName(const char* namebase, const char* strType, const char* dir)
{
    static char name[128];
    std::string medium = dir ? dir : "";
    if (!medium.empty() && medium.back() != '/')
        medium += '/';
    // The loop also ends after 998 without a free name, so the result alone does not prove that
    // the name is free.
    for (int i = 0; i <= 998; ++i) {
        std::snprintf(name, sizeof name, "%s%03d%s", namebase, i, strType);
        bool taken = false;
        // A limit of 128 characters leaves these names uncut, so whole names are compared. Folders
        // are ignored: a listed file in a subfolder takes the name too.
        for (int k = 0; k < GetSTFilesTotal() && !taken; ++k)
            taken = std::strcmp(GetFileName(CH1, k, FILES_DIR_SIZE, 0), name) == 0;
        // The list holds regular files only: a link or anything else there
        // takes the name as well.
        struct stat st;
        // Only ENOENT proves the name free; any other failure of the status call counts as taken,
        // so that an unreadable entry is not overwritten.
        if (!taken && !medium.empty())
            taken = MediumLstat(medium.c_str(), (medium + name).c_str(), &st) == 0 || errno != ENOENT;
        if (!taken)
            break;
    }
    return name;
}

// The screenshot's free name (App/UsbDisk.h); the list then holds dir's ext
// files.
static const char* FreeNameIn(const char* dir, const char* base, const char* ext)
{
    // Without this, a search equal to the last one would reuse the old list and miss files saved
    // since.
    ClearSTFiles();
    const char* const dirs[] = {dir, nullptr};
    UpdateFileName(CH1, dirs, ext);
    return GetConfigNotUsedName(base, ext, dir);
}
// Registers the hook during static initialisation; the comma expression only gives the variable a
// value.
static const bool s_freeNameHooked = (SetFreeFileNameHook(FreeNameIn), true);

int SetFilesName(int index, const char* filename)
{
    if (!stFiles.NameFull || index < 0 || index >= stFiles.total)
        return 0;
    // The pointer is stored, not the text, so the text must outlive its place in the list.
    stFiles.NameFull[index] = const_cast<char*>(filename);
    return 1;
}

int InsertFilesName(int index, const char* filename)
{
    if (index < 0 || index > stFiles.total)
        return 0;
    if (!stFiles.NameFull || stFiles.total >= stFiles.NameSize) {
        const int32_t size = stFiles.total + 1;
        // The result goes to a separate pointer, so on failure the old table stays valid and the
        // list unchanged. With no table yet, realloc allocates one.
        char** grown = static_cast<char**>(std::realloc(stFiles.NameFull, size * sizeof(char*)));
        if (!grown)
            return 0;
        stFiles.NameFull = grown;
        stFiles.NameSize = size;
    }
    // The ranges overlap, hence memmove. With 3 entries and index 1, two pointers move from places
    // 1 and 2 to 2 and 3.
    std::memmove(stFiles.NameFull + index + 1, stFiles.NameFull + index,
                 static_cast<size_t>(stFiles.total - index) * sizeof(char*));
    stFiles.NameFull[index] = const_cast<char*>(filename);
    ++stFiles.total;
    return 1;
}

OPT_INFO OnKeySelectFile(GUIInfo* ui, const char** name, int* index)
{
    if (name)
        *name = nullptr;
    if (index)
        *index = 0;
    const bool open = IsInputing(ui);
    // A new search leaves select as it was, so it may point past a shorter list.
    if (open && (stFiles.total <= 1 || stFiles.select >= stFiles.total))
        stFiles.select = 0;
    FileList l = {open, false, stFiles.select, stFiles.total, 0};
    if (OnKeyFileList(ui, &l) == FileListChosen && stFiles.total > 0) {
        if (name)
            *name = stFiles.NameFull[l.index];
        if (index)
            *index = l.index;
    }
    stFiles.select = l.index;
    return OptOK;
}

void OnDrawFile(CH_ID ch, const UI_CHAR* title, const UI_CHAR* warning, GUIInfo* ui,
                const CstMixParam* obj, int pos, int MAXNumPage, int MAXNumLine, int nameMaxlen,
                int DispDir)
{
    if (!IsActiveMenu(ui, obj) || !IsInputing(ui)) {
        const CRct r = DrawParamRow(ch, ui, obj, pos, VALUE_OFFSET);
        TxtPainterRect(&r, GUI_TA_LEFT | GUI_TA_VCENTER, obj->GetStr(ch, obj, 0, 0, nullptr, nullptr, 0),
                       IsActiveMenu(ui, obj) ? TEXT_BRIGHT : TEXT_DIM, 0);
        return;
    }
    // Runs before the list is read, so whatever Init does to stFiles already counts in this
    // drawing.
    if (obj->Init)
        obj->Init(ch);
    const CRct& area = *GetRctParamAll();
    const CRct box = {static_cast<int16_t>(area.x0 + BROWSER_INSET), static_cast<int16_t>(area.y0 + BROWSER_INSET),
                      static_cast<int16_t>(area.x1 - BROWSER_INSET), static_cast<int16_t>(area.y1 - BROWSER_INSET)};
    DrawRoundRectEx(&box, TEXT_BRIGHT, 3);
    if (stFiles.total <= 0) {
        if (warning)
            TxtPainterRect(&box, GUI_TA_HCENTER | GUI_TA_VCENTER, warning, WARNING_COLOUR, 0);
        return;
    }
    if (MAXNumPage < 1)
        MAXNumPage = FILE_LIST_PAGE;
    // Besides giving a default, this keeps the divisions by MAXNumLine below from dividing by
    // zero.
    if (MAXNumLine < 1)
        MAXNumLine = FILE_LIST_PAGE;
    const int h = (box.y1 - box.y0) / BROWSER_ROWS;
    auto row = [&](int i, int x0, int x1) {
        return CRct{static_cast<int16_t>(x0), static_cast<int16_t>(box.y0 + h * i), static_cast<int16_t>(x1),
                    static_cast<int16_t>(box.y0 + h * (i + 1))};
    };
    CRct t = row(0, box.x0, box.x1);
    if (title)
        TxtPainterRect(&t, GUI_TA_HCENTER | GUI_TA_VCENTER, title, TEXT_BRIGHT, 0);
    const bool twoColumns = MAXNumPage / MAXNumLine == 2;
    const int width = twoColumns ? (box.x1 - box.x0) / 2 : box.x1 - box.x0;
    if (twoColumns)
        DrawVline(box.x0 + width, box.y0 + h, box.y0 + h * (1 + MAXNumLine), TEXT_BRIGHT);
    const int select = stFiles.select < stFiles.total ? stFiles.select : 0;
    const FilePage pg = GetFilePage(select, stFiles.total, MAXNumPage);
    for (int i = pg.start; i < pg.start + MAXNumPage && i < stFiles.total; ++i) {
        // With 10 entries a page and 5 lines, entry 17 has 17 / 5 = 3, so column 1, and 17 % 5 =
        // 2, so row 3.
        const int col = (i / MAXNumLine) % 2;
        const int x0 = box.x0 + col * width;
        CRct r = row(1 + i % MAXNumLine, x0, x0 + width - BROWSER_INSET);
        const char* entry = stFiles.NameFull[i];
        if (IsNotWcFileName(entry))
            DrawFileEntryPath(r, i == select, i, entry, nameMaxlen, DispDir);
        else
            DrawFileEntry(r, i == select, i, reinterpret_cast<const UI_CHAR*>(entry));
    }
    DrawFilePageRow(row(BROWSER_ROWS - 1, box.x0, box.x1), pg.page, pg.pages);
}

std::string ShellQuote(const char* text)
{
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened. Null text gives an empty quoted word.
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    return out + "'";
}

void FileBrowserReset() { ClearSTFiles(); }
KRV_POWER_UP_RESET(Pages, FileBrowserReset);
