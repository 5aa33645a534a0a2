// The System page: settings, settings files, update, help and About.
#include "Utility/SystemPage.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/BoardServices.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "ParamStruct/ParamStr.h"
#include "Utility/ArbFileMng.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"
#include "Utility/UpdatePackage.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/MediaFs.h"
#include "platform/PowerUpRegistry.h"
#include "platform/Startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Works on a true array only, since a pointer would give a wrong count. The result is a uint8_t,
// so a table must stay at 255 entries or fewer.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
// Pastes the stem into three text ids: TXT(Help) becomes TI_Help_Name, TI_Help_Alias and
// TI_Help_Help. A new stem therefore needs all three texts.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}

// File pages: entries a page, a column, and shown name length.
#define LOAD_PAGE_ROWS 5
// With 5 rows this makes 5 * 2 = 10 entries on a load page; the update page has a single column,
// which leaves room for longer names.
#define LOAD_PAGE_COLUMNS 2
#define LOAD_NAME_CHARS 15
#define UPDATE_PAGE_ROWS 5
#define UPDATE_NAME_CHARS 40
// VerifyUpdatePackage tells the two kinds apart by name: one containing ".bin" is unpacked as an
// archive, any other is run as a shell script.
#define UPDATE_EXTS ".kpg .bin"
#define PAGE_INSET 5
#define PAGE_CORNER 3
#define CLR_PAGE_FRAME 0xF8F8F8
#define CLR_SAVE_TEXT 0x505050
// About: seven lines spread over the parameter area inside its frame; the
// values start ABOUT_VALUE_X right of the labels, or ABOUT_VALUE_GAP after
// the widest label.
#define ABOUT_LINES 7
#define ABOUT_VALUE_X 140
#define ABOUT_VALUE_GAP 16

// The last save: its file name, or empty when nothing was saved.
static std::string s_saved;

void SystemPageReset() { s_saved.clear(); }
KRV_POWER_UP_RESET(Pages, SystemPageReset);

// ---- Lists ----

static bool DiskUsable() { return IsUdiskInserted() >= 0 && DIR_EXTERNAL[0]; }

// The USB disk's directory, empty without a usable disk.
static std::string UsableDisk() { return DiskUsable() ? GetExternalDir() : std::string(); }

// Recognised by not being a file name rather than by comparing texts, so an entry inserted in one
// language is still known after the language changes. Null gives false.
bool IsFactorySetEntry(const char* name) { return name && !IsFileNameBuffer(name); }

void InitLoadSetting(CH_ID ch)
{
    // Must outlive the UpdateFileName call, because dirs keeps a pointer into it. Without a usable
    // disk it is an empty string in the middle of the list, not the nullptr that ends it.
    const std::string disk = UsableDisk();
    const char* const dirs[] = {SETTINGS_DIR, disk.c_str(), nullptr};
    UpdateFileName(ch, dirs, SETTINGS_EXT);
    // FactorySet in front of the files found, so that every file stays
    // loadable; once a listing (a cached search keeps it), in the current
    // language.
    const char* factory = reinterpret_cast<const char*>(GetText(TI_FactorySet));
    // A kept listing already has the entry at index 0, so its text is replaced. Inserting again
    // would show it twice and shift each file by one.
    if (stFiles.total > 0 && IsFactorySetEntry(stFiles.NameFull[0]))
        SetFilesName(0, factory);
    else
        InsertFilesName(0, factory);
}

// The list is cleared first, so without a usable disk it ends up empty instead of keeping the
// files of another page.
void InitSaveSetting(CH_ID ch)
{
    ClearSTFiles();
    const char* const dirs[] = {DIR_EXTERNAL, nullptr};
    if (DiskUsable())
        UpdateFileName(ch, dirs, SETTINGS_EXT);
}

void InitUpdateSoftware(CH_ID ch)
{
    const std::string disk = UsableDisk();
    const char* const dirs[] = {disk.c_str(), nullptr};
    UpdateFileName(ch, dirs, UPDATE_EXTS);
}

// ---- Actions ----

OPT_INFO LoadSettingEntry(int entry)
{
    // The index refers to the list as it stands now: with 3 entries, 0 to 2 are accepted. An empty
    // list refuses every index.
    if (entry < 0 || entry >= stFiles.total)
        return OptOutOfRange;
    const char* name = stFiles.NameFull[entry];
    if (IsFactorySetEntry(name)) {
        SysParamInit(0);
    } else if (!LoadRunParmFile(name, MediumOf(name).c_str())) {
        // Returns before the clean-up and menu rebuild below, which are only for a record that was
        // really replaced.
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    CleanSysWaveDataFlag();
    CleanSysMuxArbFiles();
    InitMenuUnderLock();
    // Only queued here, so it is handled after this call has returned and the menus are already
    // rebuilt.
    AppendKey(KeyMenu);
    return OptOK;
}

// Checks the disk, then the name, then writes. The name is emptied at the start and set only after
// the write succeeded, so after any failure the caller holds an empty string.
OPT_INFO SaveSettingFile(std::string* name)
{
    name->clear();
    InitSaveSetting(CHSys);
    if (!DiskUsable()) {
        SetTip(TI_TIP_NoExtMedia);
        return OptFileInexistence;
    }
    const std::string disk = MountedExternalDir();
    if (disk.empty()) {
        SetTip(TI_TIP_NoExtMedia);
        return OptFileInexistence;
    }
    const std::string file = GetConfigNotUsedName(SETTINGS_BASE, SETTINGS_EXT, disk.c_str());
    // Joined without a separator, so the directory has to bring its own trailing slash.
    const std::string path = disk + file;
    // The name offered when every name is taken is a file that exists.
    struct stat st;
    // A free name makes the lookup fail, and both tests are passed over. A result of 0 means that
    // something already has this name; a folder or a link there is reported as a file error.
    if (MediumLstat(disk.c_str(), path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        LOG_ERROR(kLogUi, "Save setting: %s is not a file\n", path.c_str());
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    // What exists here is a regular file, so no free name was left. Stopping now keeps that
    // earlier save from being overwritten.
    if (MediumLstat(disk.c_str(), path.c_str(), &st) == 0) {
        LOG_ERROR(kLogUi, "Save setting: all %s000..998%s names are taken\n", SETTINGS_BASE,
                  SETTINGS_EXT);
        SetTip(TI_NoEnough);
        return OptOutOfRange;
    }
    if (!SaveRunParmFile(path.c_str(), disk.c_str())) {
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    *name = file;
    return OptOK;
}

// Nothing on the device is touched until the package is verified. The installation then works from
// the verified copy held by pkg, not from the file on the disk.
OPT_INFO UpdateSoftwareFile(GUIInfo* ui, const char* fullname)
{
    // Owns the copy in the work folder: its destructor removes it on every return, so it must stay
    // in scope until the installation call is over.
    UpdatePackage pkg;
    if (!VerifyUpdatePackage(fullname, &pkg)) {
        LOG_ERROR(kLogUi, "Update: %s refused: %s\n", fullname, pkg.why.c_str());
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    ui->key = KeyNULL;
    SetTip(TI_Warn_Update);
    // Drawn explicitly because the installation below runs inside this call, and the warning would
    // otherwise not appear until it had finished.
    UpdateDisplayUI();
    CloseFpga();
    // An archive returns 1 only if its script was found after unpacking, and a reboot has then
    // been ordered. A plain script returns 1 once it has been run, whatever its own result.
    const int started = pkg.isArchive ? updateAppEixt(fullname, pkg) : RunUpdateScript(pkg);
    // The device stays closed in one case only, an archive that started, because the reboot
    // follows. A failed archive, and a script whether started or not, get it back.
    if (!started || !pkg.isArchive)
        ReopenFpga();
    if (!started) {
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    return OptOK;
}

// ---- Keys ----

static bool IsPseudoKey(uint32_t code) { return code >= KeyVirtual; }

static bool OpensList(uint32_t code) { return code <= KeyF6 || code == KeyOK; }

// The keys of a file page on the generic list: a fresh listing when it
// opens; the chosen entry's index, or -1 when none was chosen.
static int FilePageKey(GUIInfo* ui, void (*list)(CH_ID))
{
    // Listed only while the page is closed and a key is about to open it. Once it is open the list
    // has to stay as it is, since the index returned points into it.
    if (!IsInputing(ui) && OpensList(ui->key & 0xFF)) {
        ClearSTFiles();
        list(ui->ch);
    }
    // The name, not the index, tells whether something was chosen: index 0 is a valid entry,
    // "FactorySet" on the load page.
    const char* name = nullptr;
    int index = 0;
    OnKeySelectFile(ui, &name, &index);
    return name ? index : -1;
}

OPT_INFO OnKeyMenuStrLoadSetting(GUIInfo* ui)
{
    const int chosen = FilePageKey(ui, InitLoadSetting);
    return chosen < 0 ? OptOK : LoadSettingEntry(chosen);
}

// Has two states. While closed, a key up to KeyOK saves at once and opens the page to show the
// result; while open, the next such key closes it without saving again.
OPT_INFO OnKeyMenuStrSaveSetting(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    if (IsInputing(ui)) {
        // KeyRepaintAll closes the page too, which is how it goes away by itself after a save.
        // Other codes, such as the queued delay key, leave it open.
        if (code <= KeyOK || code == KeyRepaintAll)
            SetInputing(ui, 0);
        return OptOK;
    }
    if (code > KeyOK)
        return OptOK;
    // On failure the page is not opened, and s_saved is left empty.
    const OPT_INFO r = SaveSettingFile(&s_saved);
    if (r != OptOK)
        return r;
    SetInputing(ui, 1);
    GreatBaseWave(ui->ch);
    GreatModWave(ui->ch);
    // The order matters: the delay comes first, then the repaint key that closes the page.
    // Swapped, the message would be closed before the wait.
    AppendKey(KeyRepaintDelay2s);
    AppendKey(KeyRepaintAll);
    return OptOK;
}

OPT_INFO OnKeyMenuStrUpdateSoftware(GUIInfo* ui)
{
    const int chosen = FilePageKey(ui, InitUpdateSoftware);
    if (chosen < 0)
        return OptOK;
    // A copy of its own, so the path does not depend on the shared file list while the update
    // redraws the screen and installs.
    const std::string path = stFiles.NameFull[chosen];
    return UpdateSoftwareFile(ui, path.c_str());
}

// Help and About: any key closes them.
static OPT_INFO OnKeyMenuStrShow(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    // Queued repaint and similar codes arrive here as well; without this test they would close the
    // page with no key pressed.
    if (IsPseudoKey(code))
        return OptOK;
    if (IsInputing(ui))
        SetInputing(ui, 0);
    else if (OpensList(code))
        SetInputing(ui, 1);
    return OptOK;
}

// ---- Drawing ----

static bool IsOpen(GUIInfo* ui, const CstMixParam* obj)
{
    // Both are needed: the input state belongs to the interface as a whole, so it may be set for
    // another parameter.
    return IsActiveMenu(ui, obj) && IsInputing(ui);
}

static CRct Rect(int x0, int y0, int x1, int y1)
{
    // Brace initialisation does not allow narrowing from int to the 16-bit fields, hence the
    // casts.
    return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
            static_cast<int16_t>(y1)};
}

static void DrawClosed(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
}

// Also draws the frame, so call it only when the page is really being painted. The inset is
// applied to a copy, and the shared rectangle stays unchanged.
static CRct PageArea()
{
    CRct a = *GetRctParamMax();
    a.x0 = static_cast<int16_t>(a.x0 + PAGE_INSET);
    a.y0 = static_cast<int16_t>(a.y0 + PAGE_INSET);
    a.x1 = static_cast<int16_t>(a.x1 - PAGE_INSET);
    a.y1 = static_cast<int16_t>(a.y1 - PAGE_INSET);
    DrawRoundRectEx(&a, CLR_PAGE_FRAME, PAGE_CORNER);
    return a;
}

void OnDrawLoadSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    OnDrawFile(ch, GetText(TI_selectFile), GetText(TI_NoFiles), ui, obj, pos,
               LOAD_PAGE_ROWS * LOAD_PAGE_COLUMNS, LOAD_PAGE_ROWS, LOAD_NAME_CHARS, 0);
}

void OnDrawUpdateSoftware(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    OnDrawFile(ch, GetText(TI_SelectUpgradeFile), GetText(TI_NoUpgradeFiles), ui, obj, pos,
               UPDATE_PAGE_ROWS, UPDATE_PAGE_ROWS, UPDATE_NAME_CHARS, 1);
}

void OnDrawSaveSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    const CRct a = PageArea();
    std::u32string text;
    // The disk is tested again at each draw, so pulling it out while the page is open replaces the
    // success message.
    if (s_saved.empty() || !DiskUsable()) {
        text = GetText(TI_TIP_NoExtMedia);
    } else {
        // The added space separates the name from the message that follows, as in "Config000.qdf "
        // and then the text.
        const UI_CHAR* name = strtwcs((s_saved + " ").c_str());
        text = std::u32string(name, name + std::char_traits<UI_CHAR>::length(name));
        text += GetText(TI_TIP_SaveSuccessful);
    }
    TxtPainterRect(&a, GUI_TA_CENTER, text.c_str(), CLR_SAVE_TEXT, 0);
}

void OnDrawHelp(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    // The text comes from the parameter's own help id, TI_Help_Help through TXT(Help).
    DrawHelpText(GetText(obj->MenuStr(ch, obj)->help));
}

void OnDrawAbout(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    const CRct& all = *GetRctParamAll();
    const CRct a = Rect(all.x0 + PAGE_INSET, all.y0 + PAGE_INSET, all.x1 - PAGE_INSET, all.y1 - PAGE_INSET);
    // Integer division, so the remainder stays unused at the bottom: a height of 200 gives 7 rows
    // of 28 and leaves 4 pixels. Row 0 is the title, rows 1 to 5 the values and row 6 the last
    // line.
    const int row = (a.y1 - a.y0) / ABOUT_LINES;
    CRct t = Rect(a.x0, a.y0, a.x1, a.y0 + row);
    TxtPainterRect(&t, GUI_TA_CENTER, GetText(TI_About_Name), TEXT_BRIGHT, 0);
    // Paired with values by index, so the two arrays must be reordered or extended together, along
    // with the loop bound and ABOUT_LINES.
    static const TEXT_INDEX labels[5] = {TI_About_Model, TI_About_Serial, TI_About_Software,
                                         TI_About_Logic, TI_About_Hardware};
    const std::string values[5] = {SysInfo.Model, GetSerialNumber(), SysInfo.Software,
                                   ReadFPGA_Version(), SysInfo.Hardware};
    int valueX = ABOUT_VALUE_X;
    // Widens the label column for long translations: a label of 120 pixels needs 136 and leaves
    // 140, one of 130 moves it to 146. All values thus start at the same x.
    for (TEXT_INDEX l : labels)
        valueX = std::max(valueX, GetStrLength(&FONT_LIB, 0, GetText(l)) + ABOUT_VALUE_GAP);
    for (int k = 0; k < 5; ++k) {
        const int y = a.y0 + row * (k + 1);
        CRct l = Rect(a.x0 + PAGE_INSET, y, a.x0 + PAGE_INSET + valueX, y + row);
        TxtPainterRect(&l, GUI_TA_L_VC, GetText(labels[k]), TEXT_BRIGHT, 0);
        CRct v = Rect(l.x1, y, a.x1, y + row);
        TxtPainterRect(&v, GUI_TA_L_VC, strtwcs(values[k].c_str()), TEXT_BRIGHT, 0);
    }
    const int y = a.y0 + row * 6;
    CRct h = Rect(a.x0, y, a.x1, y + row);
    TxtPainterRect(&h, GUI_TA_CENTER, strtwcs(SysInfo.Http), TEXT_BRIGHT, 0);
}

// ---- Parameters ----

static const UI_CHAR* GetStrNULL(CH_ID, const CstMixParam*, int, int, int* cur, int* len, char)
{
    // The outputs are set only when both pointers are given; the text is empty either way, so the
    // action rows show no value.
    if (cur && len)
        *cur = *len = 0;
    return U"";
}

// Defines the option table entry and the parameter together. The parameters are const and would be
// local to this file but for their extern declarations in the header, so a new setting needs one
// there too.
#define SETTING(name, stem, options, get, set)                                               \
    static const NumStrInfo name##Info = {IsPlusInt, UintDefault, TXT(stem), COUNT(options), \
                                          options};                                          \
    const CstMixParam name = StrParam(MT_StrSelf | MT_LargeParam, &name##Info, get, set)

static const NumStr LanguageOptions[] = {
    {0, TI_English}, {1, TI_SimplifiedChinese}, {2, TI_TraditionalChinese}};
static const NumStr ClkSrcOptions[] = {{0, TI_Internal}, {1, TI_External}};
static const NumStr OffOnOptions[] = {{0, TI_Off}, {1, TI_On}};
static const NumStr SplitOptions[] = {{0, TI_Comma}, {1, TI_Space}, {2, TI_None}};
// The value is a step number, not the percentage: step 2 shows TI_Percent50 and step 5
// TI_Percent100.
static const NumStr BackLightOptions[] = {{0, TI_Percent10}, {1, TI_Percent30},
                                          {2, TI_Percent50}, {3, TI_Percent70},
                                          {4, TI_Percent90}, {5, TI_Percent100}};
static const NumStr OkCancelOptions[] = {{0, TI_Ok}, {1, TI_Cancel}};

SETTING(SysLanguage, Language, LanguageOptions, GetLanguage, SetLanguage);
SETTING(SysClkSrc, ClkSrc, ClkSrcOptions, GetClockSource, SetClockSource);
SETTING(SysClkOut, ClkOut, OffOnOptions, GetClockOut, SetClockOut);
SETTING(SysBeep, Beep, OffOnOptions, GetBeep, SetBeep);
SETTING(SysSplit, NumFormat, SplitOptions, GetSeparator, SetSeparator);
SETTING(SysBackLight, BackLight, BackLightOptions, GetBackLight, SetBackLight);
SETTING(SysUsbtmc, Usbtmc, OffOnOptions, GetUsbtmc, SetUsbtmc);

// Starts as an ordinary string parameter on a temporary index, as an action has no setting to
// store, then replaces the hooks that make it a page. A null init keeps the one StrParam has set.
static constexpr CstMixParam ActionParam(uint32_t menuType, const NumStrInfo* info,
                                         MixOnKeyFn onKey, MixOnDrawParamFn draw, MixInitFn init)
{
    CstMixParam p = StrParam(menuType, info, GetIndexTemp, SetIndexTemp);
    p.OnKey = onKey;
    p.OnDrawParam = draw;
    p.onDrawButtons = DrawButtonsSeletFile;
    p.GetStr = GetStrNULL;
    if (init)
        p.Init = init;
    return p;
}

#define ACTION_INFO(name, stem, options)                                                    \
    static const NumStrInfo name = {IsPlusInt, UintDefault, TXT(stem), COUNT(options), options}
ACTION_INFO(LoadSettingInfo, LoadSetting, OkCancelOptions);
ACTION_INFO(SaveSettingInfo, SaveSetting, OkCancelOptions);
ACTION_INFO(UpdateInfo, SoftUpdate, OkCancelOptions);
// No options at all: the count of 0 goes with the null table, and COUNT could not be applied to
// it.
static const NumStrInfo HelpInfo = {IsPlusInt, UintDefault, TXT(Help), 0, nullptr};
static const NumStrInfo AboutInfo = {IsPlusInt, UintDefault, TXT(About), 0, nullptr};

#define FULL (MT_FullScreen | MT_LargeParam)
const CstMixParam LoadSetting = ActionParam(FULL | MT_StrSelf, &LoadSettingInfo,
                                            OnKeyMenuStrLoadSetting, OnDrawLoadSetting,
                                            InitLoadSetting);
const CstMixParam SaveSetting = ActionParam(FULL | MT_Str, &SaveSettingInfo,
                                            OnKeyMenuStrSaveSetting, OnDrawSaveSetting,
                                            InitSaveSetting);
const CstMixParam UpdateSoftware = ActionParam(FULL | MT_StrSelf, &UpdateInfo,
                                               OnKeyMenuStrUpdateSoftware, OnDrawUpdateSoftware,
                                               InitUpdateSoftware);
const CstMixParam SysHelp = ActionParam(FULL | MT_Str, &HelpInfo, OnKeyMenuStrShow, OnDrawHelp,
                                        nullptr);
const CstMixParam SysAbout = ActionParam(FULL | MT_Str, &AboutInfo, OnKeyMenuStrShow, OnDrawAbout,
                                         nullptr);

// The count is taken from the array, so a parameter is added by listing it here. ArbManage is the
// one entry not defined in this file.
static const CstMixParam* const SystemParam[] = {
    &SysLanguage, &SysClkSrc,      &SysClkOut, &SysBeep,  &SysSplit,  &SysBackLight, &LoadSetting,
    &SaveSetting, &ArbManage, &UpdateSoftware, &SysHelp, &SysAbout, &SysUsbtmc};
static CstMixParams SystemParams = {COUNT(SystemParam), SystemParam};

static void OnDrawWaveSystem(GUIInfo*, CH_ID) {}
OPT_INFO ExeSystem(CH_ID)
{
    WriteEXT10M();
    return OptOK;
}

// Filled by position, so the order must follow the fields of CstHorizontalMenu; ExeSystem is the
// last hook.
const CstHorizontalMenu stPT_HM_System = {
    MT_Top,      TXT(System), ePMB_NONE,    ePMB_NONE,        TI_NULL,      &SystemParams,
    RP_HMenuSel, InitHMenus,  OnKeyHMenus,  OnDrawMaxHMenus,  OnDrawWaveSystem, UpdateHMenus,
    CheckHMenus, ExeSystem};
