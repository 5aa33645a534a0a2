// The generic file list stFiles behind every page that picks a file by
// extension from a few directories (settings files, update packages, the
// digital-modulation data, screenshot naming): the search with its name
// rules, the cache that skips a search equal to the last one, the paged keys
// and the list drawing.
//
// Searches walk the directories in process (see Utility/StorageMedia.h).
// A listed name never carries a character a shell would act on ($, `, ', ",
// \, ;, &, parentheses and the other refused ones below), so pages may pass
// listed paths to commands; ShellQuote quotes any other text for a shell.
// UI thread (or a remote thread) under param_mutex.
#pragma once

#include "App/Menu.h"
#include "App/UiChar.h"
#include "ParamStruct/MenuTypes.h"

#include <string>

#define FILES_DIRS 5
#define FILES_DIR_SIZE 128
#define FILES_FILTER_SIZE 64

struct structFiles {
    int32_t total;
    int32_t select;
    int32_t bufferSize;
    int32_t NameSize;
    char Objdirs[FILES_DIRS][FILES_DIR_SIZE];
    char filter[FILES_FILTER_SIZE];
    char** NameFull;   // into namebuffer, or a UI text set by SetFilesName
    char* namebuffer;
};

extern structFiles stFiles;

// Lists the files of up to five directories (ended by a null or empty entry)
// whose extension is one of the blank-separated extensions of `filter`; each
// directory's files sorted by path, the directories in order. Nothing is
// done when directories and filter equal those of the last search.
void UpdateFileName(CH_ID ch, const char* const* dirs, const char* filter);
// 1 when the search equals the stored one; otherwise stores it and gives 0.
int CheckSearchFiles(CH_ID ch, const char* const* dirs, const char* filter);
void ClearSTFiles();
int GetSTFilesTotal();
const char* GetFileName(CH_ID ch, int index, int Maxlen, int DisDir);
// The first name namebase + 000..998 + strType that is not a display name of
// the list nor, with dir (a medium directory ending in "/"), the name of
// anything in dir (a link, a folder, any entry); the "998" name when all are
// taken. In a static buffer.
char* GetConfigNotUsedName(const char* namebase, const char* strType, const char* dir = nullptr);
// Replaces entry `index`'s name by a UI text (passed as its address).
int SetFilesName(int index, const char* filename);
// Puts a UI text (passed as its address) in the list as entry `index`
// (0 ... total), the entries from there moving one on; 0 when there is no
// such place.
int InsertFilesName(int index, const char* filename);
bool IsFileNameBuffer(const char* name);
bool IsNotWcFileName(const char* name);
// A path the list would keep (printable ASCII without the refused characters).
bool IsValidListName(const char* path);

// Paged keys; *name and *index give the chosen entry (null and 0: none).
OPT_INFO OnKeySelectFile(GUIInfo* ui, const char** name, int* index);
void OnDrawFile(CH_ID ch, const UI_CHAR* title, const UI_CHAR* warning, GUIInfo* ui,
                const CstMixParam* obj, int pos, int MAXNumPage, int MAXNumLine, int nameMaxlen,
                int DispDir);

// Text as one shell word: in single quotes, each ' written as '\''.
std::string ShellQuote(const char* text);

// Power-up state: empty list, no stored search.
void FileBrowserReset();
