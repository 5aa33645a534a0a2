// The LAN page: live values, applying stored ones, DHCP and in-place editing.
#include "Utility/ConfigLAN.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "platform/Log.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/NetDevice.h"
#include "platform/PowerUpRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <net/if.h>

// Twelve digits fit both kinds of address: four groups of three decimal digits, or six groups of
// two hexadecimal digits. The cursor in SelectBit counts these digits and skips the delimiters.
#define LAN_DIGITS 12
#define LAN_GROUP_MAX 255
#define LAN_TMP "/MyTemp/tmp.txt"
#define NET_RESTART "/etc/init.d/networking restart"
#define ZERO_IP "000.000.000.000"
#define DHCP_MASK "255.255.255.000"
#define ZERO_MAC "00:00:00:00:00:00"

// Set by OnKeyDHCP when automatic addressing is chosen, and consumed by RunPendingRestart at the
// next key handled by an item of this page.
bool EnRestartNetWorking = false;

void ConfigLANReset() { EnRestartNetWorking = false; }
KRV_POWER_UP_RESET(Pages, ConfigLANReset);

// ---- Live values ----

// The temporary file is shared by the UI thread and the discovery thread.
static std::mutex s_tmpMutex;

// Runs the pipeline and copies the first line of its output; false when the
// output could not be read.
static bool ReadToolLine(const char* cmd, char* line, int size)
{
    // Held from running the command until the file is closed; otherwise the other thread could
    // overwrite the output before it is read.
    std::lock_guard<std::mutex> lock(s_tmpMutex);
    // The redirection target is joined to the format at compile time, so LAN_TMP has to remain a
    // string literal.
    if (SystemPrintf("%s > " LAN_TMP, cmd) != 0)
        return false;
    FILE* f = BoardFopen(LAN_TMP, "r");
    if (!f)
        return false;
    // Empty output is a success with an empty line. The readers below turn it into an all-zero
    // address, while false means that nothing could be learned.
    line[0] = '\0';
    if (!std::fgets(line, size, f))
        line[0] = '\0';
    std::fclose(f);
    line[std::strcspn(line, "\r\n")] = '\0';
    return true;
}

// Returns the length of the text written, or 0 on failure, in which case ostr keeps its old
// content. InitConfigLAN and UpdateLANConfig rely on that.
static int ReadLiveAddr(const char* cmd, char* ostr, int size)
{
    char line[64];
    if (!ReadToolLine(cmd, line, sizeof line))
        return 0;
    int a[4] = {0, 0, 0, 0};
    // Each %*c skips one separator of any kind. An empty line skips the parsing and leaves four
    // zeros; a line with fewer than four numbers is a failure.
    if (line[0] && std::sscanf(line, "%d%*c%d%*c%d%*c%d", &a[0], &a[1], &a[2], &a[3]) != 4)
        return 0;
    for (int v : a)
        if (v < 0 || v > LAN_GROUP_MAX)
            return 0;
    // Groups are padded to three digits, so 7 becomes 007. The fixed width is what digit editing
    // and IsLanAddrWellFormed depend on.
    return std::snprintf(ostr, size, "%03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]);
}

int GetSystemIP(char* ostr, int size)
{
    // The second colon field starts with the address but runs on into the next label; awk keeps
    // only its first word.
    return ReadLiveAddr("ifconfig eth0 | grep 'inet addr:' | cut -d: -f2 | awk '{ print $1}'", ostr,
                        size);
}

int GetSystemMask(char* ostr, int size)
{
    // The mask stands after the third colon of the line, hence field 4.
    return ReadLiveAddr("ifconfig eth0 | grep 'Mask:'| cut -d:  -f4 | awk '{ print $1}'", ostr,
                        size);
}

int GetSystemLANGate(char* ostr, int size)
{
    // The UG flags mark a route that is up and goes through a gateway; the gateway is the second
    // column.
    return ReadLiveAddr("route -n | grep eth0 | grep UG | awk '{print $2}'", ostr, size);
}

int GetSystemMAC(char* ostr, int size)
{
    char line[64];
    // Cutting at single blanks makes every blank count, so field 11 depends on the exact spacing
    // of the ifconfig output.
    if (!ReadToolLine("ifconfig eth0 | grep 'HWaddr '| cut -d' '  -f11 | awk '{ print $1}'", line,
                      sizeof line))
        return 0;
    unsigned m[6] = {0, 0, 0, 0, 0, 0};
    if (line[0] && std::sscanf(line, "%x%*c%x%*c%x%*c%x%*c%x%*c%x", &m[0], &m[1], &m[2], &m[3],
                               &m[4], &m[5]) != 6)
        return 0;
    for (unsigned v : m)
        if (v > LAN_GROUP_MAX)
            return 0;
    // Written with upper-case digits, the only hexadecimal letters that IsLanAddrWellFormed and
    // StepDigit accept.
    return std::snprintf(ostr, size, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                         m[5]);
}

int net_detect(const char* ifname)
{
    // IFNAMSIZ includes the terminator, so a name of that length would not fit.
    if (!ifname || std::strlen(ifname) >= IFNAMSIZ)
        return 0;
    unsigned flags = 0;
    // An interface that does not exist counts as not connected (0). Other failures give -1, which
    // callers comparing with 1 also treat as no link.
    if (NetIfGetFlags(ifname, &flags) != 0)
        return errno == ENODEV ? 0 : -1;
    return (flags & IFF_RUNNING) ? 1 : 0;
}

// ---- Address texts ----

bool IsLanAddrWellFormed(const char* s, char delimit)
{
    // The delimiter selects the format: a colon means six groups of two hexadecimal digits,
    // anything else four groups of three decimal digits.
    const bool hex = delimit == ':';
    const int groups = hex ? 6 : 4, width = hex ? 2 : 3;
    // Each group brings one delimiter except the last: 6 * 3 - 1 = 17 characters for a MAC, 4 * 4
    // - 1 = 15 for the others. With the length fixed, the loop below cannot run past the end.
    if (!s || std::strlen(s) != static_cast<size_t>(groups * (width + 1) - 1))
        return false;
    for (int g = 0; g < groups; ++g) {
        const char* p = s + g * (width + 1);
        int v = 0;
        for (int k = 0; k < width; ++k) {
            const char c = p[k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            v = v * (hex ? 16 : 10) + d;
        }
        // Three decimal digits can reach 999, so the group value is checked too. The last group is
        // followed by the terminator and has no delimiter to compare.
        if (v > LAN_GROUP_MAX || (g < groups - 1 && p[width] != delimit))
            return false;
    }
    return true;
}

// Strips the padding for the command line, since network tools may read a group with a leading
// zero as octal: 010 becomes 10 and 000 becomes 0. The result lies in a static buffer that the
// next call overwrites.
char* DeleteLanCongfigZero(const char* str)
{
    static char out[32];
    char in[32];
    std::snprintf(in, sizeof in, "%s", str ? str : "");
    out[0] = '\0';
    size_t n = 0;
    for (char* g = in; g;) {
        char* dot = std::strchr(g, '.');
        if (dot)
            *dot = '\0';
        // Stops at the last character, so a group of zeros keeps one digit.
        while (g[0] == '0' && g[1])
            ++g;
        // The dot goes in front of every group but the first, recognised by n still being 0.
        n += std::snprintf(out + n, sizeof out - n, "%s%s", n ? "." : "", g);
        // snprintf returns the length it would have needed. Leaving here keeps sizeof out - n from
        // wrapping round on the next pass.
        if (n >= sizeof out)
            break;
        g = dot ? dot + 1 : nullptr;
    }
    return out;
}

// Turns a digit number into a position in the text: in a padded IP text digit 3 is character 4, in
// a MAC digit 2 is character 3. An index past the last digit gives 0.
int GetLANConfigRealeIndex(const char* config, int index, char delimit)
{
    int digit = 0;
    for (int i = 0; config[i]; ++i) {
        if (config[i] == delimit)
            continue;
        if (digit++ == index)
            return i;
    }
    return 0;
}

// Repairs groups above 255 from cbak, the text before the edit. If a 9 is typed over the first
// digit of 192, the group reads 992 and goes back to 192; the other groups stay as they are.
void CheckLANConfig(char* config, const char* cbak, char delimit)
{
    const int base = delimit == ':' ? 16 : 10;
    char* p = config;
    const char* q = cbak;
    while (*p && *q) {
        const size_t lp = std::strcspn(p, ":."), lq = std::strcspn(q, ":.");
        // The buffers are zeroed and at most 7 characters are copied, so strtol finds a
        // terminator.
        char gp[8] = {}, gq[8] = {};
        std::memcpy(gp, p, lp < 7 ? lp : 7);
        std::memcpy(gq, q, lq < 7 ? lq : 7);
        const long vp = std::strtol(gp, nullptr, base), vq = std::strtol(gq, nullptr, base);
        if (vp < 0 || vp > LAN_GROUP_MAX) {
            // The old group is used only if it is in range and equally long; otherwise the group
            // is filled with zeros, which keeps the text length unchanged.
            const bool keep = vq >= 0 && vq <= LAN_GROUP_MAX && lq == lp;
            for (size_t k = 0; k < lp; ++k)
                p[k] = keep ? q[k] : '0';
        }
        // Both texts advance by their own group length, so they stay in step group by group even
        // if the widths differ.
        p += lp;
        q += lq;
        if (*p)
            ++p;
        if (*q)
            ++q;
    }
}

// ---- Parameters ----

static char* StoredText(const CstMixParam* obj);

static const UI_CHAR* GetStrLanAddr(CH_ID, const CstMixParam* obj, int, int, int* cur, int* len,
                                    char)
{
    // No digit cursor is reported here; OnDrawLANAddr marks the edited digit itself.
    if (cur && len)
        *cur = *len = 0;
    const char* s = StoredText(obj);
    return strtwcs(s ? s : "");
}

static double GetValueNULL(CH_ID, const CstMixParam*) { return 0; }
static void SetValueNULL(CH_ID, const CstMixParam*, double, int) {}
static double GetParamNULL(CH_ID, const CstMixParam*) { return 0; }
static void DrawButtonsNULL(CH_ID, GUIInfo*, const CstMixParam*) {}

static constexpr CstMixParam AddrParam(const DataInfo* data)
{
    CstMixParam p = ValueParam(MT_LargeParam | MT_ButtonSelf, data);
    p.OnKey = OnkeyLANAddr;
    p.OnDrawParam = OnDrawLANAddr;
    p.onDrawButtons = DrawButtonsNULL;
    p.GetValue = GetValueNULL;
    p.SetValue = SetValueNULL;
    p.GetMax = GetParamNULL;
    p.GetMin = GetParamNULL;
    p.GetStr = GetStrLanAddr;
    return p;
}

// Only the texts of these rows carry information. Getter, setter and bounds are null because
// AddrParam replaces every access to them with its own functions.
#define ADDR_DATA(name, stem)                                                              \
    static const DataInfo name = {IsPlusInt, UintDefault,                                  \
                                  {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}, \
                                  nullptr, nullptr, nullptr, nullptr, 0, 0, 0}
ADDR_DATA(IPData, IP);
ADDR_DATA(MaskData, MASK);
ADDR_DATA(GatewayData, Gateway);
ADDR_DATA(MACData, MAC);

// The stored value is the index: 0 is automatic and 1 is manual. Tests of GetDHCP against 0 and 1
// throughout this unit follow from this order.
static const NumStr DHCPOptions[2] = {{0, TI_Auto}, {1, TI_Manual}};
static const NumStrInfo DHCPInfo = {IsPlusInt, UintDefault,
                                    {TI_DHCP_Name, TI_DHCP_Alias, TI_DHCP_Help, 0}, 2, DHCPOptions};

const CstMixParam LanDHCP = [] {
    CstMixParam p = StrParam(MT_StrSelf | MT_LargeParam | MT_ButtonSelf, &DHCPInfo, GetDHCP, SetDHCP);
    p.OnKey = OnKeyDHCP;
    return p;
}();
const CstMixParam LanIP = AddrParam(&IPData);
const CstMixParam LanMask = AddrParam(&MaskData);
const CstMixParam LanGateway = AddrParam(&GatewayData);
const CstMixParam LanMAC = AddrParam(&MACData);

// Items are recognised by address. The result points into SysRunParam, so writing through it
// changes the stored setting directly; LanDHCP and foreign items give a null pointer.
static char* StoredText(const CstMixParam* obj)
{
    if (obj == &LanIP)
        return SysRunParam.IP;
    if (obj == &LanMask)
        return SysRunParam.Mask;
    if (obj == &LanGateway)
        return SysRunParam.Gateway;
    if (obj == &LanMAC)
        return SysRunParam.MAC;
    return nullptr;
}

static char Delimiter(const CstMixParam* obj) { return obj == &LanMAC ? ':' : '.'; }

static const CstMixParam* const LANParam[] = {&LanDHCP, &LanIP, &LanMask, &LanGateway, &LanMAC};
// The count is written by hand and has to match the list above.
static CstMixParams LANParams = {5, LANParam};

static void OnDrawWaveConfigLAN(GUIInfo*, CH_ID) {}
// Checking and applying through the page do nothing: edits are checked digit by digit in
// OnkeyLANAddr and applied by UpdateLANConfig.
static OPT_INFO CheckConfigLAN(CH_ID, const CstHorizontalMenu*) { return OptOK; }
static OPT_INFO ExeConfigLAN(CH_ID) { return OptOK; }

const CstHorizontalMenu stPT_HM_ConfigLAN = {
    MT_Top,       {TI_LANConfig_Name, TI_LANConfig_Alias, TI_LANConfig_Help, 0},
    ePMB_NONE,    ePMB_NONE,
    TI_NULL,      &LANParams,
    RP_HMenuSel,  InitHMenusConfigLAN,
    OnKeyHMenus,  OnDrawMaxHMenus,
    OnDrawWaveConfigLAN, UpdateHMenus,
    CheckConfigLAN, ExeConfigLAN};

// ---- Applying and synchronising ----

typedef int (*LiveReader)(char* ostr, int size);

// Anything that is not IP, mask or gateway falls through to the MAC reader, so callers must pass
// one of the four address items.
static LiveReader ReaderOf(const CstMixParam* obj)
{
    if (obj == &LanIP)
        return GetSystemIP;
    if (obj == &LanMask)
        return GetSystemMask;
    if (obj == &LanGateway)
        return GetSystemLANGate;
    return GetSystemMAC;
}

void UpdateLANConfig(CH_ID, const CstMixParam* obj)
{
    char* stored = StoredText(obj);
    // Stored addresses are applied in manual mode only; in automatic mode they merely mirror what
    // the system reports.
    if (!stored || GetDHCP(CHSys) != 1)
        return;
    // The text goes into a shell command below, so it must consist of digits and delimiters in the
    // fixed layout first.
    if (!IsLanAddrWellFormed(stored, Delimiter(obj))) {
        LOG_WARN(kLogLan, "LAN: malformed stored address \"%.17s\" not applied\n", stored);
        return;
    }
    if (obj == &LanIP) {
        SystemPrintf("ifconfig eth0 %s", DeleteLanCongfigZero(stored));
    } else if (obj == &LanMask) {
        SystemPrintf("ifconfig eth0 netmask %s", DeleteLanCongfigZero(stored));
    } else if (obj == &LanGateway) {
        // The old default route is removed first, otherwise the new one would be added beside it.
        SystemPrintf("route del default");
        SystemPrintf("route add default gw %s", DeleteLanCongfigZero(stored));
    } else {
        SystemPrintf("ifconfig eth0 hw ether %s", stored);
    }
    // Reads the value back, so the page shows and saves what the system actually took. If the
    // reading fails, the entered text stays.
    ReaderOf(obj)(stored, obj == &LanMAC ? sizeof SysRunParam.MAC : sizeof SysRunParam.IP);
    SetUpdateSysParamFlagTimer(eSaveChanged, 0);
}

void InitConfigLAN()
{
    static const CstMixParam* const order[] = {&LanIP, &LanMAC, &LanGateway, &LanMask};
    for (const CstMixParam* obj : order) {
        char live[20];
        char* stored = StoredText(obj);
        const int size = obj == &LanMAC ? sizeof SysRunParam.MAC : sizeof SysRunParam.IP;
        // In automatic mode the live value overwrites the stored one. In manual mode the direction
        // is reversed and the stored value is applied where the live one differs.
        if (GetDHCP(CHSys) == 0) {
            ReaderOf(obj)(stored, size);
            continue;
        }
        std::snprintf(live, sizeof live, "%s", stored);
        // A failed reading applies nothing, and equal values are skipped, so opening the page does
        // not reconfigure an interface that is already right.
        if (ReaderOf(obj)(live, sizeof live) > 0 && std::strcmp(live, stored) != 0)
            UpdateLANConfig(CHSys, obj);
    }
}

void InitHMenusConfigLAN(CH_ID, const CstHorizontalMenu*) { InitConfigLAN(); }

// Completes a pending DHCP restart; true when one was pending.
static bool RunPendingRestart(bool needCable)
{
    if (!EnRestartNetWorking)
        return false;
    // Cleared before the work starts, so one request leads to one restart.
    EnRestartNetWorking = false;
    // The link is tested again because it may have gone since the request was made. Callers that
    // pass false restart without this test.
    if (!needCable || net_detect("eth0") == 1) {
        SystemPrintf(NET_RESTART);
        if (needCable)
            AppendKey(KeyRepaint);
    } else {
        // Without a link no address can be obtained, so the setting returns to manual.
        SetDHCP(CHSys, 1);
    }
    // Runs after the restart or the fallback, so the stored texts are synchronised with the
    // resulting state and mode.
    InitConfigLAN();
    return true;
}

// ---- Keys ----

OPT_INFO OnKeyDHCP(GUIInfo* ui)
{
    const CstMixParam* obj = &LanDHCP;
    const uint32_t code = ui->key & 0xFF;
    // The KeyF1 appended further down arrives here and is used up by the restart; it does not open
    // the choice again.
    if (RunPendingRestart(true))
        return OptOK;
    const bool open = IsInputing(ui);
    if (open && (code == KeyF1 || code == KeyF2 || code == KeyOK)) {
        // KeyF1 and KeyF2 name a choice directly, while KeyOK accepts the one already set with the
        // knob.
        if (code != KeyOK)
            SetStrMenuValue(CHSys, obj, static_cast<int>(code));
        if (GetDHCP(CHSys) == 0) {
            if (net_detect("eth0") == 1) {
                // The restart is only requested here. It runs when the appended key is handled,
                // after this call has returned with the tip already set.
                EnRestartNetWorking = true;
                // The old address no longer applies, so zeros are shown until the restart has run
                // and InitConfigLAN reads the new one.
                std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, ZERO_IP);
                std::snprintf(SysRunParam.Mask, sizeof SysRunParam.Mask, DHCP_MASK);
                SetUpdateSysParamFlag(eSaveChanged);
                SetTip(TI_Geting_IP);
                AppendKey(KeyF1);
            } else {
                SetTip(TI_LAN_DISCONNECT);
            }
        }
        SetInputing(ui, 0);
        // Ends any address edit still marked, since the mode may just have changed.
        SetCheckedMenu(ui, nullptr);
        return OptOK;
    }
    if (!open && (code <= KeyF6 || code == KeyOK)) {
        SetInputing(ui, 1);
        return OptOK;
    }
    if (code == KeyUp || code == KeyDown)
        AddStrIndex(CHSys, obj, code == KeyUp ? KnobSteps(ui) : -KnobSteps(ui));
    return OptOK;
}

// Steps one digit and wraps without a carry into its neighbour: decimal 9 goes up to 0,
// hexadecimal 9 to A and F to 0. Other characters are left unchanged.
static void StepDigit(char* c, bool hex, bool up)
{
    if (up) {
        if (*c >= '0' && *c <= '8')
            ++*c;
        else if (*c == '9')
            *c = hex ? 'A' : '0';
        else if (hex && *c >= 'A' && *c <= 'E')
            ++*c;
        else if (hex && *c == 'F')
            *c = '0';
    } else {
        if (*c >= '1' && *c <= '9')
            --*c;
        else if (*c == '0')
            *c = hex ? 'F' : '9';
        else if (hex && *c == 'A')
            *c = '9';
        else if (hex && *c >= 'B' && *c <= 'F')
            --*c;
    }
}

OPT_INFO OnkeyLANAddr(GUIInfo* ui)
{
    const CstMixParam* obj = ActiveMenu(ui);
    char* text = StoredText(obj);
    if (!text)
        return OptNullPointer;
    const char delimit = Delimiter(obj);
    const uint32_t code = ui->key & 0xFF;
    if (RunPendingRestart(false))
        return OptOK;
    // Address items do not use the entry state; the checked item marks the one being edited.
    SetInputing(ui, 0);
    const bool editing = IsCheckedMenu(ui, obj);
    // The first press on an item starts editing and the second applies the text and ends it.
    if ((code >= KeyF2 && code <= KeyF5) || code == KeyOK) {
        if (editing) {
            UpdateLANConfig(CHSys, obj);
            SetCheckedMenu(ui, nullptr);
        } else {
            // Moving straight to another address applies the one left behind, so its edit is not
            // stranded in the stored text.
            if (const CstMixParam* prev = GetCheckedMenu(ui))
                if (StoredText(prev))
                    UpdateLANConfig(CHSys, prev);
            SetCheckedMenu(ui, obj);
            ui->SelectBit = 0;
        }
    } else if (editing) {
        // A reference, so the cursor moves below change the shared state that OnDrawLANAddr reads.
        // A value outside 0 to 11 is reset before use.
        int& bit = ui->SelectBit;
        if (bit < 0 || bit >= LAN_DIGITS)
            bit = 0;
        char before[20];
        std::snprintf(before, sizeof before, "%s", text);
        // Fixed before the cursor moves, so it points at the digit that was selected when the key
        // arrived.
        char* c = text + GetLANConfigRealeIndex(text, bit, delimit);
        if (code >= Key0 && code <= Key9) {
            *c = static_cast<char>('0' + (code - Key0));
            // An impossible group gets its old digits back, yet the cursor still moves on. The
            // digit keys cover 0 to 9; the letters of a MAC are reached by stepping up or down.
            CheckLANConfig(text, before, delimit);
            if (bit < LAN_DIGITS - 1)
                ++bit;
            SetUpdateSysParamFlag(eSaveChanged);
        } else if (code == KeyDot) {
            // Jumps to the start of the next group: from digit 4, (4 + 3) / 3 * 3 = 6. In the last
            // group the cursor stays where it is.
            if (delimit == '.' && bit / 3 < 3)
                bit = (bit + 3) / 3 * 3;
        } else if (code == KeyUp || code == KeyDown) {
            // Step by step, each checked: a group never passes through a
            // value it cannot hold.
            for (int i = 0; i < KnobSteps(ui); ++i) {
                // The backup is renewed for each step, so a refused step falls back to the
                // previous one and not to the start. With 255 and the cursor on the last digit, a
                // step up gives 256 and is undone.
                std::snprintf(before, sizeof before, "%s", text);
                StepDigit(c, delimit == ':', code == KeyUp);
                CheckLANConfig(text, before, delimit);
            }
            SetUpdateSysParamFlag(eSaveChanged);
        } else if (code == KeyLeft && bit > 0) {
            --bit;
        } else if (code == KeyRight && bit < LAN_DIGITS - 1) {
            ++bit;
        }
    }
    // In automatic mode the mark is removed at once, so an address supplied by the network does
    // not stay open for editing.
    if (GetDHCP(CHSys) == 0)
        SetCheckedMenu(ui, nullptr);
    return OptOK;
}

// ---- Drawing ----

void OnDrawLANAddr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const bool active = IsActiveMenu(ui, obj);
    const CRct r = DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
    const char* text = StoredText(obj);
    uint32_t flags = GUI_TA_LEFT | GUI_TA_VCENTER;
    if (active && IsCheckedMenu(ui, obj)) {
        // An out-of-range cursor is drawn at the first digit without changing the shared value;
        // OnkeyLANAddr corrects it at the next key.
        const int bit = ui->SelectBit >= 0 && ui->SelectBit < LAN_DIGITS ? ui->SelectBit : 0;
        // The flag takes the character position in the text, delimiters included, and a length of
        // one, so a single digit is shown inverted.
        flags |= GUI_TA_MakeReverse(
            static_cast<uint32_t>(GetLANConfigRealeIndex(text, bit, Delimiter(obj))), 1);
    }
    TxtPainterRect(&r, flags, strtwcs(text ? text : ""), active ? TEXT_BRIGHT : TEXT_DIM,
                   ContextCheckedColor(ui));
}
