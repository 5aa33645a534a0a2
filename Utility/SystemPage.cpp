// The System page: settings, settings files, update, help and About.
#include "Utility/SystemPage.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/Services.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/BoardServices.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "Utility/ArbFileMng.h"
#include "Utility/UpdatePackage.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"
#include "platform/Startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}

// File pages: entries a page and shown name length; update search depth.
#define LOAD_PAGE_ROWS 5
#define LOAD_PAGE_COLUMNS 2
#define LOAD_NAME_CHARS 15
#define UPDATE_PAGE_ROWS 5
#define UPDATE_NAME_CHARS 40
#define UPDATE_DEPTH MEDIUM_LIST_DEPTH
#define PAGE_INSET 5
#define PAGE_CORNER 3
#define PAGE_TITLE_H 26
#define PAGE_ROW_H 26
#define CLR_PAGE_FRAME 0xF8F8F8
#define CLR_SAVE_TEXT 0x505050
#define ABOUT_ROW 25
#define ABOUT_VALUE_X 140

static SysFileList s_list;
// The last save: its file name, or empty when nothing was saved.
static std::string s_saved;

void SystemPageReset()
{
    s_list = SysFileList();
    s_saved.clear();
}

const SysFileList& SystemFileList() { return s_list; }

// ---- Lists ----

// Files of dir (and down to depth levels below it) with one of exts.
static void ListFiles(const char* dir, const std::vector<std::string>& exts, int depth,
                      std::vector<std::string>* out)
{
    for (const std::string& path : ListMediumFiles(dir, exts, depth))
        out->push_back(path);
}

static bool DiskUsable() { return IsUdiskInserted() >= 0 && DIR_EXTERNAL[0]; }

void InitLoadSetting(CH_ID)
{
    static const std::vector<std::string> exts = {SETTINGS_EXT};
    s_list = SysFileList();
    s_list.paths.push_back("");  // FactorySet
    ListFiles(SETTINGS_DIR, exts, 0, &s_list.paths);
    if (DiskUsable())
        ListFiles(DIR_EXTERNAL, exts, 0, &s_list.paths);
}

void InitSaveSetting(CH_ID ch)
{
    ClearSTFiles();
    const char* const dirs[] = {DIR_EXTERNAL, nullptr};
    if (DiskUsable())
        UpdateFileName(ch, dirs, SETTINGS_EXT);
}

void InitUpdateSoftware(CH_ID)
{
    static const std::vector<std::string> exts = {".kpg", ".bin"};
    s_list = SysFileList();
    if (DiskUsable())
        ListFiles(DIR_EXTERNAL, exts, UPDATE_DEPTH, &s_list.paths);
}

// ---- Actions ----

OPT_INFO LoadSettingEntry(int entry)
{
    if (entry < 0 || entry >= static_cast<int>(s_list.paths.size()))
        return OptOutOfRange;
    if (entry == 0) {
        SysParamInit(0);
    } else if (!LoadRunParmFile(s_list.paths[entry].c_str())) {
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    CleanSysWaveDataFlag();
    CleanSysMuxArbFiles();
    InitMenuUnderLock();
    AppendKey(KeyMenu);
    return OptOK;
}

OPT_INFO SaveSettingFile(std::string* name)
{
    name->clear();
    InitSaveSetting(CHSys);
    if (!DiskUsable()) {
        SetTip(TI_TIP_NoExtMedia);
        return OptFileInexistence;
    }
    const std::string file = GetConfigNotUsedName(SETTINGS_BASE, SETTINGS_EXT);
    const std::string disk = GetExternalDir();
    const std::string path = disk + file;
    // The name offered when every name is taken is a file that exists.
    struct stat st;
    if (MediumLstat(disk.c_str(), path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::printf("Save setting: %s is not a file\n", path.c_str());
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    if (MediumLstat(disk.c_str(), path.c_str(), &st) == 0) {
        std::printf("Save setting: all %s000..998%s names are taken\n", SETTINGS_BASE,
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

OPT_INFO UpdateSoftwareFile(GUIInfo* ui, const char* fullname)
{
    UpdatePackage pkg;
    if (!VerifyUpdatePackage(fullname, &pkg)) {
        std::printf("Update: %s refused: %s\n", fullname, pkg.why.c_str());
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    ui->key = KeyNULL;
    SetTip(TI_Warn_Update);
    UpdateDisplayUI();
    CloseFpga();
    const int started = pkg.isArchive ? updateAppEixt(fullname, pkg) : RunUpdateScript(pkg);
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

// Selection keys of an open file list; returns the chosen entry, -1 for
// none, -2 when the list was cancelled.
static int SelectKey(GUIInfo* ui, int pageSize)
{
    const int n = static_cast<int>(s_list.paths.size());
    const uint32_t code = ui->key & 0xFF;
    int& sel = s_list.select;
    switch (code) {
    case KeyUp:
    case KeyDown:
        if (n)
            sel = (sel + (code == KeyUp ? -1 : 1) + n) % n;
        return -1;
    case KeyF1:
    case KeyF2:
        if (n)
            sel = (sel + (code == KeyF1 ? -pageSize : pageSize) % n + n) % n;
        AppendKey(KeyRepaintDelay);
        return -1;
    case KeyF5:
    case KeyOK:
        return n ? sel : -1;
    case KeyF6:
        return -2;
    default:
        return -1;
    }
}

static bool OpensList(uint32_t code) { return code <= KeyF6 || code == KeyOK; }

OPT_INFO OnKeyMenuStrLoadSetting(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    if (!IsInputing(ui)) {
        if (OpensList(code)) {
            ClearSTFiles();
            InitLoadSetting(ui->ch);
            SetInputing(ui, 1);
        }
        return OptOK;
    }
    const int chosen = SelectKey(ui, LOAD_PAGE_ROWS * LOAD_PAGE_COLUMNS);
    if (chosen == -2)
        SetInputing(ui, 0);
    if (chosen < 0)
        return OptOK;
    SetInputing(ui, 0);
    return LoadSettingEntry(chosen);
}

OPT_INFO OnKeyMenuStrSaveSetting(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    if (IsInputing(ui)) {
        if (code <= KeyOK || code == KeyRepaintAll)
            SetInputing(ui, 0);
        return OptOK;
    }
    if (code > KeyOK)
        return OptOK;
    const OPT_INFO r = SaveSettingFile(&s_saved);
    if (r != OptOK)
        return r;
    SetInputing(ui, 1);
    GreatBaseWave(ui->ch);
    GreatModWave(ui->ch);
    AppendKey(KeyRepaintDelay2s);
    AppendKey(KeyRepaintAll);
    return OptOK;
}

OPT_INFO OnKeyMenuStrUpdateSoftware(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    if (!IsInputing(ui)) {
        if (OpensList(code)) {
            ClearSTFiles();
            InitUpdateSoftware(ui->ch);
            SetInputing(ui, 1);
        }
        return OptOK;
    }
    const int chosen = SelectKey(ui, UPDATE_PAGE_ROWS);
    if (chosen == -2)
        SetInputing(ui, 0);
    if (chosen < 0)
        return OptOK;
    const std::string path = s_list.paths[chosen];
    SetInputing(ui, 0);
    return UpdateSoftwareFile(ui, path.c_str());
}

// Help and About: any key closes them.
static OPT_INFO OnKeyMenuStrShow(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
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
    return IsActiveMenu(ui, obj) && IsInputing(ui);
}

static CRct Rect(int x0, int y0, int x1, int y1)
{
    return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
            static_cast<int16_t>(y1)};
}

static void DrawClosed(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
}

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

// The shown name of an entry: below the disk's directory (or the file name).
static std::string ShownName(int entry, bool withDirs, size_t chars)
{
    if (entry == 0 && !withDirs)
        return "";
    std::string p = s_list.paths[entry];
    const size_t ext = std::strlen(DIR_EXTERNAL);
    if (withDirs && ext && p.compare(0, ext, DIR_EXTERNAL) == 0)
        p = p.substr(ext);
    else if (!withDirs)
        p = p.substr(p.rfind('/') + 1);
    return p.substr(0, chars);
}

static void DrawFileList(GUIInfo* ui, int title, int empty, int rows, int columns, bool withDirs,
                         size_t chars, bool factoryFirst)
{
    const CRct a = PageArea();
    CRct t = Rect(a.x0, a.y0, a.x1, a.y0 + PAGE_TITLE_H);
    TxtPainterRect(&t, GUI_TA_CENTER, GetText(title), TEXT_BRIGHT, 0);
    const int n = static_cast<int>(s_list.paths.size());
    if (n == 0) {
        CRct e = Rect(a.x0, a.y0 + PAGE_TITLE_H, a.x1, a.y1);
        TxtPainterRect(&e, GUI_TA_CENTER, GetText(empty), TEXT_DIM, 0);
        return;
    }
    const int perPage = rows * columns;
    const int sel = s_list.select < n ? s_list.select : 0;
    const int start = sel / perPage * perPage;
    const int colW = (a.x1 - a.x0) / columns;
    for (int k = 0; k < perPage && start + k < n; ++k) {
        const int entry = start + k;
        const int x = a.x0 + (k / rows) * colW, y = a.y0 + PAGE_TITLE_H + (k % rows) * PAGE_ROW_H;
        CRct r = Rect(x + PAGE_INSET, y, x + colW - PAGE_INSET, y + PAGE_ROW_H);
        const UI_CHAR* s = factoryFirst && entry == 0
                               ? GetText(TI_FactorySet)
                               : strtwcs(ShownName(entry, withDirs, chars).c_str());
        uint32_t flags = GUI_TA_L_VC;
        if (entry == sel) {
            uint32_t len = 0;
            while (s[len])
                ++len;
            flags |= GUI_TA_MakeReverse(0, len);
        }
        TxtPainterRect(&r, flags, s, entry == sel ? TEXT_BRIGHT : TEXT_DIM, ContextCheckedColor(ui));
    }
    char page[32];
    std::snprintf(page, sizeof page, " %d/%d ", sel / perPage + 1, (n + perPage - 1) / perPage);
    CRct pr = Rect(a.x0, a.y0, a.x1 - PAGE_INSET, a.y0 + PAGE_TITLE_H);
    TxtPainterRect(&pr, GUI_TA_R_VC, strtwcs(page), TEXT_DIM, 0);
}

void OnDrawLoadSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    DrawFileList(ui, TI_selectFile, TI_NoFiles, LOAD_PAGE_ROWS, LOAD_PAGE_COLUMNS, false,
                 LOAD_NAME_CHARS, true);
}

void OnDrawUpdateSoftware(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    DrawFileList(ui, TI_SelectUpgradeFile, TI_NoUpgradeFiles, UPDATE_PAGE_ROWS, 1, true,
                 UPDATE_NAME_CHARS, false);
}

void OnDrawSaveSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    const CRct a = PageArea();
    std::u32string text;
    if (s_saved.empty() || !DiskUsable()) {
        text = GetText(TI_TIP_NoExtMedia);
    } else {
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
    CRct a = *GetRctParamMax();
    DispTextRectWordWrap(&a, GUI_TA_LEFT | GUI_TA_TOP | GUI_TA_Wrap,
                         GetText(obj->MenuStr(ch, obj)->help), TEXT_BRIGHT, 0);
}

void OnDrawAbout(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    if (!IsOpen(ui, obj))
        return DrawClosed(ch, ui, obj, pos);
    const CRct a = *GetRctParamMax();
    CRct t = Rect(a.x0, a.y0, a.x1, a.y0 + ABOUT_ROW);
    TxtPainterRect(&t, GUI_TA_CENTER, strtwcs("About"), TEXT_BRIGHT, 0);
    const char* const labels[5] = {"Model            ", "Serial Number    ", "Software Version ",
                                   "Logic    Version ", "Hardware Version "};
    const std::string values[5] = {SysInfo.Model, GetSerialNumber(), SysInfo.Software,
                                   ReadFPGA_Version(), SysInfo.Hardware};
    for (int k = 0; k < 5; ++k) {
        const int y = a.y0 + ABOUT_ROW * (k + 1);
        CRct l = Rect(a.x0 + PAGE_INSET, y, a.x0 + PAGE_INSET + ABOUT_VALUE_X, y + ABOUT_ROW);
        TxtPainterRect(&l, GUI_TA_L_VC, strtwcs(labels[k]), TEXT_BRIGHT, 0);
        CRct v = Rect(l.x1, y, a.x1, y + ABOUT_ROW);
        TxtPainterRect(&v, GUI_TA_L_VC, strtwcs(values[k].c_str()), TEXT_BRIGHT, 0);
    }
    const int y = a.y0 + ABOUT_ROW * 6;
    CRct h = Rect(a.x0, y, a.x1, y + ABOUT_ROW);
    TxtPainterRect(&h, GUI_TA_CENTER, strtwcs(SysInfo.Http), TEXT_BRIGHT, 0);
}

// ---- Parameters ----

static const UI_CHAR* GetStrNULL(CH_ID, const CstMixParam*, int, int, int* cur, int* len, char)
{
    if (cur && len)
        *cur = *len = 0;
    return U"";
}

#define SETTING(name, stem, options, get, set)                                               \
    static const NumStrInfo name##Info = {IsPlusInt, UintDefault, TXT(stem), COUNT(options), \
                                          options};                                          \
    const CstMixParam name = StrParam(MT_StrSelf | MT_LargeParam, &name##Info, get, set)

static const NumStr LanguageOptions[] = {
    {0, TI_English}, {1, TI_SimplifiedChinese}, {2, TI_TraditionalChinese}};
static const NumStr ClkSrcOptions[] = {{0, TI_Internal}, {1, TI_External}};
static const NumStr OffOnOptions[] = {{0, TI_Off}, {1, TI_On}};
static const NumStr SplitOptions[] = {{0, TI_Comma}, {1, TI_Space}, {2, TI_None}};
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

const CstHorizontalMenu stPT_HM_System = {
    MT_Top,      TXT(System), ePMB_NONE,    ePMB_NONE,        TI_NULL,      &SystemParams,
    RP_HMenuSel, InitHMenus,  OnKeyHMenus,  OnDrawMaxHMenus,  OnDrawWaveSystem, UpdateHMenus,
    CheckHMenus, ExeSystem};
